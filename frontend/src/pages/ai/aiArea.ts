// The pages under /ai: the shell imports them only through this module, on demand, so they make
// one file that is fetched the first time one of them is shown.
export { AiAssistantPage } from './AiAssistantPage';
export { AiCleanupPage } from './AiCleanupPage';
export { AiFeatureSettingsPage } from './AiFeatureSettingsPage';
export { AiOrganizePage } from './AiOrganizePage';
