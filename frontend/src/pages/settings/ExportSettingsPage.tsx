import { useTranslation } from 'react-i18next';
import { ExportSettings } from '../../components/data/ExportSettings';
import { DesktopOnlyNotice } from '../../components/settings/DesktopOnlyNotice';
import { SettingsPage } from '../../components/settings/SettingsPage';
import { isDesktop } from '../../lib/desktop';

export function ExportSettingsPage() {
  const { t } = useTranslation('settings');
  if (!isDesktop) return <DesktopOnlyNotice feature={t('nav.export')} />;
  return (
    <SettingsPage>
      <ExportSettings />
    </SettingsPage>
  );
}
