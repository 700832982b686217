import { ArrowRight, Bookmark, Bot, Download, Layers, Puzzle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { useAppSettingsStore } from '../stores/appSettings';

const FEATURES = [
  { id: 'chromeExtension', icon: Puzzle, tint: 'bg-purple-100 text-purple-600 dark:bg-purple-900/40 dark:text-purple-300', to: '/settings/help?section=chrome-extension' },
  { id: 'import', icon: Download, tint: 'bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-300', to: '/settings/import' },
  { id: 'ai', icon: Bot, tint: 'bg-indigo-100 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300', to: '/ai' },
  { id: 'spaces', icon: Layers, tint: 'bg-orange-100 text-orange-600 dark:bg-orange-900/40 dark:text-orange-300', to: '/settings/help?section=spaces' },
] as const;

export function OnboardingPage() {
  const { t } = useTranslation('settings');
  const navigate = useNavigate();
  const complete = useAppSettingsStore((s) => s.setOnboardingCompleted);

  const go = (to: string, replace = false) => {
    complete(true);
    void navigate(to, { replace });
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-gradient-to-br from-blue-50 to-purple-50 p-8 dark:from-slate-900 dark:to-slate-900">
      <div className="w-full max-w-2xl text-center">
        <div className="mx-auto flex h-16 w-16 items-center justify-center rounded-2xl bg-blue-600 shadow-lg">
          <Bookmark className="h-8 w-8 text-white" />
        </div>
        <h1 className="mt-6 text-3xl font-bold text-slate-900 dark:text-slate-100">{t('onboarding.welcome')}</h1>
        <p className="mt-2 text-slate-600 dark:text-slate-400">{t('onboarding.subtitle')}</p>
        <div className="mt-8 grid grid-cols-2 gap-4 text-left">
          {FEATURES.map(({ id, icon: Icon, tint, to }) => (
            <button
              key={id}
              type="button"
              onClick={() => go(to)}
              className="flex items-start gap-3 rounded-xl border border-slate-200 bg-white p-4 text-left shadow-sm hover:border-blue-300 dark:border-slate-700 dark:bg-slate-800 dark:hover:border-blue-500"
            >
              <span className={`rounded-lg p-2 ${tint}`}>
                <Icon className="h-5 w-5" />
              </span>
              <span>
                <span className="block font-medium text-slate-900 dark:text-slate-100">
                  {t(`onboarding.features.${id}.title`)}
                </span>
                <span className="mt-1 block text-sm text-slate-500 dark:text-slate-400">
                  {t(`onboarding.features.${id}.desc`)}
                </span>
              </span>
            </button>
          ))}
        </div>
        <button
          type="button"
          onClick={() => go('/', true)}
          className="mt-8 inline-flex items-center gap-2 rounded-lg bg-blue-600 px-6 py-3 font-medium text-white shadow hover:bg-blue-700"
        >
          {t('onboarding.startButton')}
          <ArrowRight className="h-4 w-4" />
        </button>
        <div className="mt-4">
          <button
            type="button"
            onClick={() => go('/settings/help')}
            className="text-sm text-blue-600 hover:underline dark:text-blue-400"
          >
            {t('onboarding.viewHelp')}
          </button>
        </div>
      </div>
    </div>
  );
}
