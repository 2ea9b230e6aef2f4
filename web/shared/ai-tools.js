// @ts-check
// The AI coding tools the user can switch off one by one: their names and colours, and the
// stored set of switched-off tools. Pure apart from the storage handed in, so node tests it.

/** @typedef {Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>} AiToolStorage */
/** @typedef {{id: string, name: string, shortName: string, color: string}} AiToolMeta */
/**
 * One tool's status as the monitor reports it (only the members read here).
 * @typedef {{id?: unknown, name?: unknown, state?: unknown, detail?: unknown, installed?: unknown,
 *   throughput?: unknown}} AiStatusLike
 */
/**
 * @typedef {{id: string, name: string, shortName: string, color: string, installed: boolean,
 *   enabled: boolean, state: string}} AiToolMenuEntry
 */

export const AI_DISABLED_TOOLS_KEY = 'mizzlet.aiDisabledTools';
const UNKNOWN_TOOL_COLOR = '#d89655';

/** @param {string} id @param {string} name @param {string} shortName @param {string} color @returns {AiToolMeta} */
const tool = (id, name, shortName, color) => Object.freeze({ id, name, shortName, color });

/** @type {readonly AiToolMeta[]} */
export const AI_TOOLS_CATALOG = Object.freeze([
  tool('orca', 'Orca', 'Orca', '#569f87'),
  tool('antigravity', 'Antigravity', 'Antigravity', '#df9a57'),
  tool('claude', 'Claude Code', 'Claude', '#d47e63'),
  tool('codex', 'Codex', 'Codex', '#6b9d7b'),
  tool('workbuddy', 'WorkBuddy', 'WorkBuddy', '#8594b8'),
  tool('trae', 'Trae', 'Trae', '#72ae8e'),
  tool('devin', 'Devin', 'Devin', '#7b9ec4'),
  tool('deepseek_harness', 'DeepSeek Harness', 'DeepSeek', '#9691c4'),
  tool('doubao', '豆包', '豆包', '#6ea7bc'),
  tool('doubao_work', '豆包工作', '豆包工作', '#5c94ae'),
]);

/** @param {unknown} v */
const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

/** @param {unknown} id @returns {AiToolMeta} the catalogue entry, or a plain one for a tool it lacks */
export function getAiToolMeta(id) {
  const found = AI_TOOLS_CATALOG.find((t) => t.id === id);
  if (found) return found;
  const clean = trimmed(id);
  const name = clean || 'AI';
  return { id: clean, name, shortName: name, color: UNKNOWN_TOOL_COLOR };
}

/** @param {unknown} id */
export function getAiToolColor(id) {
  return getAiToolMeta(id).color;
}

/** @param {AiToolStorage | null | undefined} [storage] @returns {AiToolStorage | null} */
function storageOr(storage) {
  if (storage !== undefined) return storage;
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The stored switched-off tools; anything unreadable is the empty set.
 * @param {AiToolStorage | null} [storage] local storage by default @returns {Set<string>}
 */
export function loadDisabledAiTools(storage) {
  try {
    const list = JSON.parse(storageOr(storage)?.getItem(AI_DISABLED_TOOLS_KEY) ?? '[]');
    if (!Array.isArray(list)) return new Set();
    return new Set(list.map(trimmed).filter(Boolean));
  } catch {
    return new Set();
  }
}

/** @param {Iterable<string>} set @param {AiToolStorage | null} [storage] */
export function saveDisabledAiTools(set, storage) {
  const ids = [...set].map(trimmed).filter(Boolean);
  try {
    const store = storageOr(storage);
    if (ids.length) store?.setItem(AI_DISABLED_TOOLS_KEY, JSON.stringify(ids));
    else store?.removeItem(AI_DISABLED_TOOLS_KEY);
  } catch { /* a refused store keeps the old list */ }
}

/**
 * Flips one tool; the input set stays as it was.
 * @param {Set<string>} set @param {unknown} id @returns {{disabledSet: Set<string>, enabled: boolean}}
 */
export function toggleDisabledAiTool(set, id) {
  const clean = trimmed(id);
  const disabledSet = new Set(set);
  if (!clean) return { disabledSet, enabled: true };
  if (disabledSet.delete(clean)) return { disabledSet, enabled: true };
  disabledSet.add(clean);
  return { disabledSet, enabled: false };
}

/**
 * The statuses with every switched-off tool shown idle.
 * @template {AiStatusLike} T @param {T[]} statuses @param {Set<string>} set @returns {T[]}
 */
export function filterEnabledAiStatuses(statuses, set) {
  if (!set.size) return statuses;
  return statuses.map((s) => (set.has(/** @type {string} */ (s?.id)) ? { ...s, state: 'idle', detail: '', throughput: null } : s));
}

/**
 * One entry per catalogue tool, in catalogue order, for the per-tool switches.
 * @param {AiStatusLike[] | null | undefined} statuses @param {Set<string>} set @returns {AiToolMenuEntry[]}
 */
export function buildAiToolsMenuEntries(statuses, set) {
  const list = Array.isArray(statuses) ? statuses : [];
  return AI_TOOLS_CATALOG.map((meta) => {
    const status = list.find((s) => s && s.id === meta.id);
    const enabled = !set.has(meta.id);
    const name = typeof status?.name === 'string' && status.name ? status.name : meta.name;
    const state = !enabled ? 'idle' : typeof status?.state === 'string' && status.state ? status.state : 'idle';
    return { id: meta.id, name, shortName: meta.shortName, color: meta.color, installed: status?.installed === true, enabled, state };
  });
}
