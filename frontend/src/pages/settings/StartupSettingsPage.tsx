import { Power } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { Card, Spinner, Switch } from '../../components/ui';
import { isDesktop } from '../../lib/desktop';
import { isLaunchAtLoginEnabled, setLaunchAtLogin } from '../../lib/launch-at-login';

export function StartupSettingsPage() {
  const { t } = useTranslation('settings');
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(isDesktop);

  useEffect(() => {
    if (!isDesktop) return;
    isLaunchAtLoginEnabled()
      .then(setEnabled, (err: unknown) => console.error('Failed to read the launch-at-login state:', err))
      .finally(() => setBusy(false));
  }, []);

  const toggle = () => {
    if (!isDesktop || busy) return;
    const next = !enabled;
    setBusy(true);
    setLaunchAtLogin(next)
      .then(() => setEnabled(next), (err: unknown) => console.error('Failed to change launch at login:', err))
      .finally(() => setBusy(false));
  };

  return (
    <SettingsPage>
      <Card title={<IconTitle icon={Power}>{t('autostart.title')}</IconTitle>}>
        <div className="flex items-center justify-between gap-6">
          <div className="min-w-0">
            <p className="text-sm font-medium text-slate-800 dark:text-slate-200">{t('autostart.label')}</p>
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('autostart.description')}</p>
          </div>
          <div className="flex h-6 w-11 shrink-0 items-center justify-center">
            {busy ? (
              <Spinner className="h-5 w-5 text-slate-400" />
            ) : (
              <Switch
                checked={enabled}
                onCheckedChange={toggle}
                label={t('autostart.label')}
                className={enabled ? 'bg-green-500 dark:bg-green-500' : undefined}
              />
            )}
          </div>
        </div>
      </Card>
    </SettingsPage>
  );
}
