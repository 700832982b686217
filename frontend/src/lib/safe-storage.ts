import type { StateStorage } from 'zustand/middleware';

/**
 * Local storage that never throws: with storage blocked or full, the stores keep working in
 * memory instead of failing the click that changed them.
 */
export const safeLocalStorage: StateStorage = {
  getItem(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  setItem(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (err) {
      console.warn(`Could not store ${key}; keeping it in memory only:`, err);
    }
  },
  removeItem(key) {
    try {
      window.localStorage.removeItem(key);
    } catch {
      // Nothing stored, nothing to remove.
    }
  },
};
