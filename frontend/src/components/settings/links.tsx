import type { MouseEvent, ReactNode } from 'react';
import { desktopBridge } from '../../lib/desktop';
import { openExternal } from '../../lib/external';

const linkClass = 'break-all font-medium text-blue-600 hover:underline dark:text-blue-400';

// The desktop window never navigates away from the app: there links go to the default browser or
// mail program; a browser tab follows them itself.
function openOutside(href: string) {
  return (e: MouseEvent) => {
    if (!desktopBridge()) return;
    e.preventDefault();
    void openExternal(href);
  };
}

export function MailLink({ address }: { address: string }) {
  const href = `mailto:${address}`;
  return (
    <a href={href} onClick={openOutside(href)} className={linkClass}>
      {address}
    </a>
  );
}

export function ExternalLinkText({ href, children }: { href: string; children?: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noreferrer" onClick={openOutside(href)} className={linkClass}>
      {children ?? href}
    </a>
  );
}
