// @ts-check
// The request to star the code repository: rare and polite. At most two showings in the life of
// an installation, fourteen days apart, and only when the user is plainly enjoying the pet and
// not busy. The record lives in storage; the clock and the storage are handed in so that every
// rule runs in node.

export const STAR_PROMPT_KEY = 'mizzlet.starPrompt.v1';
export const STAR_PROMPT_MAX_SHOWS = 2;
export const STAR_PROMPT_COOLDOWN_MS = 14 * 24 * 60 * 60 * 1000;
export const STAR_PROMPT_TYPING_KEYS = 66;
export const STAR_PROMPT_TYPING_UPTIME_MS = 180_000;
export const STAR_PROMPT_INTERACT_UPTIME_MS = 90_000;
export const STAR_PROMPT_DELIGHT_UPTIME_MS = 30_000;
export const STAR_PROMPT_TYPING_QUIET_MS = 2500;
// Head pats in one run that count as the user playing with the pet.
const INTERACT_PATS = 2;

/**
 * @typedef {'pending' | 'snoozed' | 'starred' | 'dismissed'} StarPromptStatus
 * @typedef {{status: StarPromptStatus, shownCount: number, lastShownAt: number, firstSeenAt: number}} StarPromptRecord
 * @typedef {{getItem(key: string): string | null, setItem(key: string, value: string): void}} StarPromptStorage
 * What the page knows at the moment of a chance.
 * @typedef {{
 *   isDesktop: boolean, isObs: boolean, permission: boolean, privacy: boolean, shield: boolean,
 *   menuOpen: boolean, peekHidden: boolean, toastVisible: boolean, dragging: boolean,
 *   uptimeMs: number, idleSinceKeyMs: number, keys: number, pets: number, switchedSkin: boolean,
 *   reason: 'milestone' | 'delight' | string,
 * }} StarPromptContext
 */

const STATUSES = new Set(['pending', 'snoozed', 'starred', 'dismissed']);

/** @returns {StarPromptStorage | null} */
function pageStorage() {
  try {
    return /** @type {any} */ (globalThis).localStorage ?? null;
  } catch {
    return null;
  }
}

/** @param {unknown} v @param {number} fallback */
const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/**
 * A stored record made usable; null when it is not a record at all.
 * @param {unknown} raw @param {number} now @returns {StarPromptRecord | null}
 */
export function normalizeStarPromptRecord(raw, now) {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const r = /** @type {Record<string, unknown>} */ (raw);
  const status = typeof r.status === 'string' && STATUSES.has(r.status) ? /** @type {StarPromptStatus} */ (r.status) : 'pending';
  const count = Math.floor(finiteOr(r.shownCount, 0));
  return {
    status,
    shownCount: Math.min(STAR_PROMPT_MAX_SHOWS, Math.max(0, count)),
    lastShownAt: Math.max(0, finiteOr(r.lastShownAt, 0)),
    firstSeenAt: finiteOr(r.firstSeenAt, now),
  };
}

/**
 * @param {{storage?: StarPromptStorage | null, now?: () => number}} [options]
 */
export function createStarPromptController({ storage = pageStorage(), now = () => Date.now() } = {}) {
  /** @type {StarPromptRecord} */
  let record = read();

  /** @returns {StarPromptRecord} */
  function read() {
    const fresh = /** @type {StarPromptRecord} */ ({ status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: now() });
    /** @type {string | null} */
    let text;
    try {
      if (!storage) return fresh;
      text = storage.getItem(STAR_PROMPT_KEY);
    } catch {
      return fresh;
    }
    if (text === null || text === undefined) {
      write(fresh);
      return fresh;
    }
    try {
      return normalizeStarPromptRecord(JSON.parse(text), now()) ?? fresh;
    } catch {
      // Unreadable: this run behaves as never shown, and what is stored stays until a change.
      return fresh;
    }
  }

  /** @param {StarPromptRecord} r */
  function write(r) {
    try {
      storage?.setItem(STAR_PROMPT_KEY, JSON.stringify(r));
    } catch {
      // Kept for this run only.
    }
  }

  const isFinished = () =>
    record.status === 'starred' || record.status === 'dismissed' || record.shownCount >= STAR_PROMPT_MAX_SHOWS;

  /** @param {StarPromptContext} c */
  function canShow(c) {
    if (isFinished()) return false;
    if (!c.isDesktop || c.isObs || !c.permission) return false;
    if (c.privacy || c.shield || c.menuOpen || c.peekHidden || c.toastVisible || c.dragging) return false;
    if (record.lastShownAt > 0 && now() - record.lastShownAt < STAR_PROMPT_COOLDOWN_MS) return false;
    if (c.reason === 'delight') return c.uptimeMs >= STAR_PROMPT_DELIGHT_UPTIME_MS;
    if (c.idleSinceKeyMs < STAR_PROMPT_TYPING_QUIET_MS) return false;
    const typed = c.keys >= STAR_PROMPT_TYPING_KEYS && c.uptimeMs >= STAR_PROMPT_TYPING_UPTIME_MS;
    const played = (c.pets >= INTERACT_PATS || c.switchedSkin) && c.uptimeMs >= STAR_PROMPT_INTERACT_UPTIME_MS;
    return typed || played;
  }

  function markShown() {
    const shownCount = Math.min(STAR_PROMPT_MAX_SHOWS, record.shownCount + 1);
    record = {
      ...record, shownCount, lastShownAt: now(),
      status: shownCount >= STAR_PROMPT_MAX_SHOWS ? 'dismissed' : 'snoozed',
    };
    write(record);
  }

  /** @param {'starred' | 'dismissed'} status */
  function settle(status) {
    record = { ...record, status, lastShownAt: record.lastShownAt || now() };
    write(record);
  }

  return {
    getState: () => ({ ...record }),
    isFinished,
    canShow,
    markShown,
    markStarred: () => settle('starred'),
    markDismissed: () => settle('dismissed'),
  };
}

/** @typedef {ReturnType<typeof createStarPromptController>} StarPromptController */
