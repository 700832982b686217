import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';
import { Toaster, toast } from 'sonner';
import { useLanguageSync } from '../../hooks/useLanguageSync';
import { useTheme } from '../../hooks/useTheme';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { type NativeHostEvent, subscribeNativeHostEvents } from '../../lib/events';
import { takePageRestored } from '../../lib/pageRestore';
import { OnboardingPage } from '../../pages/OnboardingPage';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useSpaceStore } from '../../stores/space';
import { prefetchBookmarksPage } from '../bookmarks/useBookmarksData';
import { SpaceDeleteDialog, SpaceEditDialog, SpaceManageDialog } from '../spaces/SpaceDialogs';
import { UpdateDialog, useAutoUpdateCheck } from '../update/UpdateDialog';
import { AppHeader } from './AppHeader';
import { AppRoutes } from './AppRoutes';
import { MainNav } from './MainNav';

// Once per page load, also when strict mode mounts the shell twice.
let launchReported = false;

export function handleNativeHostEvent(event: NativeHostEvent): void {
  console.log('Native Host event:', event);
  if (event?.type === 'bookmark_added') useAppSettingsStore.getState().triggerBookmarkRefresh();
}

function useNativeHostEvents() {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let unmounted = false;
    subscribeNativeHostEvents(handleNativeHostEvent).then(
      (unlisten) => {
        if (unmounted) unlisten();
        else stop = unlisten;
      },
      () => {
        // A browser tab has no desktop events; its views refresh on reload.
      },
    );
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
}

// Components, so that the words follow a change of language while the notice shows.
function RestoredTitle() {
  return <>{useTranslation().t('pageRestored.title')}</>;
}
function RestoredDetail() {
  return <>{useTranslation().t('pageRestored.detail')}</>;
}

// The window loaded this page again after the last one stopped: whatever the user did last may have
// been lost with it. The notice stays until it is closed, as the window may have been in the tray.
function useRestoredPageNotice() {
  useEffect(() => {
    if (!takePageRestored()) return;
    toast.warning(<RestoredTitle />, {
      id: 'page-restored',
      description: <RestoredDetail />,
      duration: Infinity,
      closeButton: true,
    });
  }, []);
}

export function AppShell() {
  const { isDark } = useTheme();
  useLanguageSync();
  useAutoUpdateCheck();
  useNativeHostEvents();
  useRestoredPageNotice();
  useEffect(() => {
    if (launchReported) return;
    launchReported = true;
    trackEvent(AnalyticsEvent.APP_LAUNCHED);
  }, []);

  const onboarded = useAppSettingsStore((s) => s.hasCompletedOnboarding);
  const { pathname } = useLocation();
  // The bookmarks page's first reads need only the space; they need not wait for the shell's
  // first render to be on screen. Sent once per page load, so calling it while rendering is safe.
  if (onboarded && pathname === '/') {
    prefetchBookmarksPage(useSpaceStore.getState().currentSpaceId, useAppSettingsStore.getState().bookmarkRefreshTrigger);
  }
  const toaster = <Toaster position="top-center" theme={isDark ? 'dark' : 'light'} richColors />;

  if (!onboarded) {
    return (
      <>
        <OnboardingPage />
        {toaster}
      </>
    );
  }

  return (
    <div className="flex h-screen flex-col bg-white text-slate-900 dark:bg-slate-900 dark:text-slate-100">
      <AppHeader />
      <div className="flex min-h-0 flex-1">
        <MainNav />
        <main className="min-w-0 flex-1 overflow-auto bg-slate-50/50 dark:bg-slate-950">
          <AppRoutes />
        </main>
      </div>
      <SpaceManageDialog />
      <SpaceEditDialog />
      <SpaceDeleteDialog />
      <UpdateDialog />
      {toaster}
    </div>
  );
}
