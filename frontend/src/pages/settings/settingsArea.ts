// The pages under /settings: the shell imports them only through this module, on demand, so they
// make one file that is fetched the first time one of them is shown.
export { AboutPage } from './AboutPage';
export { AiServiceSettingsPage } from './AiServiceSettingsPage';
export { BackupSettingsPage } from './BackupSettingsPage';
export { BrowserAccessPage } from './BrowserAccessPage';
export { ExportSettingsPage } from './ExportSettingsPage';
export { HelpPage } from './HelpPage';
export { ImportSettingsPage } from './ImportSettingsPage';
export { LanguageSettingsPage } from './LanguageSettingsPage';
export { SettingsLayout } from './SettingsLayout';
export { StartupSettingsPage } from './StartupSettingsPage';
export { SupportPage } from './SupportPage';
