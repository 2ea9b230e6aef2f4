// @ts-check
// The OBS source: the pet page without a shell follows the desktop pet through the bridge's
// event stream ("/events?key=…"): look, privacy and shield, global input, AI statuses, agents.
// A dropped connection lets go of every key; the browser reconnects and the next connection
// begins with a snapshot. Nothing here writes storage or talks back to the bridge.

import { noteButton, notePointer, releaseButtons } from './pet-reactions.js';
import { setKeyboardShown } from './menu/menu-commands.js';

/** @typedef {import('../shared/types.js').S} S */
/**
 * @typedef {{close(): void, readyState?: number, onmessage: ((e: {data: string}) => void) | null,
 *   onerror: ((e: unknown) => void) | null}} StreamLike
 */
/**
 * @typedef {{
 *   pressKey(label: unknown): void, releaseKey(label: unknown): void, releaseAllLiveKeys(): void,
 *   setPrivacy(on: boolean): void, setPasswordShield(on: boolean): void,
 *   applyAiStatuses(list: unknown): void, resetAiStatuses(list: unknown): void, showPetBubble(options: Record<string, any>): void, renderAiBar(): void,
 *   handleMcpPayload(payload: unknown): void, wakeFrame(): void, showToast(text: string, kind: 'latest' | 'error', autoHideMs: number): void,
 *   syncObsSkin(record: Record<string, any>): Promise<unknown>, applyTheme(theme: unknown): Promise<unknown> | void,
 * }} ObsHooks
 */

export const OBS_NEEDS_KEY_TEXT = '请在桌宠菜单复制专属 OBS 地址，再更新浏览器源';
export const OBS_KEY_REFUSED_TEXT = 'OBS 地址中的密钥不正确或已失效，请在桌宠菜单重新复制专属 OBS 地址，再更新浏览器源';
/** An event stream that will not come back (EventSource.CLOSED). */
const STREAM_CLOSED = 2;

/** @param {string} hash the address's fragment @returns {string} the OBS key, '' without one */
export function obsKeyFromHash(hash) {
  const params = new URLSearchParams(String(hash ?? '').replace(/^#/, ''));
  return params.get('key') ?? '';
}

/**
 * The global pointer as the pet's gaze and mouse-hand offset.
 * @param {{x: number, y: number}} p @param {{x: number, y: number, w: number, h: number}} area
 */
export function pointerTargets(p, area) {
  const nx = (p.x - area.x) / area.w;
  const ny = (p.y - area.y) / area.h;
  const clamp = (/** @type {number} */ v, /** @type {number} */ lim) => Math.max(-lim, Math.min(lim, v));
  return {
    mouseOffset: { x: clamp((nx - 0.5) * 30, 15), y: clamp((ny - 0.5) * 18, 9) },
    screenPtr: { x: clamp(2 * nx - 1, 1), y: clamp(2 * ny - 1, 1) },
  };
}

/**
 * `input` and `prefs` change only through their owners' functions; `view` holds the stage it reads.
 * @param {{input: S['input'], prefs: S['prefs'], view: {stage: Readonly<S['stage']>}, win: Window, doc: Document,
 *   EventSourceType?: (new (url: string) => StreamLike) | null, hooks: ObsHooks}} deps
 * @returns {{stream: StreamLike | null, appearance: () => Promise<unknown>}}
 */
export function startObsEventStream({ input, prefs, view, win, doc, EventSourceType, hooks }) {
  const Source = EventSourceType === undefined ? /** @type {any} */ (win).EventSource ?? null : EventSourceType;
  /** @type {Promise<unknown>} */
  let chain = Promise.resolve();
  const result = { stream: /** @type {StreamLike | null} */ (null), appearance: () => chain };
  if (!Source) return result;
  const key = obsKeyFromHash(win.location.hash);
  if (!key) {
    doc.body.classList.add('obs-needs-key');
    hooks.showToast(OBS_NEEDS_KEY_TEXT, 'error', 0);
    return result;
  }
  const now = () => win.performance.now();
  const stream = new Source(`/events?key=${encodeURIComponent(key)}`);
  result.stream = stream;

  stream.onerror = () => {
    // Nothing stays pressed while the connection is down.
    hooks.releaseAllLiveKeys();
    releaseButtons(input);
    hooks.wakeFrame();
    // A dropped connection, or a bridge not yet up, is tried again by the browser; an answer
    // other than the stream ends it for good, and the bridge gives one only to a wrong key.
    if (stream.readyState === STREAM_CLOSED) {
      doc.body.classList.add('obs-needs-key', 'obs-key-refused');
      hooks.showToast(OBS_KEY_REFUSED_TEXT, 'error', 0);
    }
  };

  /** @param {Record<string, any>} rec */
  function applyConfig(rec) {
    if (typeof rec.privacy === 'boolean' && rec.privacy !== prefs.privacy) {
      hooks.releaseAllLiveKeys();
      hooks.setPrivacy(rec.privacy);
    }
    if (typeof rec.showKeyboard === 'boolean') setKeyboardShown(prefs, rec.showKeyboard);
    if (typeof rec.shield === 'boolean') hooks.setPasswordShield(rec.shield);
    if (Array.isArray(rec.aiStatuses)) hooks.applyAiStatuses(rec.aiStatuses);
    if (rec.lastBubble && rec.lastBubble.action === 'say') {
      const b = rec.lastBubble;
      hooks.showPetBubble({ text: b.text, sender: b.sender, tone: b.tone, durationMs: b.durationMs, kind: 'external' });
    }
    hooks.renderAiBar();
    hooks.wakeFrame();
    const hasSkin = typeof rec.skin === 'string' && rec.skin !== '';
    const hasTheme = Object.hasOwn(rec, 'theme');
    if (hasSkin || hasTheme) {
      // Looks change in stream order; privacy and the shield above act at once.
      chain = chain.then(async () => {
        await hooks.syncObsSkin(rec);
        if (hasTheme) await hooks.applyTheme(rec.theme);
        hooks.wakeFrame();
      }).catch((e) => console.warn('OBS appearance update failed', e));
    }
  }

  stream.onmessage = (/** @type {{data: string}} */ e) => {
    /** @type {any} */
    let msg;
    try {
      msg = JSON.parse(e.data);
    } catch {
      return;
    }
    if (!msg || typeof msg !== 'object') return;
    const at = now();
    switch (msg.type) {
      case 'snapshot':
        if (msg.payload && typeof msg.payload === 'object') applyConfig(msg.payload);
        break;
      case 'config':
        applyConfig(msg);
        break;
      case 'input': {
        const p = msg.payload ?? {};
        if (p.kind === 'keydown') hooks.pressKey(p.label);
        else if (p.kind === 'keyup') hooks.releaseKey(p.label);
        else if (p.kind === 'mousedown') noteButton(input, p.button, true, at);
        else if (p.kind === 'mouseup') noteButton(input, p.button, false, at);
        hooks.wakeFrame();
        break;
      }
      case 'pointer': {
        const p = msg.payload;
        if (!p || typeof p.x !== 'number' || typeof p.y !== 'number') break;
        const area = view.stage.mon && view.stage.mon.w > 0 && view.stage.mon.h > 0
          ? view.stage.mon
          : { x: 0, y: 0, w: win.screen?.width || 1920, h: win.screen?.height || 1080 };
        const t = pointerTargets(p, area);
        notePointer(input, at, t.screenPtr);
        hooks.wakeFrame();
        break;
      }
      case 'shield':
        hooks.setPasswordShield(msg.active === true);
        break;
      case 'ai':
        hooks.resetAiStatuses(Array.isArray(msg.payload) ? msg.payload : []);
        break;
      case 'mcp':
        hooks.handleMcpPayload(msg.payload);
        break;
      default:
        break;
    }
  };
  return result;
}
