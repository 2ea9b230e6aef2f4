// @ts-check
// The seven built-in pets in menu order. `id` is what the page stores and the engine loader
// takes; `live3d` names its engine for the loader (engines/loader.js).

/**
 * @typedef {{main: string, soft: string, line: string, text: string, glow: string}} SkinAccent
 * @typedef {{id: string, name: string, tag: string, live3d: string, accent: SkinAccent}} SkinEntry
 */

/** @param {string} id @param {string} name @param {string} tag @param {SkinAccent} accent @returns {SkinEntry} */
const skin = (id, name, tag, accent) => Object.freeze({ id, name, tag, live3d: id, accent: Object.freeze(accent) });

/** @type {readonly SkinEntry[]} */
export const SKINS = Object.freeze([
  skin('cat', '小黑', '黑猫', { main: '#2b2b33', soft: '#ecebf3', line: '#4a4a58', text: '#1c1c22', glow: 'rgba(90, 90, 120, 0.35)' }),
  skin('didi', '迪莫', '蓝色小怪', { main: '#4f8cff', soft: '#e6efff', line: '#3a6fd8', text: '#17346e', glow: 'rgba(79, 140, 255, 0.35)' }),
  skin('doll', '帽兜娃娃', '帽兜', { main: '#e98fa6', soft: '#fdeef2', line: '#c96f87', text: '#6b2438', glow: 'rgba(233, 143, 166, 0.35)' }),
  skin('usagi', '乌萨奇', '兔兔', { main: '#f2d35b', soft: '#fff8dc', line: '#d6b43a', text: '#5e4a08', glow: 'rgba(242, 211, 91, 0.38)' }),
  skin('hellokitty', 'Hello Kitty', '蝴蝶结', { main: '#ff4d6d', soft: '#ffe8ee', line: '#e0304f', text: '#6e1023', glow: 'rgba(255, 77, 109, 0.32)' }),
  skin('rilakkuma', '轻松熊', '慵懒熊', { main: '#b07a47', soft: '#f6ebdf', line: '#8e5d31', text: '#4a2f14', glow: 'rgba(176, 122, 71, 0.34)' }),
  skin('capybara', '水豚噜噜', '默认', { main: '#c8955c', soft: '#f8eddf', line: '#a4733f', text: '#50341a', glow: 'rgba(200, 149, 92, 0.35)' }),
]);

/** @param {unknown} id @returns {number} the skin's index in SKINS, -1 for none */
export function skinIndexOf(id) {
  return SKINS.findIndex((s) => s.id === id);
}
