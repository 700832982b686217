import { desktopBridge, invoke } from '../desktop';
import { isOpenableUrl } from '../external';

/**
 * Opens an address in the default browser through the desktop window's URL opener; in a browser
 * tab, in a new tab. A failure is written to the console.
 */
export async function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) {
    console.warn('Not opening a link with an unsupported scheme:', url);
    return;
  }
  if (!desktopBridge()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  // Called straight from the main script: the build carries exactly two on-demand modules.
  try {
    await invoke('opener.open_url', { url });
  } catch (err) {
    console.error('Failed to open the address:', err);
  }
}
