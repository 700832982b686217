import { Info, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { ExternalLinkText, MailLink } from '../../components/settings/links';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { DevBadge } from '../../components/settings/SettingsSidebar';
import { Button, Card } from '../../components/ui';
import { useUpdateCheck } from '../../components/update/UpdateDialog';
import { useAppInfo } from '../../hooks/useAppInfo';
import { SUPPORT_EMAIL } from '../../lib/product';

function UpdateCheckButton() {
  const { t } = useTranslation('settings');
  const { checkForUpdate } = useUpdateCheck();
  const [checking, setChecking] = useState(false);

  const check = async () => {
    setChecking(true);
    try {
      const result = await checkForUpdate(true);
      if (result.status === 'latest') toast.success(t('update.upToDate'));
      else if (result.status === 'error') toast.error(`${t('update.checkFailed')}: ${result.message}`);
      // "available" opens the update dialog by itself.
    } finally {
      setChecking(false);
    }
  };

  return (
    <Button size="sm" variant="secondary" disabled={checking} onClick={() => void check()}>
      <RefreshCw aria-hidden className={checking ? 'h-4 w-4 animate-spin' : 'h-4 w-4'} />
      {checking ? t('update.checking') : t('update.checkUpdate')}
    </Button>
  );
}

export function AboutPage() {
  const { t } = useTranslation('settings');
  const info = useAppInfo();
  const websiteUrl = t('about.websiteUrl');

  return (
    <SettingsPage>
      <Card title={<IconTitle icon={Info}>{t('about.title')}</IconTitle>}>
        <div className="flex items-center gap-4">
          <img src="/logo.png" alt="" className="h-16 w-16 shrink-0 rounded-2xl shadow-sm" />
          <div className="min-w-0">
            <p className="text-xl font-bold text-slate-900 dark:text-slate-100">Quorvelline</p>
            {info && (
              <div className="mt-1.5 flex flex-wrap items-center gap-3">
                <span data-testid="about-version" className="flex items-center gap-2 text-sm text-slate-600 dark:text-slate-300">
                  {t('about.version')}: {info.version}
                  {info.isDev && <DevBadge />}
                </span>
                <UpdateCheckButton />
              </div>
            )}
          </div>
        </div>
        <p className="mt-5 text-sm leading-relaxed text-slate-600 dark:text-slate-300">{t('about.description')}</p>
        <dl className="mt-5 space-y-2 text-sm">
          <div className="flex flex-wrap gap-x-1">
            <dt className="text-slate-500 dark:text-slate-400">{t('about.contact')}:</dt>
            <dd>
              <MailLink address={SUPPORT_EMAIL} />
            </dd>
          </div>
          <div className="flex flex-wrap gap-x-1">
            <dt className="text-slate-500 dark:text-slate-400">{t('about.website')}:</dt>
            <dd>
              <ExternalLinkText href={websiteUrl} />
            </dd>
          </div>
        </dl>
        <p className="mt-6 border-t border-slate-200 pt-4 text-xs text-slate-400 dark:border-slate-700 dark:text-slate-500">
          {t('about.copyright')}
        </p>
      </Card>
    </SettingsPage>
  );
}
