import { LoaderCircle, Power } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktop } from '../../lib/desktop';
import { isLaunchAtLoginEnabled, setLaunchAtLogin } from '../../lib/launch-at-login';
import { cn } from '../../lib/utils';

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
    <section className="p-6">
      <div className="max-w-xl rounded-lg border border-slate-200 bg-white p-6 dark:border-slate-700 dark:bg-slate-800">
        <h1 className="flex items-center gap-2 text-lg font-semibold text-slate-900 dark:text-slate-100">
          <Power className="h-5 w-5" />
          {t('autostart.title')}
        </h1>
        <div className="mt-4 flex items-center justify-between gap-4">
          <div>
            <p className="text-sm font-medium text-slate-800 dark:text-slate-200">{t('autostart.label')}</p>
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('autostart.description')}</p>
          </div>
          {busy ? (
            <LoaderCircle className="h-5 w-5 animate-spin text-slate-400" />
          ) : (
            <button
              type="button"
              role="switch"
              aria-checked={enabled}
              aria-label={t('autostart.label')}
              onClick={toggle}
              className={cn(
                'relative h-6 w-11 shrink-0 rounded-full transition-colors',
                enabled ? 'bg-green-500' : 'bg-slate-300 dark:bg-slate-600',
              )}
            >
              <span
                className={cn(
                  'absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-[left]',
                  enabled ? 'left-[1.375rem]' : 'left-0.5',
                )}
              />
            </button>
          )}
        </div>
      </div>
    </section>
  );
}
