import { useTranslation } from 'react-i18next';
import { Outlet } from 'react-router';
import { DesktopOnlyNotice } from '../../components/settings/DesktopOnlyNotice';
import { SettingsSidebar } from '../../components/settings/SettingsSidebar';
import { isDesktop } from '../../lib/desktop';
import { PlaceholderPage } from '../PlaceholderPage';

export function SettingsLayout() {
  return (
    <div className="flex h-full">
      <SettingsSidebar />
      <div className="min-w-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}

/** A desktop-only settings page whose content comes later; a browser tab gets the notice. */
export function SettingsPlaceholder({ label }: { label: string }) {
  const { t } = useTranslation('settings');
  if (!isDesktop) return <DesktopOnlyNotice feature={t(label)} />;
  return <PlaceholderPage title={t(label)} />;
}
