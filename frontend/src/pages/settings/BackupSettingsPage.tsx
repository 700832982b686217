import { useTranslation } from 'react-i18next';
import { BackupSettings } from '../../components/data/BackupSettings';
import { DesktopOnlyNotice } from '../../components/settings/DesktopOnlyNotice';
import { SettingsPage } from '../../components/settings/SettingsPage';
import { isDesktop } from '../../lib/desktop';

export function BackupSettingsPage() {
  const { t } = useTranslation('settings');
  if (!isDesktop) return <DesktopOnlyNotice feature={t('nav.backup')} />;
  return (
    <SettingsPage>
      <BackupSettings />
    </SettingsPage>
  );
}
