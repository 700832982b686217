import { Outlet } from 'react-router';
import { SettingsSidebar } from '../../components/settings/SettingsSidebar';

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
