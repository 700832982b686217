import { useTranslation } from 'react-i18next';
import { PlaceholderPage } from '../PlaceholderPage';

function AiPlaceholder({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation('ai');
  return <PlaceholderPage title={t(titleKey)} />;
}

export const AiAssistantPage = () => <AiPlaceholder titleKey="page.title" />;
export const AiOrganizePage = () => <AiPlaceholder titleKey="organize.title" />;
export const AiCleanupPage = () => <AiPlaceholder titleKey="cleanup.title" />;

export type AiFeature = 'tags' | 'summary' | 'folder' | 'title';
export const AiFeatureSettingsPage = ({ feature }: { feature: AiFeature }) => (
  <AiPlaceholder titleKey={`${feature}.title`} />
);
