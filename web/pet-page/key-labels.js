// @ts-check
// Key labels as the pet knows them: the browser preview derives them from key codes, every
// label has a side of the keyboard (the sway leans that way) and a short text for the badge.
// Pure functions: node tests them.

/** Labels of codes that are not a letter, a digit or a function key. @type {Readonly<Record<string, string>>} */
export const CODE_LABEL = Object.freeze({
  Escape: 'esc', Tab: 'tab', CapsLock: 'caps', Backspace: 'del', Enter: 'ret', Space: 'space',
  ShiftLeft: 'shift', ShiftRight: 'shift', ControlLeft: 'ctrl', ControlRight: 'ctrl',
  AltLeft: 'alt', AltRight: 'alt', MetaLeft: 'super', MetaRight: 'super',
  ArrowLeft: '←', ArrowUp: '↑', ArrowRight: '→', ArrowDown: '↓',
  Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';',
  Quote: "'", Comma: ',', Period: '.', Slash: '/', Backquote: '`',
});

export const KEY_BIAS_LEFT = Object.freeze(new Set([
  '`', '1', '2', '3', '4', '5', '6', 'esc', 'tab', 'q', 'w', 'e', 'r', 't', 'caps', 'a', 's', 'd', 'f', 'g',
  'shift', 'z', 'x', 'c', 'v', 'b', 'ctrl', 'alt', 'super',
]));
export const KEY_BIAS_RIGHT = Object.freeze(new Set([
  '7', '8', '9', '0', '-', '=', 'del', 'y', 'u', 'i', 'o', 'p', '[', ']', '\\', 'h', 'j', 'k', 'l', ';', "'",
  'ret', 'n', 'm', ',', '.', '/',
]));

/** @type {Readonly<Record<string, string>>} */
export const KEY_BADGE_TEXT = Object.freeze({
  ret: '⏎', shift: '⇧', super: 'super', ctrl: 'ctrl', alt: 'alt', del: '⌫', space: 'space', tab: 'tab', caps: 'caps', esc: 'esc',
});

/** @param {unknown} code a KeyboardEvent.code @returns {string} the label, '' for a key without one */
export function codeToLabel(code) {
  if (typeof code !== 'string') return '';
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code.toLowerCase();
  return Object.hasOwn(CODE_LABEL, code) ? CODE_LABEL[code] : '';
}

/** @param {string} label @returns {number} -0.55 left hand, +0.55 right hand, 0 neither */
export function keyBiasOf(label) {
  if (KEY_BIAS_LEFT.has(label)) return -0.55;
  if (KEY_BIAS_RIGHT.has(label)) return 0.55;
  return 0;
}

/** @param {string} label @returns {string} */
export function keyBadgeText(label) {
  if (Object.hasOwn(KEY_BADGE_TEXT, label)) return KEY_BADGE_TEXT[label];
  return [...label].length === 1 ? label.toUpperCase() : label;
}

/** @param {string} text @returns {number} type size in px */
export function keyBadgeFontPx(text) {
  const n = [...text].length;
  return n <= 1 ? 10 : n <= 3 ? 9 : 8;
}

export const KEY_BADGE_LIFT = 34;

/**
 * Where the badge rests and how far it rises, kept 2 px inside the viewport.
 * @param {{x: number, y: number, w?: number, h?: number, viewportW: number, viewportH: number}} input
 * @returns {{left: number, top: number, lift: number}}
 */
export function placeKeyBadge({ x, y, w, h, viewportW, viewportH }) {
  const bw = w || 20;
  const bh = h || 20;
  const left = Math.max(2, Math.min(x - bw / 2, viewportW - bw - 2));
  const top = Math.max(2, Math.min(y - bh / 2, viewportH - bh - 2));
  return { left, top, lift: Math.min(KEY_BADGE_LIFT, top - 2) };
}
