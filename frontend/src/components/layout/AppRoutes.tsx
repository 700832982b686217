import { Navigate, Route, Routes } from 'react-router';
import { AiAssistantPage, AiCleanupPage, AiFeatureSettingsPage, AiOrganizePage } from '../../pages/ai/AiPages';
import { BookmarksPage } from '../../pages/BookmarksPage';
import { LanguageSettingsPage } from '../../pages/settings/LanguageSettingsPage';
import { SettingsLayout, SettingsPlaceholder } from '../../pages/settings/SettingsLayout';
import { StartupSettingsPage } from '../../pages/settings/StartupSettingsPage';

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
        <Route path="browser" element={<SettingsPlaceholder label="nav.browser" />} />
        <Route path="startup" element={<StartupSettingsPage />} />
        <Route path="support" element={<SettingsPlaceholder label="nav.support" />} />
        <Route path="help" element={<SettingsPlaceholder label="nav.help" />} />
        <Route path="about" element={<SettingsPlaceholder label="nav.about" />} />
        <Route path="ai" element={<SettingsPlaceholder label="nav.aiConfig" />} />
        <Route path="backup" element={<SettingsPlaceholder label="nav.backup" />} />
        <Route path="import" element={<SettingsPlaceholder label="nav.import" />} />
        <Route path="export" element={<SettingsPlaceholder label="nav.export" />} />
      </Route>
    </Routes>
  );
}
