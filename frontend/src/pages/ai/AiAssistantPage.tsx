import { ChevronRight, FileText, FolderCheck, FolderTree, type LucideIcon, Sparkles, Tags, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { AiConfigBanner } from '../../components/ai/AiConfigBanner';
import { PageHeader } from '../../components/ui';
import { useAiServiceConfig } from '../../components/ai/useAiServiceConfig';

const CARDS: { id: string; icon: LucideIcon; to: string; tint: string }[] = [
  { id: 'folder', icon: FolderCheck, to: '/ai/folder', tint: 'bg-blue-50 text-blue-600 dark:bg-blue-900/40 dark:text-blue-300' },
  { id: 'tags', icon: Tags, to: '/ai/tags', tint: 'bg-green-50 text-green-600 dark:bg-green-900/40 dark:text-green-300' },
  { id: 'title', icon: Sparkles, to: '/ai/title', tint: 'bg-purple-50 text-purple-600 dark:bg-purple-900/40 dark:text-purple-300' },
  { id: 'summary', icon: FileText, to: '/ai/summary', tint: 'bg-orange-50 text-orange-600 dark:bg-orange-900/40 dark:text-orange-300' },
  { id: 'organize', icon: FolderTree, to: '/ai/organize', tint: 'bg-indigo-50 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300' },
  { id: 'cleanup', icon: Trash2, to: '/ai/cleanup', tint: 'bg-rose-50 text-rose-600 dark:bg-rose-900/40 dark:text-rose-300' },
];

function AiFeatureCard({ id, icon: Icon, to, tint }: (typeof CARDS)[number]) {
  const { t } = useTranslation('ai');
  const navigate = useNavigate();
  return (
    <button
      type="button"
      data-card={id}
      onClick={() => void navigate(to)}
      className="group flex flex-col rounded-xl border border-slate-200 bg-white p-5 text-left shadow-sm transition hover:border-blue-300 hover:shadow-md dark:border-slate-700 dark:bg-slate-800/60 dark:hover:border-blue-500"
    >
      <span className="flex w-full items-center gap-3">
        <span className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-lg ${tint}`}>
          <Icon aria-hidden className="h-5 w-5" />
        </span>
        <span className="min-w-0 flex-1 font-semibold text-slate-900 dark:text-slate-100">
          {t(`features.${id}.title`)}
        </span>
        <ChevronRight
          aria-hidden
          className="h-5 w-5 shrink-0 text-slate-300 transition-transform group-hover:translate-x-0.5 group-hover:text-blue-500 dark:text-slate-600"
        />
      </span>
      <span className="mt-3 text-sm leading-relaxed text-slate-500 dark:text-slate-400">
        {t(`features.${id}.description`)}
      </span>
    </button>
  );
}

export function AiAssistantPage() {
  const { t } = useTranslation('ai');
  const { loaded, configured } = useAiServiceConfig();

  return (
    <div className="mx-auto w-full max-w-5xl p-6">
      <PageHeader title={t('page.title')} description={t('page.description')} />
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {CARDS.map((card) => (
          <AiFeatureCard key={card.id} {...card} />
        ))}
      </div>
      {loaded && !configured && (
        <div className="mt-6">
          <AiConfigBanner text={`，${t('config.configurePrompt')}`} />
        </div>
      )}
    </div>
  );
}
