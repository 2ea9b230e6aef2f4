// @ts-check
// What the cursor studio knows about packs: the 17 cursor states with their roles, the
// cursor sizes and the four packs with their texts, timing and hotspots. Constants and pure
// rules only, so node runs them as they stand.
import { INTEGRATED_HOTSPOTS } from './cursor-kit.js';

/**
 * @typedef {{id: string, num: string, zh: string, en: string, winKey: string, cssCursor: string}} CursorState
 * @typedef {{id: string, label: string, px: number}} CursorSize
 * @typedef {{hotX: number, hotY: number}} Hotspot
 * @typedef {{
 *   id: string, name: string, petSkin: string, petEmoji: string, accent: string,
 *   brandTitle: string, brandSub: string, frameCount: number, frameDurationMs: number,
 *   title: string, subtitle: string, tagline: string, testHint: string, textSample: string,
 *   hotspots: Record<string, Hotspot>,
 * }} CursorPack
 */

/** In the studio grid's order, which is also the payload's. @type {readonly CursorState[]} */
export const CURSOR_STATES = Object.freeze([
  { id: 'normal', num: '01', zh: '普通选择', en: 'Normal', winKey: 'Arrow', cssCursor: 'default' },
  { id: 'help', num: '02', zh: '帮助选择', en: 'Help', winKey: 'Help', cssCursor: 'help' },
  { id: 'working', num: '03', zh: '后台工作', en: 'Working', winKey: 'AppStarting', cssCursor: 'progress' },
  { id: 'busy', num: '04', zh: '忙碌', en: 'Busy', winKey: 'Wait', cssCursor: 'wait' },
  { id: 'precision', num: '05', zh: '精确选择', en: 'Precision', winKey: 'Crosshair', cssCursor: 'crosshair' },
  { id: 'text', num: '06', zh: '文本选择', en: 'Text', winKey: 'IBeam', cssCursor: 'text' },
  { id: 'handwriting', num: '07', zh: '手写', en: 'HandWriting', winKey: 'NWPen', cssCursor: 'default' },
  { id: 'unavailable', num: '08', zh: '不可用', en: 'Unavailable', winKey: 'No', cssCursor: 'not-allowed' },
  { id: 'vertical', num: '09', zh: '垂直调整', en: 'Vertical', winKey: 'SizeNS', cssCursor: 'ns-resize' },
  { id: 'horizontal', num: '10', zh: '水平调整', en: 'Horizontal', winKey: 'SizeWE', cssCursor: 'ew-resize' },
  { id: 'diagonal1', num: '11', zh: '对角调整 1', en: 'Diagonal1', winKey: 'SizeNWSE', cssCursor: 'nwse-resize' },
  { id: 'diagonal2', num: '12', zh: '对角调整 2', en: 'Diagonal2', winKey: 'SizeNESW', cssCursor: 'nesw-resize' },
  { id: 'move', num: '13', zh: '移动', en: 'Move', winKey: 'SizeAll', cssCursor: 'move' },
  { id: 'alternate', num: '14', zh: '候选选择', en: 'Alternate', winKey: 'UpArrow', cssCursor: 'n-resize' },
  { id: 'link', num: '15', zh: '链接选择', en: 'Link', winKey: 'Hand', cssCursor: 'pointer' },
  { id: 'pin', num: '16', zh: '位置选择', en: 'Pin', winKey: 'Pin', cssCursor: 'zoom-in' },
  { id: 'person', num: '17', zh: '人员选择', en: 'Person', winKey: 'Person', cssCursor: 'alias' },
].map((s) => Object.freeze(s)));

/** @param {string} id @returns {CursorState | undefined} */
export function getStateById(id) {
  return CURSOR_STATES.find((s) => s.id === id);
}

/** The presets, smallest first. @type {readonly CursorSize[]} */
export const CURSOR_SIZES = Object.freeze([
  { id: 'xs', label: '超小', px: 36 },
  { id: 'sm', label: '小号', px: 48 },
  { id: 'md', label: '中号', px: 64 },
  { id: 'lg', label: '大号', px: 84 },
].map((s) => Object.freeze(s)));

export const CURSOR_SIZE_RANGE = Object.freeze({ min: 32, max: 112, step: 4, defaultPx: 64 });

/**
 * A size in pixels the studio can install: 32..112 and even; anything that is not a finite
 * number gives the default 64.
 * @param {unknown} value @returns {number}
 */
export function clampCursorPx(value) {
  let n = NaN;
  try {
    n = Number(value);
  } catch { /* a symbol, or an object that refuses to be a number */ }
  if (!Number.isFinite(n)) return CURSOR_SIZE_RANGE.defaultPx;
  const held = Math.min(CURSOR_SIZE_RANGE.max, Math.max(CURSOR_SIZE_RANGE.min, n));
  // Even sizes only: half the value to the nearest integer, halves up.
  return Math.floor(held / 2 + 0.5) * 2;
}

/** @param {unknown} id @returns {CursorSize} the preset, else md */
export function getSizeById(id) {
  return CURSOR_SIZES.find((s) => s.id === id) ?? /** @type {CursorSize} */ (CURSOR_SIZES[2]);
}

/**
 * A number (or text reading as one) becomes a clamped size, the preset of that size when there
 * is one; other text is a preset id; anything else md.
 * @param {unknown} value @returns {CursorSize}
 */
export function resolveCursorSize(value) {
  if (typeof value === 'number' && Number.isFinite(value)) {
    const px = clampCursorPx(value);
    return CURSOR_SIZES.find((s) => s.px === px) ?? { id: 'custom', label: '自定义', px };
  }
  if (typeof value === 'string') {
    const n = value.trim() === '' ? NaN : Number(value);
    if (Number.isFinite(n)) return resolveCursorSize(n);
    return getSizeById(value);
  }
  return getSizeById('md');
}

/** "{px}px" for a custom size, "{label} {px}px" for a preset. @param {CursorSize} size */
export function sizeText(size) {
  return size.id === 'custom' ? `${size.px}px` : `${size.label} ${size.px}px`;
}

/**
 * A pack's record from what is its own: the pet skin of the same id, 8 frames of 135 ms, and
 * the shared hotspots with the few this pack moves.
 * @param {Omit<CursorPack, 'petSkin' | 'frameCount' | 'frameDurationMs' | 'hotspots'>} own
 * @param {Record<string, [number, number]>} [moved] state id -> [hotX, hotY]
 * @returns {CursorPack}
 */
function cursorPack(own, moved = {}) {
  /** @type {Record<string, Hotspot>} */
  const hotspots = {};
  for (const [id, [hotX, hotY]] of Object.entries({ ...INTEGRATED_HOTSPOTS, ...moved })) hotspots[id] = Object.freeze({ hotX, hotY });
  const { id, name, petEmoji, accent, brandTitle, brandSub, ...texts } = own;
  return Object.freeze({
    id, name, petSkin: id, petEmoji, accent, brandTitle, brandSub, frameCount: 8, frameDurationMs: 135,
    ...texts, hotspots: Object.freeze(hotspots),
  });
}

/** In the studio tabs' order; the first is the fallback. @type {readonly CursorPack[]} */
export const CURSOR_PACKS = Object.freeze([
  cursorPack({
    id: 'capybara', name: '水豚噜噜', petEmoji: '🍊', accent: '#FF8A1E', brandTitle: 'LULU', brandSub: 'CAPYBARA',
    title: '水豚噜噜动态鼠标指针',
    subtitle: '柑橘薄荷果冻指针 × 温泉稳重风 · 17 种互动动态',
    tagline: '水豚噜噜 橘系改造交互动态鼠标指针',
    testHint: '应用后把鼠标滑过下方元素，看淡定水豚噜噜与柑橘薄荷光标的疗愈互动！',
    textSample: '文本选择 (Text) · 划过看水豚噜噜敲着小电脑扫描文本',
  }),
  cursorPack({
    id: 'rilakkuma', name: '轻松熊', petEmoji: '🐻', accent: '#C6831A', brandTitle: 'RILAKKUMA', brandSub: 'HONEY CAFE',
    title: '轻松熊动态鼠标指针',
    subtitle: '蜂蜜咖啡馆 × 熊掌松饼搭档风 · 17 种懒萌动态',
    tagline: '轻松熊 懒萌治愈动态鼠标指针',
    testHint: '应用后把鼠标滑过下方元素，看轻松熊和小黄鸡伴着蜂蜜咖啡指针慵懒卖萌！',
    textSample: '文本选择 (Text) · 划过看小黄鸡与轻松熊陪伴蜂蜜搅拌棒光标',
  }, { alternate: [42, 14] }),
  cursorPack({
    id: 'hellokitty', name: 'Hello Kitty', petEmoji: '🎀', accent: '#F23B5B', brandTitle: 'KITTY WHITE', brandSub: 'HELLO KITTY',
    title: 'Hello Kitty 动态鼠标指针',
    subtitle: '樱花蝴蝶结 × 糖果魔杖优雅风 · 17 种灵动互动',
    tagline: 'Hello Kitty 可爱灵动动态鼠标指针',
    testHint: '应用后把鼠标滑过下方元素，看 Hello Kitty 带着泰迪小熊玩转蝴蝶结魔法指针！',
    textSample: '文本选择 (Text) · 划过看 Kitty 从樱花珍珠魔杖后探头躲猫猫',
  }, { horizontal: [64, 96] }),
  cursorPack({
    id: 'usagi', name: '乌萨奇', petEmoji: '🐰', accent: '#f4a498', brandTitle: 'YAHA!', brandSub: 'USAGI',
    title: '乌萨奇动态鼠标指针',
    subtitle: 'YAHA! 魔法讨伐棒 × 魔性漫画涂鸦风 · 17 种搞怪互动',
    tagline: 'YAHA! 会动的乌萨奇动态鼠标指针',
    testHint: '应用后把鼠标滑过下方元素，看乌萨奇挥舞漫画讨伐棒 YAHA 疯狂暴走！',
    textSample: '文本选择 (Text) · 划过看乌萨奇抱着天蓝书在讨伐棒旁狂读',
  }, { horizontal: [46, 62] }),
]);

/** @param {unknown} id @returns {CursorPack} the pack, else the first (capybara) */
export function getPackById(id) {
  return CURSOR_PACKS.find((p) => p.id === id) ?? /** @type {CursorPack} */ (CURSOR_PACKS[0]);
}
