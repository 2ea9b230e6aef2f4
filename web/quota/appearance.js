// @ts-check
// The card's look: theme modes, the resolved light or dark palette, the background opacity and
// the theme button's tooltip. Pure.

/** @typedef {'auto' | 'light' | 'dark'} ThemeMode */

/** @type {readonly ThemeMode[]} the theme button's cycle */
export const THEME_MODES = Object.freeze(/** @type {ThemeMode[]} */ (['auto', 'light', 'dark']));
export const DEFAULT_OPACITY = 92;

/** "frost" and "obsidian" are older names of the two palettes. @param {unknown} s @returns {ThemeMode} */
export function normalizeThemeMode(s) {
  const t = String(s ?? '').trim().toLowerCase();
  if (t === 'light' || t === 'frost') return 'light';
  if (t === 'dark' || t === 'obsidian') return 'dark';
  return 'auto';
}

/** 92 when not a finite positive number, else rounded and held to 65..100. @param {unknown} v */
export function normalizeOpacity(v) {
  const n = typeof v === 'number' ? v : Number(v);
  if (!Number.isFinite(n) || n <= 0) return DEFAULT_OPACITY;
  return Math.min(100, Math.max(65, Math.round(n)));
}

/** @param {ThemeMode} mode @returns {ThemeMode} */
export function nextThemeMode(mode) {
  return THEME_MODES[(THEME_MODES.indexOf(mode) + 1) % THEME_MODES.length];
}

/**
 * The palette shown: the mode itself, or for "auto" the system's hint, else the media query.
 * @param {ThemeMode} mode @param {'light' | 'dark' | null} hint @param {boolean} mediaDark
 * @returns {'light' | 'dark'}
 */
export function resolveTheme(mode, hint, mediaDark) {
  if (mode !== 'auto') return mode;
  return hint ?? (mediaDark ? 'dark' : 'light');
}

/** @param {ThemeMode} mode @param {'light' | 'dark'} resolved */
export function themeButtonTitle(mode, resolved) {
  if (mode === 'auto') return `外观：跟随系统（当前${resolved === 'light' ? '浅色' : '深色'}）· 点击切换`;
  return mode === 'light' ? '外观：浅色模式 · 点击切换' : '外观：深色模式 · 点击切换';
}

/** The card's background alpha, two decimals. @param {number} opacity */
export const cardAlpha = (opacity) => (opacity / 100).toFixed(2);
