import { type ComponentType, lazy, Suspense } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { BookmarksPage } from '../../pages/BookmarksPage';
import { NotFoundPage } from '../../pages/NotFoundPage';
import { LoadingState } from '../ui';

// The bookmarks page comes with the shell. The AI pages and the settings pages are fetched the first
// time one of them is shown (each area one file), so the first paint evaluates only what it draws.
const aiArea = () => import('../../pages/ai/aiArea');
const settingsArea = () => import('../../pages/settings/settingsArea');

function onDemand<M, P extends object>(load: () => Promise<M>, pick: (m: M) => ComponentType<P>) {
  return lazy(() => load().then((m) => ({ default: pick(m) })));
}

const AiAssistantPage = onDemand(aiArea, (m) => m.AiAssistantPage);
const AiCleanupPage = onDemand(aiArea, (m) => m.AiCleanupPage);
const AiFeatureSettingsPage = onDemand(aiArea, (m) => m.AiFeatureSettingsPage);
const AiOrganizePage = onDemand(aiArea, (m) => m.AiOrganizePage);
const AboutPage = onDemand(settingsArea, (m) => m.AboutPage);
const AiServiceSettingsPage = onDemand(settingsArea, (m) => m.AiServiceSettingsPage);
const BackupSettingsPage = onDemand(settingsArea, (m) => m.BackupSettingsPage);
const BrowserAccessPage = onDemand(settingsArea, (m) => m.BrowserAccessPage);
const ExportSettingsPage = onDemand(settingsArea, (m) => m.ExportSettingsPage);
const HelpPage = onDemand(settingsArea, (m) => m.HelpPage);
const ImportSettingsPage = onDemand(settingsArea, (m) => m.ImportSettingsPage);
const LanguageSettingsPage = onDemand(settingsArea, (m) => m.LanguageSettingsPage);
const SettingsLayout = onDemand(settingsArea, (m) => m.SettingsLayout);
const StartupSettingsPage = onDemand(settingsArea, (m) => m.StartupSettingsPage);
const SupportPage = onDemand(settingsArea, (m) => m.SupportPage);

export function AppRoutes() {
  return (
    <Suspense fallback={<LoadingState className="h-full" />}>
      <Routes>
        <Route path="/" element={<BookmarksPage />} />
        <Route path="/ai" element={<AiAssistantPage />} />
        <Route path="/ai/organize" element={<AiOrganizePage />} />
        <Route path="/ai/tags" element={<AiFeatureSettingsPage feature="tags" />} />
        <Route path="/ai/summary" element={<AiFeatureSettingsPage feature="summary" />} />
        <Route path="/ai/folder" element={<AiFeatureSettingsPage feature="folder" />} />
        <Route path="/ai/title" element={<AiFeatureSettingsPage feature="title" />} />
        <Route path="/ai/cleanup" element={<AiCleanupPage />} />
        <Route path="/settings" element={<SettingsLayout />}>
          <Route index element={<Navigate to="browser" replace />} />
          <Route path="language" element={<LanguageSettingsPage />} />
          <Route path="browser" element={<BrowserAccessPage />} />
          <Route path="startup" element={<StartupSettingsPage />} />
          <Route path="support" element={<SupportPage />} />
          <Route path="help" element={<HelpPage />} />
          <Route path="about" element={<AboutPage />} />
          <Route path="ai" element={<AiServiceSettingsPage />} />
          <Route path="backup" element={<BackupSettingsPage />} />
          <Route path="import" element={<ImportSettingsPage />} />
          <Route path="export" element={<ExportSettingsPage />} />
        </Route>
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </Suspense>
  );
}
