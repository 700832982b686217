import { useCallback, useEffect, useRef, useState } from 'react';
import { LocalApiClient } from '../../lib/api/client';
import type { AiFeature, AiFeatureConfigs } from '../../types/models';

/** What a page shows before its record has loaded, and when loading it fails. */
export const FEATURE_FALLBACKS: AiFeatureConfigs = {
  tags: { enabled: true, maxTags: 3, onlyExistingTags: false, language: 'system' },
  summary: { autoGenerate: false, language: 'system' },
  folder: { enabled: false, language: 'system' },
  title: { enabled: false, autoGenerate: false, language: 'system' },
};

export const SAVED_NOTICE_MS = 2000;

// Only these two pages tell the user that a save failed; the others only log it.
const SHOWS_SAVE_ERROR: Record<AiFeature, boolean> = { tags: false, summary: false, folder: true, title: true };

export interface FeatureSettings<F extends AiFeature> {
  edited: AiFeatureConfigs[F];
  loading: boolean;
  saving: boolean;
  dirty: boolean;
  savedNotice: boolean;
  saveFailed: boolean;
  change: (changes: Partial<AiFeatureConfigs[F]>) => void;
  save: () => Promise<void>;
}

/** Loads, edits and saves one AI feature settings record over the local API. */
export function useFeatureSettings<F extends AiFeature>(feature: F): FeatureSettings<F> {
  const [edited, setEdited] = useState<AiFeatureConfigs[F]>(FEATURE_FALLBACKS[feature]);
  const [savedCopy, setSavedCopy] = useState<AiFeatureConfigs[F]>(FEATURE_FALLBACKS[feature]);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [savedNotice, setSavedNotice] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    let live = true;
    setLoading(true);
    LocalApiClient.getAiFeatureConfig(feature)
      .catch((err: unknown) => {
        console.error(`Failed to load AI ${feature} config:`, err);
        return FEATURE_FALLBACKS[feature];
      })
      .then((record) => {
        if (!live) return;
        setEdited(record);
        setSavedCopy(record);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [feature]);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const hideNotice = () => {
    clearTimeout(noticeTimer.current);
    setSavedNotice(false);
  };

  const change = useCallback((changes: Partial<AiFeatureConfigs[F]>) => {
    setEdited((current) => ({ ...current, ...changes }));
    hideNotice();
    setSaveFailed(false);
  }, []);

  const save = async () => {
    const record = edited;
    setSaveFailed(false);
    setSaving(true);
    try {
      await LocalApiClient.setAiFeatureConfig(feature, record);
      setSavedCopy(record);
      hideNotice();
      setSavedNotice(true);
      noticeTimer.current = setTimeout(() => setSavedNotice(false), SAVED_NOTICE_MS);
    } catch (err) {
      console.error(`Failed to save AI ${feature} config:`, err);
      if (SHOWS_SAVE_ERROR[feature]) setSaveFailed(true);
    } finally {
      setSaving(false);
    }
  };

  // Members compared in order, as their JSON texts.
  const dirty = JSON.stringify(edited) !== JSON.stringify(savedCopy);
  return { edited, loading, saving, dirty, savedNotice, saveFailed, change, save };
}
