import { useTranslation } from 'react-i18next';
import { ImportSettings } from '../../components/data/ImportSettings';
import { RestoreFromBackupPanel } from '../../components/data/RestoreFromBackupPanel';
import { DesktopOnlyNotice } from '../../components/settings/DesktopOnlyNotice';
import { SettingsPage } from '../../components/settings/SettingsPage';
import { isDesktop } from '../../lib/desktop';

export function ImportSettingsPage() {
  const { t } = useTranslation('settings');
  if (!isDesktop) return <DesktopOnlyNotice feature={t('nav.import')} />;
  return (
    <SettingsPage>
      <ImportSettings />
      <RestoreFromBackupPanel />
    </SettingsPage>
  );
}
