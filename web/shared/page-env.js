// @ts-check
// What the pet page runs in: the run mode, the way to the native side, and local storage with
// the page's rules on it. No document access, so node tests every rule here.

/** @typedef {import('./types.js').PageInterface} PageInterface */
/** @typedef {import('./types.js').PageEvent} PageEvent */
/** @typedef {Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>} StorageLike */

/** Our own keys; the two older prefixes are read as fallbacks and never written. */
export const KEY_PREFIX = 'mizzlet.';
export const LEGACY_PREFIXES = Object.freeze(['tovrin.', 'vandrel.']);

/**
 * @param {{pathname: string, search: string}} location @param {boolean} hasShell
 * @returns {{obs: boolean, shell: boolean}} OBS source by "/obs", "/obs/" or `obs=1`; shell when
 *   the page interface exists. Neither is a browser preview.
 */
export function detectRunMode(location, hasShell) {
  const path = location.pathname.replace(/\/+$/, '');
  const obs = path === '/obs' || new URLSearchParams(location.search).get('obs') === '1';
  return { obs, shell: hasShell };
}

/** @param {string} search @returns {'low' | 'high' | null} a quality tier forced by `perf=` */
export function forcedPerfTier(search) {
  const v = new URLSearchParams(search).get('perf');
  return v === 'low' || v === 'high' ? v : null;
}

/**
 * invoke and listen over the page interface; without it every command resolves to nothing
 * and no event arrives, so callers need no branch of their own.
 * @param {PageInterface | undefined | null} shell
 */
export function createNativeAccess(shell) {
  /** @type {(cmd: string, args?: Record<string, unknown>) => Promise<any>} */
  const invoke = shell
    ? (cmd, args) => {
      try {
        return Promise.resolve(shell.invoke(cmd, args ?? {}));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    : async () => undefined;
  /** @type {(event: string, handler: (e: PageEvent) => void) => Promise<() => void>} */
  const listen = shell
    ? (event, handler) => Promise.resolve(shell.listen(event, handler)).catch(() => () => {})
    : async () => () => {};
  return { invoke, listen };
}

/**
 * Local storage under the page's rules: failures read as absent and are never reported,
 * only "mizzlet." keys are written (an older version's key may only be removed), and a
 * read-only store (an OBS source) writes nothing.
 * `view` hands the same rules to modules that want a Storage of their own.
 * @param {StorageLike | null | undefined} storage @param {{writable: boolean}} options
 */
export function createPrefs(storage, { writable }) {
  /** @param {string} key */
  const get = (key) => {
    try {
      return storage ? storage.getItem(key) : null;
    } catch {
      return null;
    }
  };
  /** @param {string} key */
  const mayWrite = (key) => writable && Boolean(storage) && key.startsWith(KEY_PREFIX);
  /** @param {string} key @param {string} value */
  const set = (key, value) => {
    if (!mayWrite(key)) return;
    try {
      storage?.setItem(key, value);
    } catch { /* a full or refused store keeps the old value */ }
  };
  /** Removing may reach an older version's key too, so that it stops coming back. @param {string} key */
  const remove = (key) => {
    if (!writable || !storage || ![KEY_PREFIX, ...LEGACY_PREFIXES].some((p) => key.startsWith(p))) return;
    try {
      storage?.removeItem(key);
    } catch { /* as above */ }
  };
  /** @param {string[]} keys @returns {{key: string, value: string} | null} the first non-empty */
  const firstOf = (keys) => {
    for (const key of keys) {
      const value = get(key);
      if (value) return { key, value };
    }
    return null;
  };
  /** Any key of ours or of an earlier version: this is not the first run. */
  const hasEarlierInstall = () => {
    try {
      if (!storage) return false;
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i) ?? '';
        if (key.startsWith(KEY_PREFIX) || LEGACY_PREFIXES.some((p) => key.startsWith(p))) return true;
      }
      return false;
    } catch {
      return false;
    }
  };
  /** @type {StorageLike} */
  const view = {
    getItem: get,
    setItem: set,
    removeItem: remove,
    key: (i) => {
      try {
        return storage ? storage.key(i) : null;
      } catch {
        return null;
      }
    },
    get length() {
      try {
        return storage ? storage.length : 0;
      } catch {
        return 0;
      }
    },
  };
  return { get, set, remove, firstOf, hasEarlierInstall, view };
}

/** @typedef {ReturnType<typeof createPrefs>} Prefs */
