// @ts-check
// Peek mode: the window docks flush to the left or right edge of the work area and the pet
// leans out from there; a key (keyboard shown), a finished or waiting AI tool brings it out for a
// while, then it slips back unless something holds it (control centre, a press, a drag).
import { windowSizeForScale } from './hud-layout.js';
import { isPeekingHidden } from '../frame-rules.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').Point} Point */
/** @typedef {{x: number, y: number, w: number, h: number}} Area */

export const PEEK_LISTEN_MS = 1150;
const RETRACT_MIN_WAIT_MS = 220;
const HOLD_RECHECK_MS = 900;

/** @typedef {import('../../shared/types.js').PeekState} PeekState */

// --- what other concerns may do to the peek state ------------------------------------------

/** Undocked, as after a recentre: no side, nothing popped out, no place to return to. @param {PeekState} peek */
export function leavePeek(peek) {
  peek.side = null;
  peek.popped = false;
  peek.prePeekPos = null;
}

/** The pet starts listening at its edge; false when it already was. @param {PeekState} peek */
export function startPeekListening(peek) {
  if (peek.listening) return false;
  peek.listening = true;
  return true;
}

/** The keyboard was shown or hidden at `at`: the pet's lean follows. @param {PeekState} peek @param {number} at */
export function notePeekToggle(peek, at) {
  peek.toggleAt = at;
}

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
 * `peek` is the peek's own part of the page's record; `view` holds the parts it reads.
 * @param {{peek: S['peek'], view: {stage: Readonly<S['stage']>, menu: Readonly<S['menu']>, input: Readonly<S['input']>},
 *   win: Window, doc: Document, shell: boolean,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   stage: {refreshWinPos(): Promise<void>, getMonitorArea(): Promise<Area | null>},
 *   hooks: {releaseAllLiveKeys(): void, syncHitShape(): void, updateMenuState(): void, wakeFrame(): void,
 *     isHeld(): boolean}}} deps
 */
export function createPeekMode({ peek, view, win, doc, shell, invoke, stage, hooks }) {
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
    peek.toggleAt = now();
    if (next !== null && next === peek.side) {
      if (peek.popped) setPeekPopped(false);
      return;
    }
    const area = shell ? ((await stage.getMonitorArea()) ?? view.stage.mon) : null;
    const size = windowSizeForScale(view.stage.uiScaleTarget ?? 1);
    if (next) {
      if (!peek.side && view.stage.winPos) peek.prePeekPos = { ...view.stage.winPos };
      peek.side = next;
      peek.popped = false;
      peek.listening = false;
      hooks.releaseAllLiveKeys();
      if (shell && area) await moveWindow(dockPosition(area, next, size, view.stage.winPos));
    } else {
      peek.side = null;
      peek.popped = false;
      if (shell && area) {
        const before = peek.prePeekPos;
        peek.prePeekPos = null;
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
    if (peek.side) return setPeekMode(null);
    const width = windowSizeForScale(view.stage.uiScaleTarget ?? 1).width;
    const centre = view.stage.mon ? view.stage.mon.x + view.stage.mon.w / 2 : 800;
    const side = view.stage.winPos && view.stage.winPos.x + width / 2 < centre ? 'left' : 'right';
    return setPeekMode(side);
  }

  /** @param {boolean} popped */
  function setPeekPopped(popped) {
    const target = Boolean(peek.side) && popped;
    if (target === peek.popped) return;
    peek.popped = target;
    peek.toggleAt = now();
    if (!target) hooks.releaseAllLiveKeys();
    updatePeekBodyClasses();
    hooks.syncHitShape();
    hooks.wakeFrame();
  }

  /** @param {number} ms */
  function popPeekTemporarily(ms) {
    if (!peek.side) return;
    peekPopUntil = Math.max(peekPopUntil, now() + ms);
    setPeekPopped(true);
    scheduleRetract();
  }

  function scheduleRetract() {
    clearTimeout(retractTimer);
    retractTimer = setTimeout(retractCheck, Math.round(Math.max(RETRACT_MIN_WAIT_MS, peekPopUntil - now())));
  }

  function retractCheck() {
    if (!peek.side || !peek.popped) return;
    const at = now();
    if (at < peekPopUntil - 40) {
      scheduleRetract();
      return;
    }
    if (view.menu.open || hooks.isHeld()) {
      // Never slip away from under the pointer.
      peekPopUntil = at + HOLD_RECHECK_MS;
      scheduleRetract();
      return;
    }
    setPeekPopped(false);
  }

  function updatePeekBodyClasses() {
    const key = `${peek.side}|${peek.popped}|${view.menu.open}`;
    if (key !== lastVisualKey) {
      lastVisualKey = key;
      peek.toggleAt = now();
    }
    const cls = doc.body.classList;
    cls.toggle('peeking', Boolean(peek.side));
    cls.toggle('peeking-left', peek.side === 'left');
    cls.toggle('peeking-right', peek.side === 'right');
    cls.toggle('peek-popped', Boolean(peek.side) && (peek.popped || view.menu.open));
    if (!isPeekingHidden({ peek, menu: view.menu }) && peek.listening) {
      peek.listening = false;
      cls.remove('peek-listening');
    }
  }

  /** Each frame: the listening look after keys, and whether the pointer hovers the hidden pet. @param {number} at */
  function stepPeek(at) {
    const hidden = isPeekingHidden({ peek, menu: view.menu });
    const listening = hidden && at - view.input.lastKeyAt < PEEK_LISTEN_MS;
    if (listening !== peek.listening) {
      peek.listening = listening;
      doc.body.classList.toggle('peek-listening', listening);
    }
    let hover = false;
    if (hidden && view.input.ptrLocal && at - (view.input.ptrAt ?? -1e9) < 1200) {
      const lx = (view.input.ptrLocal.x - (view.stage.offX ?? 0)) / view.stage.uiScale;
      const ly = (view.input.ptrLocal.y - (view.stage.offY ?? 0)) / view.stage.uiScale;
      const inX = peek.side === 'left' ? lx >= -12 && lx <= 205 : lx >= 355 && lx <= 572;
      hover = ly >= 45 && ly <= 465 && inX;
    }
    peek.hover = hover;
  }

  return { setPeekMode, togglePeekMode, setPeekPopped, popPeekTemporarily, updatePeekBodyClasses, stepPeek };
}

/** @typedef {ReturnType<typeof createPeekMode>} PeekMode */
