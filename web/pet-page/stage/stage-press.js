// @ts-check
// The pet's own window under the user's hand: a click pats the head or pokes a part (a quick
// second one counts as a combo), a held or moved press drags the window, a drop at a screen edge
// hides the pet there, a right click on the pet toggles the control centre once per debounce.
// Changes the input part of the page's record only; the parts it reads come as read-only views.
/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').InputState} InputState */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').Point} Point */
/** @typedef {import('../../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('../pet-reactions.js').ReactionHooks} ReactionHooks */

export const LONG_PRESS_MS = 300;
export const DRAG_DISTANCE = 5;
export const EDGE_SNAP = 18;
export const HEAD_COMBO_MS = 950;
export const POKE_COMBO_MS = 1100;
export const RIGHT_CLICK_DEBOUNCE_MS = 180;
export const RIGHT_FALLBACK_MS = 24;
const NEVER = -1e9;

/**
 * A click on `part` at `at`: one more in a row when the last click was on the same part within
 * `windowMs`, else the first. Answers the count.
 * @param {InputState} input @param {string} part @param {number} at @param {number} windowMs
 */
export function countClick(input, part, at, windowMs) {
  const combo = input.lastClickPart === part && at - (input.lastClickAt ?? NEVER) < windowMs ? (input.clickCombo ?? 0) + 1 : 1;
  input.lastClickAt = at;
  input.lastClickPart = part;
  input.clickCombo = combo;
  return combo;
}

/** Stars and hearts of a poke, by part. @param {string} part @param {number} combo */
export function pokeEffects(part, combo) {
  switch (part) {
    case 'ear': return { stars: 3, hearts: 1 };
    case 'tail': return { stars: 5, hearts: 0 };
    case 'paw': return { stars: 3, hearts: 3 };
    case 'desk': case 'mouse': return { stars: 2, hearts: 0 };
    default: return combo >= 2 ? { stars: 6, hearts: 4 } : { stars: 3, hearts: 0 };
  }
}

/**
 * The stage's presses in `win`. `petHead` pats the head (the reactions' own answer).
 * @param {{input: InputState, view: {stage: Readonly<S['stage']>, peek: Readonly<S['peek']>, menu: Readonly<S['menu']>,
 *   ai: Readonly<S['ai']>}, win: Window, doc: Document, shell: PageInterface | null,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>, getLive: () => LivePet | null,
 *   loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void, spawnStars(x: number, y: number, n: number): void},
 *   stage: {refreshWinPos(): Promise<void>, getMonitorArea(): Promise<{x: number, y: number, w: number, h: number} | null>},
 *   hooks: ReactionHooks, petHead: (side: number, combo: number) => void, now: () => number}} deps
 */
export function createStagePress({ input, view, win, doc, shell, invoke, getLive, loop, stage, hooks, petHead, now }) {
  const stageCanvas = /** @type {HTMLElement} */ (doc.getElementById('stage'));
  /** @type {Point | null} */
  let downAt = null;
  let pressStarted = NEVER;
  let dragging = false;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let holdTimer;
  /** @type {{pointerX: number, pointerY: number, windowX: number, windowY: number} | null} */
  let dragOrigin = null;
  /** @type {Point | null} */
  let dragTarget = null;
  /** @type {number | null} */
  let dragFrame = null;
  // right click
  let rightDownOnCanvas = false;
  let lastRightMenuAt = NEVER;

  const pressing = () => downAt !== null;

  /** @param {number} x @param {number} y viewport pixels */
  function beginStagePress(x, y) {
    loop.wakeFrame();
    const at = now();
    downAt = { x, y };
    input.lastLocal = { x, y };
    pressStarted = at;
    input.localPressAt = at;
    input.mouseLeft = false;
    input.lastMouseMove = NEVER;
    input.pokeArmed = false;
    input.clickHit = null;
    const live = getLive();
    if (live) {
      const hit = live.hitTest(x - (view.stage.offX ?? 0), y - (view.stage.offY ?? 0));
      if (hit && hit.part === 'head') {
        const combo = countClick(input, 'head', at, HEAD_COMBO_MS);
        petHead(hit.side, combo);
        if (combo >= 2) {
          loop.spawnStars(x, y, 4);
          live.poke?.('head', hit.side, combo);
        }
      } else if (hit && live.poke) {
        input.pokeArmed = true;
        input.clickHit = hit;
        input.clickPos = { x, y };
      }
    }
    clearTimeout(holdTimer);
    holdTimer = setTimeout(() => {
      if (pressing() && !dragging) void beginDrag();
    }, LONG_PRESS_MS);
  }

  async function beginDrag() {
    if (dragging) return;
    clearTimeout(holdTimer);
    dragging = true;
    input.grabbed = true;
    input.petUntil = 0;
    input.lastInput = now();
    const local = input.lastLocal ?? downAt ?? { x: 0, y: 0 };
    if (shell && view.stage.winPos) {
      dragOrigin = { pointerX: view.stage.winPos.x + local.x, pointerY: view.stage.winPos.y + local.y, windowX: view.stage.winPos.x, windowY: view.stage.winPos.y };
    } else if (shell) {
      try {
        await invoke('start_drag');
      } catch {
        dragging = false;
        input.grabbed = false;
      }
    }
  }

  /** @param {number} x @param {number} y */
  function queueWindowMove(x, y) {
    if (!shell) return;
    dragTarget = { x: Math.round(x), y: Math.round(y) };
    if (dragFrame !== null) return;
    dragFrame = win.requestAnimationFrame(() => {
      dragFrame = null;
      if (!dragging || !dragTarget) return;
      invoke('move_window', dragTarget).catch(() => {});
      dragTarget = null;
    });
  }

  function endPress() {
    clearTimeout(holdTimer);
    const at = now();
    const wasDrag = dragging;
    if (pressing() && !dragging && at - pressStarted < LONG_PRESS_MS) {
      if (view.peek.side) void hooks.setPeekMode(null);
      const live = getLive();
      if (input.pokeArmed && live) {
        const hit = input.clickHit ?? { part: 'body', side: 0 };
        const combo = countClick(input, hit.part, at, POKE_COMBO_MS);
        input.lastInput = at;
        live.poke?.(hit.part, hit.side, combo);
        const fx = pokeEffects(hit.part, combo);
        const pos = input.clickPos ?? downAt ?? { x: 0, y: 0 };
        if (fx.stars) loop.spawnStars(pos.x, pos.y, fx.stars);
        if (fx.hearts) loop.spawnHearts(fx.hearts);
      }
    }
    input.pokeArmed = false;
    input.clickHit = null;
    downAt = null;
    dragging = false;
    input.grabbed = false;
    dragOrigin = null;
    dragTarget = null;
    if (dragFrame !== null) win.cancelAnimationFrame(dragFrame);
    dragFrame = null;
    if (wasDrag) void afterDrag();
    loop.wakeFrame();
  }

  async function afterDrag() {
    await stage.refreshWinPos();
    if (shell) invoke('sync_geometry').catch(() => {});
    const area = (await stage.getMonitorArea()) ?? view.stage.mon;
    if (!area || !view.stage.winPos) return;
    const width = 560 * (view.stage.uiScaleTarget ?? 1);
    if (view.stage.winPos.x - area.x <= EDGE_SNAP) await hooks.setPeekMode('left');
    else if (area.x + area.w - (view.stage.winPos.x + width) <= EDGE_SNAP) await hooks.setPeekMode('right');
    else if (view.peek.side) await hooks.setPeekMode(null);
  }

  /** @param {number} x @param {number} y */
  function toggleMenuAt(x, y) {
    const at = now();
    if (at - lastRightMenuAt < RIGHT_CLICK_DEBOUNCE_MS) return;
    lastRightMenuAt = at;
    if (view.menu.open) hooks.closeMenu();
    else hooks.openMenu(x, y);
  }

  /** @param {EventTarget | null} target */
  const inMenu = (target) => target instanceof Node && Boolean(doc.getElementById('menu')?.contains(target));
  /** @param {EventTarget | null} target */
  const onCanvas = (target) => target === stageCanvas || target === doc.getElementById('stage3d');

  win.addEventListener('pointerdown', (e) => {
    const onStage = e.target === stageCanvas;
    if (view.menu.open && !(onStage && e.button === 2) && !inMenu(e.target)) hooks.closeMenu();
    if (onStage && e.button === 2) {
      rightDownOnCanvas = true;
      return;
    }
    if (onStage && e.button === 0) beginStagePress(e.clientX, e.clientY);
    if (!shell) {
      if (e.button === 0) input.mouseLeft = true;
      if (e.button === 2) input.mouseRight = true;
      if (!onStage && !inMenu(e.target) && !view.ai.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
    }
  });

  win.addEventListener('pointermove', (e) => {
    const at = now();
    input.ptrLocal = input.lastLocal = { x: e.clientX, y: e.clientY };
    input.ptrAt = at;
    loop.wakeFrame();
    if (!pressing()) return;
    if (e.buttons === 0) {
      endPress();
      return;
    }
    if (!dragging && downAt && Math.hypot(e.clientX - downAt.x, e.clientY - downAt.y) > DRAG_DISTANCE) void beginDrag();
  });

  win.addEventListener('pointerup', (e) => {
    if (!shell) {
      if (e.button === 0) input.mouseLeft = false;
      if (e.button === 2) input.mouseRight = false;
    }
    if (e.button === 2 && rightDownOnCanvas) {
      rightDownOnCanvas = false;
      const { clientX, clientY } = e;
      setTimeout(() => toggleMenuAt(clientX, clientY), RIGHT_FALLBACK_MS);
      return;
    }
    if (pressing() || dragging) endPress();
  });

  // The menu module toggles the control centre on a context-menu request from the pet; this
  // listener runs first and swallows a second request within the debounce.
  win.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (!onCanvas(e.target)) return;
    rightDownOnCanvas = false;
    const at = now();
    if (at - lastRightMenuAt < RIGHT_CLICK_DEBOUNCE_MS) e.stopImmediatePropagation();
    else lastRightMenuAt = at;
  }, true);

  win.addEventListener('blur', () => {
    rightDownOnCanvas = false;
    if (!dragging && pressing()) endPress();
  });

  return {
    pressing, endPress,
    dragging: () => dragging,
    /** While dragging, the window follows the pointer at `p` (screen pixels): answers whether it did. @param {Point} p */
    dragTo(p) {
      if (!dragging || !dragOrigin) return false;
      queueWindowMove(dragOrigin.windowX + p.x - dragOrigin.pointerX, dragOrigin.windowY + p.y - dragOrigin.pointerY);
      return true;
    },
  };
}
