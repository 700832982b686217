// Screenshots of a screen in both themes and both languages, for people to look at.
import { join } from 'node:path';
import { artifactDir } from './harness.mjs';

export const LOOKS = [
  { language: 'en', theme: 'light' },
  { language: 'en', theme: 'dark' },
  { language: 'zh', theme: 'light' },
  { language: 'zh', theme: 'dark' },
];

/** Switches the page to a language and theme by its stored settings, and reloads it. */
export async function setLook(page, { language, theme }) {
  await page.evaluate(
    ([lang, scheme]) => {
      const record = JSON.parse(localStorage.getItem('quorvelline-settings'));
      record.state.language = lang;
      record.state.theme = scheme;
      localStorage.setItem('quorvelline-settings', JSON.stringify(record));
    },
    [language, theme],
  );
  await page.reload();
}

/**
 * Runs in the page: texts wider than their box that are not meant to scroll or be cut with an ellipsis.
 * `within` picks the elements looked at (the main area unless given).
 */
export function overflowing(within = 'main *') {
  return [...document.querySelectorAll(within)]
    .filter((el) => {
      if (el.children.length > 0 || !el.textContent.trim()) return false;
      const style = getComputedStyle(el);
      if (style.textOverflow === 'ellipsis' || style.overflowX !== 'visible') return false;
      return el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0;
    })
    .map((el) => el.textContent.trim().slice(0, 60));
}

/** Saves a screenshot named after the screen and the look, with animations stopped. */
export async function shoot(page, screen, { language, theme }) {
  const path = join(await artifactDir(), `${screen}-${language}-${theme}.png`);
  await page.screenshot({ path, animations: 'disabled' });
  return path;
}
