import { AlertTriangle, ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

/** The amber notice that the AI service has no key yet, with the way to its settings. */
export function AiConfigBanner({ text }: { text: string }) {
  const { t } = useTranslation('ai');
  const navigate = useNavigate();
  return (
    <div
      data-testid="ai-config-banner"
      className="flex items-center gap-3 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3 text-sm text-amber-900 dark:border-amber-800/60 dark:bg-amber-900/20 dark:text-amber-100"
    >
      <AlertTriangle aria-hidden className="h-5 w-5 shrink-0 text-amber-500" />
      <p className="min-w-0 flex-1">
        <strong className="font-semibold">{t('config.notConfigured')}</strong>
        {text}
      </p>
      <button
        type="button"
        onClick={() => void navigate('/settings/ai')}
        className="inline-flex shrink-0 items-center gap-1 font-medium text-amber-700 hover:underline dark:text-amber-300"
      >
        {t('config.goToSettings')}
        <ArrowRight aria-hidden className="h-4 w-4" />
      </button>
    </div>
  );
}
