// The updater as the desktop window offers it: the check, and the download and installation of
// an offered version with its progress events.
import { invoke, listen } from '../desktop';

/** Why this copy of the app cannot install an offered version itself. */
export interface InstallBlocker {
  /** A system-wide install, which the system's package manager updates. */
  packageManager: boolean;
  message: string;
}

/** A newer version the update feed offers; `rid` names it for the download. */
export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  /** Release notes. */
  body: string | null;
  /** Set when this copy cannot install the offer. */
  installBlocker?: InstallBlocker | null;
}

/** What the download reports, in order: Started once, any number of Progress, Finished. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATE_DOWNLOAD_PROGRESS_EVENT = 'update-download-progress';

/** The offer of the feed, or null when this version is the newest. Rejects with the failure's text. */
export function checkForUpdateOffer(): Promise<UpdateOffer | null> {
  return invoke<UpdateOffer | null>('updater.check', {});
}

/**
 * Downloads and installs the offered version, reporting its download on the way. Resolves once it
 * is installed; rejects with the failure's text (a bad signature fails after Finished).
 */
export async function downloadAndInstall(offer: UpdateOffer, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = await listen(UPDATE_DOWNLOAD_PROGRESS_EVENT, (payload) => {
    const p = payload as (DownloadEvent & { rid?: number }) | null;
    if (!p || p.rid !== offer.rid) return;
    if (p.event === 'Started') onEvent({ event: 'Started', data: { contentLength: p.data?.contentLength } });
    else if (p.event === 'Progress') onEvent({ event: 'Progress', data: { chunkLength: p.data?.chunkLength ?? 0 } });
    else if (p.event === 'Finished') onEvent({ event: 'Finished' });
  });
  try {
    await invoke('updater.download_and_install', { rid: offer.rid });
  } finally {
    stop();
  }
}

/** Ends the offer's running download, whose downloadAndInstall then rejects; false when none ran. */
export function cancelDownload(offer: UpdateOffer): Promise<boolean> {
  return invoke<boolean>('updater.cancel', { rid: offer.rid });
}
