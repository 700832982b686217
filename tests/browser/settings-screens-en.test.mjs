import { settingsScreens } from './lib/settings-screens.mjs';

settingsScreens('en');
