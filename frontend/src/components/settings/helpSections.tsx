import { Bot, CheckCircle2, Download, Layers, type LucideIcon, Puzzle, Rocket } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export type HelpSectionId = 'getting-started' | 'chrome-extension' | 'import-bookmarks' | 'ai-features' | 'spaces';

export const HELP_SECTIONS: readonly { id: HelpSectionId; icon: LucideIcon; label: string }[] = [
  { id: 'getting-started', icon: Rocket, label: 'help.sections.gettingStarted' },
  { id: 'chrome-extension', icon: Puzzle, label: 'help.sections.chromeExtension' },
  { id: 'import-bookmarks', icon: Download, label: 'help.sections.importBookmarks' },
  { id: 'ai-features', icon: Bot, label: 'help.sections.aiFeatures' },
  { id: 'spaces', icon: Layers, label: 'help.sections.spaces' },
];

export function isHelpSectionId(value: string | null): value is HelpSectionId {
  return HELP_SECTIONS.some((s) => s.id === value);
}

function Subheading({ children }: { children: ReactNode }) {
  return <h3 className="mt-5 text-sm font-semibold text-slate-800 dark:text-slate-100">{children}</h3>;
}

function Text({ children, className = '' }: { children: ReactNode; className?: string }) {
  return <p className={`mt-1.5 text-sm leading-relaxed text-slate-600 dark:text-slate-300 ${className}`}>{children}</p>;
}

function NumberedSteps({ keys }: { keys: string[] }) {
  const { t } = useTranslation('settings');
  return (
    <ol className="mt-2 space-y-2">
      {keys.map((key, i) => (
        <li key={key} className="flex gap-3 text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          <span className="mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-blue-100 text-xs font-semibold text-blue-700 dark:bg-blue-900/50 dark:text-blue-300">
            {i + 1}
          </span>
          <span className="min-w-0 break-words">{t(key)}</span>
        </li>
      ))}
    </ol>
  );
}

const steps = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}`);

function GettingStarted() {
  const { t } = useTranslation('settings');
  return (
    <>
      <Text>{t('help.gettingStarted.desc')}</Text>
      <div className="mt-4 rounded-lg border border-slate-200 bg-slate-50 p-4 dark:border-slate-700 dark:bg-slate-900/50">
        <p className="text-sm font-semibold text-slate-800 dark:text-slate-100">{t('help.gettingStarted.stepsTitle')}</p>
        <ul className="mt-2 space-y-2">
          {steps('help.gettingStarted.steps.step', 4).map((key) => (
            <li key={key} className="flex gap-2 text-sm text-slate-600 dark:text-slate-300">
              <CheckCircle2 aria-hidden className="mt-0.5 h-4 w-4 shrink-0 text-green-500" />
              <span>{t(key)}</span>
            </li>
          ))}
        </ul>
      </div>
    </>
  );
}

function ChromeExtension() {
  const { t } = useTranslation('settings');
  return (
    <>
      <Text>{t('help.chromeExtension.desc')}</Text>
      <Subheading>{t('help.chromeExtension.install.title')}</Subheading>
      <NumberedSteps keys={steps('help.chromeExtension.install.step', 3)} />
      <Subheading>{t('help.chromeExtension.connect.title')}</Subheading>
      <Text className="break-words">{t('help.chromeExtension.connect.desc')}</Text>
      <p className="mt-2 break-words rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:bg-amber-900/20 dark:text-amber-200">
        {t('help.chromeExtension.connect.troubleshoot')}
      </p>
      <Subheading>{t('help.chromeExtension.usage.title')}</Subheading>
      <NumberedSteps keys={steps('help.chromeExtension.usage.step', 3)} />
    </>
  );
}

function ImportBookmarks() {
  const { t } = useTranslation('settings');
  return (
    <>
      <Text>{t('help.importBookmarks.desc')}</Text>
      <Subheading>{t('help.importBookmarks.chrome.title')}</Subheading>
      <NumberedSteps keys={steps('help.importBookmarks.chrome.step', 3)} />
      <Subheading>{t('help.importBookmarks.raindrop.title')}</Subheading>
      <NumberedSteps keys={steps('help.importBookmarks.raindrop.step', 3)} />
    </>
  );
}

function AiFeatures() {
  const { t } = useTranslation('settings');
  return (
    <>
      <Text>{t('help.aiFeatures.desc')}</Text>
      <div className="mt-4 rounded-lg border border-indigo-100 bg-indigo-50/70 p-4 dark:border-indigo-900/60 dark:bg-indigo-950/40">
        <p className="text-sm font-semibold text-slate-800 dark:text-slate-100">{t('help.aiFeatures.config.title')}</p>
        <Text>{t('help.aiFeatures.config.desc')}</Text>
        <p className="mt-1.5 text-sm text-blue-700 dark:text-blue-300">{t('help.aiFeatures.config.recommend')}</p>
      </div>
      {(['organize', 'tags', 'summary'] as const).map((part) => (
        <div key={part}>
          <Subheading>{t(`help.aiFeatures.${part}.title`)}</Subheading>
          <Text>{t(`help.aiFeatures.${part}.desc`)}</Text>
        </div>
      ))}
    </>
  );
}

function Spaces() {
  const { t } = useTranslation('settings');
  return (
    <>
      <Text>{t('help.spaces.desc')}</Text>
      <Subheading>{t('help.spaces.usage.title')}</Subheading>
      <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-slate-600 marker:text-slate-400 dark:text-slate-300">
        {steps('help.spaces.usage.example', 3).map((key) => (
          <li key={key}>{t(key)}</li>
        ))}
      </ul>
      <Subheading>{t('help.spaces.create.title')}</Subheading>
      <Text>{t('help.spaces.create.desc')}</Text>
      <Subheading>{t('help.spaces.switch.title')}</Subheading>
      <Text>{t('help.spaces.switch.desc')}</Text>
    </>
  );
}

const BODIES: Record<HelpSectionId, { title: string; body: () => ReactNode }> = {
  'getting-started': { title: 'help.gettingStarted.title', body: GettingStarted },
  'chrome-extension': { title: 'help.chromeExtension.title', body: ChromeExtension },
  'import-bookmarks': { title: 'help.importBookmarks.title', body: ImportBookmarks },
  'ai-features': { title: 'help.aiFeatures.title', body: AiFeatures },
  spaces: { title: 'help.spaces.title', body: Spaces },
};

export function HelpSectionBody({ id, icon: Icon }: { id: HelpSectionId; icon: LucideIcon }) {
  const { t } = useTranslation('settings');
  const { title, body: Body } = BODIES[id];
  return (
    <>
      <h2 className="flex items-center gap-2.5 text-lg font-semibold text-slate-900 dark:text-slate-100">
        <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-blue-50 dark:bg-blue-900/40">
          <Icon aria-hidden className="h-4.5 w-4.5 text-blue-600 dark:text-blue-400" />
        </span>
        {t(title)}
      </h2>
      <Body />
    </>
  );
}
