// The updater's check as the desktop window offers it.
import { invoke } from '../desktop';

/** A newer version the update feed offers; `rid` names it for the download. */
export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

/** The offer of the feed, or null when this version is the newest. Rejects with the failure's text. */
export function checkForUpdateOffer(): Promise<UpdateOffer | null> {
  return invoke<UpdateOffer | null>('updater.check');
}
