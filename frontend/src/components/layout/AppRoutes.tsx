import { Navigate, Route, Routes } from 'react-router';
import { AiAssistantPage } from '../../pages/ai/AiAssistantPage';
import { AiCleanupPage } from '../../pages/ai/AiCleanupPage';
import { AiFeatureSettingsPage } from '../../pages/ai/AiFeatureSettingsPage';
import { AiOrganizePage } from '../../pages/ai/AiOrganizePage';
import { BookmarksPage } from '../../pages/BookmarksPage';
import { AboutPage } from '../../pages/settings/AboutPage';
import { AiServiceSettingsPage } from '../../pages/settings/AiServiceSettingsPage';
import { BackupSettingsPage } from '../../pages/settings/BackupSettingsPage';
import { BrowserAccessPage } from '../../pages/settings/BrowserAccessPage';
import { ExportSettingsPage } from '../../pages/settings/ExportSettingsPage';
import { HelpPage } from '../../pages/settings/HelpPage';
import { ImportSettingsPage } from '../../pages/settings/ImportSettingsPage';
import { LanguageSettingsPage } from '../../pages/settings/LanguageSettingsPage';
import { SettingsLayout } from '../../pages/settings/SettingsLayout';
import { StartupSettingsPage } from '../../pages/settings/StartupSettingsPage';
import { SupportPage } from '../../pages/settings/SupportPage';

// No catch-all: an unknown path keeps the shell with an empty main area.
export function AppRoutes() {
  return (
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
    </Routes>
  );
}
