// @ts-check
// Peek mode: the window docks flush to the left or right edge of the work area and the pet
// leans out from there; a key (keyboard shown), a finished or waiting AI tool brings it out for a
// while, then it slips back unless something holds it (control centre, a press, a drag).
import { windowSizeForScale } from './hud-layout.js';
import { isPeekingHidden } from './frame-rules.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').Point} Point */
/** @typedef {{x: number, y: number, w: number, h: number}} Area */

export const PEEK_LISTEN_MS = 1150;
const RETRACT_MIN_WAIT_MS = 220;
const HOLD_RECHECK_MS = 900;

/**
 * Where the window goes when it docks at `side`.
 * @param {Area} area @param {'left' | 'right'} side @param {{width: number, height: number}} size
 * @param {Point | null | undefined} pos the window's current place
 * @returns {Point}
 */
export function dockPosition(area, side, size, pos) {
  const x = side === 'left' ? area.x : area.x + area.w - size.width;
  let y;
  if (pos) {
    const lo = area.y + 8;
    const hi = area.y + area.h - size.height - 8;
    y = hi < lo ? lo : Math.min(hi, Math.max(lo, pos.y));
  } else {
    y = area.y + Math.max(8, area.h - size.height - 28);
  }
  return { x, y };
}

/**
 * Where the window goes back to: where it was, but clear of the edges.
 * @param {Area} area @param {{width: number, height: number}} size @param {Point | null} before
 * @returns {Point}
 */
export function undockPosition(area, size, before) {
  const lo = area.x + 28;
  const hi = Math.max(lo, area.x + area.w - size.width - 24);
  const x = before ? Math.min(hi, Math.max(lo, before.x)) : area.x + Math.max(8, area.w - size.width - 24);
  const y = before ? before.y : area.y + Math.max(8, area.h - size.height - 8);
  return { x, y };
}

/**
 * @param {{S: S, win: Window, doc: Document, shell: boolean,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   stage: {refreshWinPos(): Promise<void>, getMonitorArea(): Promise<Area | null>},
 *   hooks: {releaseAllLiveKeys(): void, syncHitShape(): void, updateMenuState(): void, wakeFrame(): void,
 *     isHeld(): boolean}}} deps
 */
export function createPeekMode({ S, win, doc, shell, invoke, stage, hooks }) {
  const now = () => win.performance.now();
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let retractTimer;
  let peekPopUntil = 0;
  let lastVisualKey = '';

  /** @param {Point} target */
  async function moveWindow(target) {
    await invoke('move_window', { x: Math.round(target.x), y: Math.round(target.y) }).catch(() => {});
    await stage.refreshWinPos();
  }

  /** @param {unknown} side */
  async function setPeekMode(side) {
    const next = side === 'left' || side === 'right' ? side : null;
    clearTimeout(retractTimer);
    peekPopUntil = 0;
    S.peekToggleAt = now();
    if (next !== null && next === S.peekSide) {
      if (S.peekPopped) setPeekPopped(false);
      return;
    }
    const area = shell ? ((await stage.getMonitorArea()) ?? S.mon) : null;
    const size = windowSizeForScale(S.uiScaleTarget ?? 1);
    if (next) {
      if (!S.peekSide && S.winPos) S.prePeekPos = { ...S.winPos };
      S.peekSide = next;
      S.peekPopped = false;
      S.peekListening = false;
      hooks.releaseAllLiveKeys();
      if (shell && area) await moveWindow(dockPosition(area, next, size, S.winPos));
    } else {
      S.peekSide = null;
      S.peekPopped = false;
      if (shell && area) {
        const before = S.prePeekPos;
        S.prePeekPos = null;
        await moveWindow(undockPosition(area, size, before));
      }
    }
    updatePeekBodyClasses();
    if (shell) invoke('sync_geometry').catch(() => {});
    hooks.syncHitShape();
    hooks.updateMenuState();
    hooks.wakeFrame();
  }

  function togglePeekMode() {
    if (S.peekSide) return setPeekMode(null);
    const width = windowSizeForScale(S.uiScaleTarget ?? 1).width;
    const centre = S.mon ? S.mon.x + S.mon.w / 2 : 800;
    const side = S.winPos && S.winPos.x + width / 2 < centre ? 'left' : 'right';
    return setPeekMode(side);
  }

  /** @param {boolean} popped */
  function setPeekPopped(popped) {
    const target = Boolean(S.peekSide) && popped;
    if (target === S.peekPopped) return;
    S.peekPopped = target;
    S.peekToggleAt = now();
    if (!target) hooks.releaseAllLiveKeys();
    updatePeekBodyClasses();
    hooks.syncHitShape();
    hooks.wakeFrame();
  }

  /** @param {number} ms */
  function popPeekTemporarily(ms) {
    if (!S.peekSide) return;
    peekPopUntil = Math.max(peekPopUntil, now() + ms);
    setPeekPopped(true);
    scheduleRetract();
  }

  function scheduleRetract() {
    clearTimeout(retractTimer);
    retractTimer = setTimeout(retractCheck, Math.round(Math.max(RETRACT_MIN_WAIT_MS, peekPopUntil - now())));
  }

  function retractCheck() {
    if (!S.peekSide || !S.peekPopped) return;
    const at = now();
    if (at < peekPopUntil - 40) {
      scheduleRetract();
      return;
    }
    if (S.menuOpen || hooks.isHeld()) {
      // Never slip away from under the pointer.
      peekPopUntil = at + HOLD_RECHECK_MS;
      scheduleRetract();
      return;
    }
    setPeekPopped(false);
  }

  function updatePeekBodyClasses() {
    const key = `${S.peekSide}|${S.peekPopped}|${S.menuOpen}`;
    if (key !== lastVisualKey) {
      lastVisualKey = key;
      S.peekToggleAt = now();
    }
    const cls = doc.body.classList;
    cls.toggle('peeking', Boolean(S.peekSide));
    cls.toggle('peeking-left', S.peekSide === 'left');
    cls.toggle('peeking-right', S.peekSide === 'right');
    cls.toggle('peek-popped', Boolean(S.peekSide) && (S.peekPopped || S.menuOpen));
    if (!isPeekingHidden(S) && S.peekListening) {
      S.peekListening = false;
      cls.remove('peek-listening');
    }
  }

  /** Each frame: the listening look after keys, and whether the pointer hovers the hidden pet. @param {number} at */
  function stepPeek(at) {
    const hidden = isPeekingHidden(S);
    const listening = hidden && at - S.lastKeyAt < PEEK_LISTEN_MS;
    if (listening !== S.peekListening) {
      S.peekListening = listening;
      doc.body.classList.toggle('peek-listening', listening);
    }
    let hover = false;
    if (hidden && S.ptrLocal && at - (S.ptrAt ?? -1e9) < 1200) {
      const lx = (S.ptrLocal.x - (S.offX ?? 0)) / S.uiScale;
      const ly = (S.ptrLocal.y - (S.offY ?? 0)) / S.uiScale;
      const inX = S.peekSide === 'left' ? lx >= -12 && lx <= 205 : lx >= 355 && lx <= 572;
      hover = ly >= 45 && ly <= 465 && inX;
    }
    S.peekHover = hover;
  }

  return { setPeekMode, togglePeekMode, setPeekPopped, popPeekTemporarily, updatePeekBodyClasses, stepPeek };
}

/** @typedef {ReturnType<typeof createPeekMode>} PeekMode */
