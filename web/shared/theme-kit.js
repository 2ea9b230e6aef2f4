// @ts-check
// Theme kit shared by the pet engines and the pet page: theme records, head accessories and the
// small helpers every engine needs. Engines share nothing else at run time but three.js.
import { SKINS } from './skins.js';

/** @typedef {import('./types.js').PetTheme} PetTheme */
/** @typedef {import('./types.js').Accessory} Accessory */
/** @typedef {import('./types.js').KeyboardColors} KeyboardColors */
/** @typedef {import('./types.js').HeadwearState} HeadwearState */

/** @type {readonly Accessory[]} */
export const ACCESSORIES = Object.freeze(['none', 'headphones', 'visor', 'halo', 'crown']);
export const DEFAULT_ACCESSORY_COLOR = '#ffd166';
export const DEFAULT_THEME_NAME = '自定义主题';
/** @type {readonly (keyof KeyboardColors)[]} */
const KEYBOARD_PARTS = Object.freeze(['board', 'deck', 'key', 'mod', 'accent', 'hit']);

/** @param {unknown} v @returns {v is Record<string, any>} a plain record, not a list */
export const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * "#abc", "#aabbcc" or the same without "#" as a lower-case "#aabbcc"; null for anything else.
 * @param {unknown} v @returns {string | null}
 */
export function normalizeHexColor(v) {
  if (typeof v !== 'string') return null;
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(v.trim());
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  return `#${hex.toLowerCase()}`;
}

/** @param {unknown} v @returns {Accessory} */
export function normalizeAccessory(v) {
  const name = typeof v === 'string' ? v.trim().toLowerCase() : '';
  return /** @type {Accessory} */ (ACCESSORIES.find((a) => a === name) ?? 'none');
}

/**
 * A text cut to `max` characters (code points, so an emoji is never split); `fallback` when empty.
 * @param {unknown} v @param {number} max @param {string} fallback
 */
export function clipText(v, max, fallback) {
  const text = typeof v === 'string' ? v.trim() : '';
  return text ? [...text].slice(0, max).join('') : fallback;
}

/** @param {unknown} v @param {number} max @returns {string} letters, digits, "_" and "-" only */
export function cleanId(v, max) {
  return typeof v === 'string' ? v.replace(/[^A-Za-z0-9_-]/g, '').slice(0, max) : '';
}

/**
 * The theme record, or null for the default look: also for a non-record, for the preset
 * "default" without colours or accessory, and for a theme with no keyboard colour and no
 * accessory. Never throws.
 * @param {unknown} raw @returns {PetTheme | null}
 */
export function normalizeTheme(raw) {
  if (!isRecord(raw)) return null;
  /** @type {KeyboardColors | null} */
  let keyboard = null;
  if (isRecord(raw.keyboard)) {
    const src = raw.keyboard;
    const colors = /** @type {KeyboardColors} */ (Object.fromEntries(KEYBOARD_PARTS.map((k) => [k, normalizeHexColor(src[k])])));
    if (KEYBOARD_PARTS.some((k) => colors[k] !== null)) keyboard = colors;
  }
  const accessory = normalizeAccessory(raw.accessory);
  if (!keyboard && accessory === 'none') return null;
  /** @type {PetTheme} */
  const theme = {
    format: 'mizzlet-theme',
    version: 1,
    id: cleanId(raw.id, 32) || 'custom-theme',
    name: clipText(raw.name, 32, DEFAULT_THEME_NAME),
    keyboard,
    accessory,
    accessoryColor: normalizeHexColor(raw.accessoryColor) ?? DEFAULT_ACCESSORY_COLOR,
  };
  if (SKINS.some((s) => s.id === raw.skin)) theme.skin = raw.skin;
  return theme;
}

/**
 * Skins that wear headwear of their own, and the theme accessories that cover it.
 * @type {Readonly<Record<string, {id: string, zh: string, en: string, hiddenBy: readonly Accessory[]}>>}
 */
const NATIVE_HEADWEAR = Object.freeze({
  hellokitty: { id: 'bow', zh: '红蝴蝶结', en: 'Red bow', hiddenBy: ['headphones', 'crown'] },
  capybara: { id: 'tangerine', zh: '原版小橘子', en: 'Tangerine', hiddenBy: ['crown', 'headphones', 'halo'] },
});

/** @param {unknown} skinId @param {unknown} accessory @returns {HeadwearState} */
export function resolveHeadwearState(skinId, accessory) {
  const id = typeof skinId === 'string' ? skinId : '';
  const acc = normalizeAccessory(accessory);
  const native = Object.hasOwn(NATIVE_HEADWEAR, id) ? NATIVE_HEADWEAR[id] : null;
  return {
    skinId: id,
    accessory: acc,
    hasNative: Boolean(native),
    nativeId: native ? native.id : null,
    nativeLabelZh: native ? native.zh : null,
    nativeLabelEn: native ? native.en : null,
    hideNative: native ? native.hiddenBy.includes(acc) : false,
  };
}

/** Quintic ease 6t⁵ − 15t⁴ + 10t³ of x between a and b. @param {number} a @param {number} b @param {number} x */
export function smootherstep(a, b, x) {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * t * (t * (t * 6 - 15) + 10);
}

/**
 * @typedef {{getPixelRatio(): number, setPixelRatio(r: number): void,
 *   setSize(w: number, h: number, updateStyle?: boolean): void}} SizedRenderer
 * @typedef {{clientWidth: number, clientHeight: number, width: number, height: number}} SizedCanvas
 * @typedef {{aspect: number, fov: number, updateProjectionMatrix(): void}} SizedCamera
 */

/**
 * Fits the drawing buffer and the camera to the canvas's CSS box (else the window, else the
 * stage's 560 x 520). Small canvases may use a ratio of 2 whatever the cap: they have few
 * pixels to spend. The renderer is touched only on a real change, since resizing clears it.
 * @param {SizedRenderer} renderer @param {SizedCanvas} canvas @param {SizedCamera} camera
 * @param {number} maxDpr @param {{devicePixelRatio?: number, innerWidth?: number, innerHeight?: number}} [env]
 * @returns {boolean} whether the buffer changed
 */
export function syncWebGLViewSize(renderer, canvas, camera, maxDpr, env = globalThis) {
  let w = canvas.clientWidth;
  let h = canvas.clientHeight;
  if (!(w > 0 && h > 0)) {
    w = env.innerWidth ?? 0;
    h = env.innerHeight ?? 0;
  }
  if (!(w > 0 && h > 0)) {
    w = 560;
    h = 520;
  }
  const cap = w <= 380 ? Math.max(2, maxDpr) : maxDpr;
  const ratio = Math.min(env.devicePixelRatio || 1, cap);
  const changed = renderer.getPixelRatio() !== ratio ||
    canvas.width !== Math.floor(w * ratio) || canvas.height !== Math.floor(h * ratio);
  if (changed) {
    renderer.setPixelRatio(ratio);
    renderer.setSize(w, h, false);
  }
  const fov = h > w ? 38 : 31;
  if (camera.aspect !== w / h || camera.fov !== fov) {
    camera.aspect = w / h;
    camera.fov = fov;
    camera.updateProjectionMatrix();
  }
  return changed;
}

