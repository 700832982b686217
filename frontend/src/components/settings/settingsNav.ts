import {
  Bot,
  CircleQuestionMark,
  Download,
  Globe,
  HardDrive,
  Headset,
  Info,
  Languages,
  type LucideIcon,
  Power,
  Upload,
} from 'lucide-react';

export interface SettingsEntry {
  path: string;
  label: string;
  icon: LucideIcon;
  /** The page needs the desktop window. */
  desktopOnly: boolean;
}

export interface SettingsGroup {
  heading: string;
  entries: SettingsEntry[];
}

export const SETTINGS_GROUPS: readonly SettingsGroup[] = [
  {
    heading: 'nav.general',
    entries: [
      { path: 'browser', label: 'nav.browser', icon: Globe, desktopOnly: true },
      { path: 'startup', label: 'nav.startup', icon: Power, desktopOnly: true },
      { path: 'language', label: 'nav.language', icon: Languages, desktopOnly: false },
    ],
  },
  {
    heading: 'nav.ai',
    entries: [{ path: 'ai', label: 'nav.aiConfig', icon: Bot, desktopOnly: true }],
  },
  {
    heading: 'nav.data',
    entries: [
      { path: 'backup', label: 'nav.backup', icon: HardDrive, desktopOnly: true },
      { path: 'import', label: 'nav.import', icon: Download, desktopOnly: true },
      { path: 'export', label: 'nav.export', icon: Upload, desktopOnly: true },
    ],
  },
  {
    heading: 'nav.other',
    entries: [
      { path: 'support', label: 'nav.support', icon: Headset, desktopOnly: false },
      { path: 'help', label: 'nav.help', icon: CircleQuestionMark, desktopOnly: false },
      { path: 'about', label: 'nav.about', icon: Info, desktopOnly: false },
    ],
  },
];

export const SETTINGS_ENTRIES: readonly SettingsEntry[] = SETTINGS_GROUPS.flatMap((g) => g.entries);

/** The translation key of an entry's label, by its path. */
export function settingsLabel(path: string): string {
  return SETTINGS_ENTRIES.find((e) => e.path === path)?.label ?? 'page.title';
}
