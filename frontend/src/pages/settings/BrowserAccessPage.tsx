import { Check, Copy, ExternalLink, Globe, Lightbulb } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DesktopOnlyNotice } from '../../components/settings/DesktopOnlyNotice';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { Button, Card, Tooltip } from '../../components/ui';
import { useHttpPort } from '../../hooks/useHttpPort';
import { isDesktop } from '../../lib/desktop';
import { openUrl } from '../../lib/desktop/opener';

const COPIED_MS = 2000;

export function BrowserAccessPage() {
  const { t } = useTranslation('settings');
  if (!isDesktop) return <DesktopOnlyNotice feature={t('nav.browser')} />;
  return <BrowserAccessCard />;
}

function BrowserAccessCard() {
  const { t } = useTranslation(['settings', 'common']);
  const port = useHttpPort();
  const address = `http://127.0.0.1:${port}`;
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(address);
    } catch (err) {
      console.error('Failed to copy the address:', err);
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <SettingsPage>
      <Card
        title={<IconTitle icon={Globe}>{t('browserAccess.title')}</IconTitle>}
        description={t('browserAccess.description')}
      >
        <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('browserAccess.address')}</p>
        <div className="mt-2 flex items-center gap-2">
          <code
            data-testid="browser-address"
            className="min-w-0 flex-1 select-all truncate rounded-md border border-slate-200 bg-slate-50 px-3 py-2 font-mono text-sm text-slate-800 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
          >
            {address}
          </code>
          <Tooltip content={t('common:actions.copyLink')}>
            <Button
              size="icon"
              variant="secondary"
              aria-label={t('common:actions.copyLink')}
              data-copied={copied || undefined}
              onClick={() => void copy()}
              className="h-9 w-9"
            >
              {copied ? (
                <Check aria-hidden className="h-4 w-4 text-green-600 dark:text-green-400" />
              ) : (
                <Copy aria-hidden className="h-4 w-4" />
              )}
            </Button>
          </Tooltip>
        </div>
        <Button variant="primary" className="mt-4 w-full justify-center" onClick={() => void openUrl(address)}>
          <ExternalLink aria-hidden className="h-4 w-4" />
          {t('browserAccess.openButton')}
        </Button>
        <div className="mt-5 flex gap-3 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-800/60 dark:bg-amber-900/20 dark:text-amber-100">
          <Lightbulb aria-hidden className="mt-0.5 h-4 w-4 shrink-0 text-amber-500" />
          <p>{t('browserAccess.tip')}</p>
        </div>
      </Card>
    </SettingsPage>
  );
}
