import { useEffect, useState } from 'react';
import { isAiConfigured, useAiConfigStore } from '../../stores/aiConfig';

/** Loads the AI service settings when the page opens; `loaded` turns true once that load has ended. */
export function useAiServiceConfig(): { loaded: boolean; configured: boolean } {
  const config = useAiConfigStore((s) => s.config);
  const loadConfig = useAiConfigStore((s) => s.loadConfig);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    void loadConfig().finally(() => {
      if (live) setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [loadConfig]);
  return { loaded, configured: isAiConfigured(config) };
}
