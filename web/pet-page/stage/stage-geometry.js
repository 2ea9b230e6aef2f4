// @ts-check
// The pet window's size and place on the desktop: which scale suits a monitor, where the window
// goes when it grows or is recentred. Pure, so the rules are tested without a window.
import { clampScale, windowSizeForScale } from './hud-layout.js';

/** @typedef {import('../../shared/types.js').Point} Point */
/** @typedef {import('../../shared/types.js').MonitorInfo} MonitorInfo */
/** @typedef {{x: number, y: number, w: number, h: number}} Area */

/** The scales chosen automatically for a monitor. */
export const RECOMMEND_SCALES = Object.freeze([0.4, 0.5, 0.65, 0.8, 1]);
/** The steps of the size buttons: the tray's steps with one below and two above. */
export const SCALE_STEPS = Object.freeze([0.35, 0.4, 0.5, 0.65, 0.8, 1, 1.25, 1.5, 1.75, 2]);
const FALLBACK_SCALE = 0.65;

/**
 * The stage may take 30 % of the work area's height and 22 % of its width; the nearest of
 * RECOMMEND_SCALES wins, an exact tie keeping the entry found first (0.65 before the others).
 * @param {number | undefined} w @param {number | undefined} h
 */
export function recommendedScale(w, h) {
  if (!w || !h) return FALLBACK_SCALE;
  const raw = Math.min(1, Math.max(0.4, Math.min((h * 0.3) / 520, (w * 0.22) / 560)));
  let best = FALLBACK_SCALE;
  for (const s of RECOMMEND_SCALES) if (Math.abs(s - raw) < Math.abs(best - raw)) best = s;
  return best;
}

/**
 * One size step from `current` (read as 1 when unset); null when there is none that way.
 * @param {number | undefined} current @param {number} dir
 * @returns {number | null}
 */
export function nextScaleStep(current, dir) {
  const cur = current ?? 1;
  if (dir > 0) return SCALE_STEPS.find((s) => s > cur + 0.005) ?? null;
  const below = SCALE_STEPS.filter((s) => s < cur - 0.005);
  return below.length ? below[below.length - 1] : null;
}

/**
 * Where the window goes when its scale changes so that the middle of its bottom edge, where the
 * pet stands, stays put: the pet grows in place instead of towards the bottom right.
 * @param {Point} winPos @param {number} prev @param {number} next @returns {Point}
 */
export function feetAnchoredPosition(winPos, prev, next) {
  const a = windowSizeForScale(prev);
  const b = windowSizeForScale(next);
  return { x: winPos.x + (a.width - b.width) / 2, y: winPos.y + (a.height - b.height) };
}

/**
 * The window's home: 24 px from the work area's right edge and 8 px above its bottom, never
 * closer than 8 px to its left or top. The work area keeps the pet clear of the taskbar.
 * @param {Area} area @param {number | undefined} scale @returns {Point}
 */
export function recenterPosition(area, scale) {
  const { width, height } = windowSizeForScale(scale ?? 1);
  return { x: area.x + Math.max(8, area.w - width - 24), y: area.y + Math.max(8, area.h - height - 8) };
}

/**
 * A monitor's work area in logical pixels (the whole monitor when it reports none).
 * @param {MonitorInfo | null | undefined} monitor @returns {Area | null}
 */
export function workAreaOf(monitor) {
  if (!monitor) return null;
  const f = Number(monitor.scaleFactor) || 1;
  const pos = monitor.workArea?.position ?? monitor.position;
  const size = monitor.workArea?.size ?? monitor.size;
  if (!pos || !size) return null;
  return { x: pos.x / f, y: pos.y / f, w: size.width / f, h: size.height / f };
}

/**
 * Device-pixel ratio of the overlay canvas: capped at 2, at 1.5 in the low tier except in small
 * windows, where 1.5 would blur the few pixels there are.
 * @param {number} dpr @param {boolean} lowTier @param {number} viewportW
 */
export function overlayPixelRatio(dpr, lowTier, viewportW) {
  const cap = lowTier && viewportW > 380 ? 1.5 : 2;
  return Math.min(cap, dpr || 1);
}

/** The window scale a stored text asks for; null when the text gives none. @param {string | null} text */
export function parseStoredScale(text) {
  if (text === null || text === '') return null;
  const v = Number(String(text).trim());
  return Number.isFinite(v) && v !== 0 ? clampScale(v) : null;
}
