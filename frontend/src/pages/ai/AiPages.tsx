import { useTranslation } from 'react-i18next';
import { PlaceholderPage } from '../PlaceholderPage';

export const AiOrganizePage = () => {
  const { t } = useTranslation('ai');
  return <PlaceholderPage title={t('organize.title')} />;
};
