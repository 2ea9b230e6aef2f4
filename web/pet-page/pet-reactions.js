// @ts-check
// The pet answering the user's hands: global keys make a paw strike (and a badge with the key
// rise over it), the body sway and hop; in its own window a click pats the head or pokes a part,
// a held or moved press drags the window, a drop at a screen edge hides the pet there, a right
// click opens the control centre. Also the hit region the native side tests clicks against.
import { codeToLabel, keyBadgeFontPx, keyBadgeText, keyBiasOf, placeKeyBadge } from './key-labels.js';
import { grooveToKey, isKeyboardVisible, isPeekingHidden, nodToKey, takePuffTurn } from './frame-rules.js';
import { startPeekListening } from './peek-mode.js';
import { buildHitShape, visibleHudBoxes } from './hit-shape.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').PetHit} PetHit */
/** @typedef {import('../shared/types.js').Point} Point */
/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('./sfx.js').SfxEngine} SfxEngine */
/**
 * @typedef {{
 *   onUserKey(label: string): void, onUserClick(): void, onUserPat(): void, onActivity(kind: string): void,
 *   headPatMessage(combo: number): void, popPeek(ms: number): void, setPeekMode(side: string | null): Promise<void>,
 *   openMenu(x: number, y: number): void, closeMenu(): void, syncHitShape(): void,
 * }} ReactionHooks
 */

export const LONG_PRESS_MS = 300;
export const DRAG_DISTANCE = 5;
export const EDGE_SNAP = 18;
export const KEY_REPEAT_GUARD_MS = 110;
export const KEY_BADGE_MS = 900;
export const KEY_BADGE_EXIT_MS = 520;
export const PUFF_THROTTLE_MS = 420;
export const PAT_POSE_MS = 1400;
export const HEAD_COMBO_MS = 950;
export const POKE_COMBO_MS = 1100;
export const RIGHT_CLICK_DEBOUNCE_MS = 180;
export const RIGHT_FALLBACK_MS = 24;
export const STAGE_PRESS_SHADOW_MS = 400;
const NEVER = -1e9;

/** @typedef {import('../shared/types.js').InputState} InputState */

// --- what other concerns may do to the input state -----------------------------------------

/** No key counts as held, by the page or by the live pet (a new pet starts clean). @param {InputState} input */
export function forgetKeys(input) {
  input.pressed.clear();
  input.liveHeld.clear();
}

/** Neither mouse button counts as held. @param {InputState} input */
export function releaseButtons(input) {
  input.mouseLeft = false;
  input.mouseRight = false;
}

/**
 * A mouse button went down or up elsewhere (the desktop pet's, as the OBS stream reports it).
 * @param {InputState} input @param {unknown} button 'right', or any other for the left
 * @param {boolean} down @param {number} at
 */
export function noteButton(input, button, down, at) {
  if (button === 'right') input.mouseRight = down;
  else input.mouseLeft = down;
  if (down) input.lastInput = input.lastMouseMove = at;
}

/**
 * The pointer moved on the desktop; `screenPtr`, where it is on the monitor, when known.
 * @param {InputState} input @param {number} at @param {Point} [screenPtr]
 */
export function notePointer(input, at, screenPtr) {
  input.lastMouseMove = at;
  if (screenPtr) {
    input.screenPtr = screenPtr;
    input.screenPtrAt = at;
  }
}

/**
 * The outline the native side uses for a live pet that sends no region: a pet without a region
 * of its own gets it here, so that a HUD rectangle does not make the rest of it click-through.
 */
export const DEFAULT_LIVE_HIT = Object.freeze({
  ellipses: [[276, 214, 112, 194]],
  rects: [[340, 236, 478, 340], [40, 372, 536, 496]],
});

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
 * The region for "set_hit_shape".
 * @param {{live: LivePet | null, hiddenAtEdge: 'left' | 'right' | null, hudBoxes: {left: number, top: number, right: number, bottom: number}[],
 *   offX: number, offY: number, uiScale: number}} input
 */
export function hitShapeFor(input) {
  const live = input.live;
  const withRegion = live && !live.hit ? /** @type {LivePet} */ ({ ...live, hit: DEFAULT_LIVE_HIT }) : live;
  return buildHitShape({ ...input, live: withRegion });
}

/**
 * @param {{S: S, win: Window, doc: Document, shell: PageInterface | null,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>, getLive: () => LivePet | null,
 *   loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void, spawnStars(x: number, y: number, n: number): void,
 *     spawnPuffs(n?: number): void},
 *   stage: {refreshWinPos(): Promise<void>, getMonitorArea(): Promise<{x: number, y: number, w: number, h: number} | null>},
 *   sfx: SfxEngine, hooks: ReactionHooks, random?: () => number}} deps
 */
export function createPetReactions({ S, win, doc, shell, invoke, getLive, loop, stage, sfx, hooks, random = Math.random }) {
  const now = () => win.performance.now();
  const badge = /** @type {HTMLElement} */ (doc.getElementById('key-badge'));
  const stageCanvas = /** @type {HTMLElement} */ (doc.getElementById('stage'));

  // press and drag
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
  // key badge
  /** @type {'L' | 'R' | null} */
  let keyBadgeSide = null;
  let keyBadgeUntil = 0;
  /** @type {{L: ReturnType<typeof setTimeout> | undefined, R: ReturnType<typeof setTimeout> | undefined}} */
  const keyBadgeTimers = { L: undefined, R: undefined };
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let badgeExitTimer;
  // The user's own head pats in this run (the star prompt reads it); an agent's do not count.
  let sessionPets = 0;
  let pressCount = 0;

  const pressing = () => downAt !== null;

  // --- keys ------------------------------------------------------------------------------------

  /** @param {string} label */
  const dropPressedLater = (label) => setTimeout(() => S.input.pressed.delete(label), KEY_REPEAT_GUARD_MS);

  /** @param {unknown} rawLabel */
  function pressKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (S.ai.passwordShield) return;
    const at = now();
    if (S.peek.side && S.prefs.showKeyboard) hooks.popPeek(3600);
    if (!label) {
      S.input.lastInput = at;
      loop.wakeFrame();
      return;
    }
    if (S.input.pressed.has(label)) return;
    S.input.pressed.add(label);
    pressCount++;
    hooks.onUserKey(label);
    hooks.onActivity('key');
    loop.wakeFrame();
    S.input.lastInput = S.input.lastKeyAt = at;
    const bias = keyBiasOf(label);

    if (!isKeyboardVisible(S)) {
      // The keyboard is away: the pet listens and nods instead of typing.
      if (sfx.isEnabled() && !S.prefs.privacy) sfx.playKey(label);
      if (isPeekingHidden(S) && startPeekListening(S.peek)) doc.body.classList.add('peek-listening');
      nodToKey(S.anim, at, bias, random);
      dropPressedLater(label);
      return;
    }

    const live = getLive();
    const result = live ? live.press(label) : null;
    if (result && result.strike) {
      if (takePuffTurn(S.anim, at, PUFF_THROTTLE_MS)) loop.spawnPuffs(2);
      dropPressedLater(label);
      return;
    }
    if (result) S.input.liveHeld.add(label);
    if (sfx.isEnabled() && !S.prefs.privacy) sfx.playKey(label);
    if (result && result.side && !S.prefs.privacy) scheduleKeyBadge(result.side, label, result.delay, result.point);

    grooveToKey(S.anim, at, bias, random);
    dropPressedLater(label);
  }

  /** @param {unknown} rawLabel */
  function releaseKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (!label) return;
    S.input.pressed.delete(label);
    S.input.liveHeld.delete(label);
    getLive()?.release(label);
  }

  function releaseAllLiveKeys() {
    const live = getLive();
    for (const label of new Set([...S.input.pressed, ...S.input.liveHeld])) live?.release(label);
    S.input.pressed.clear();
    S.input.liveHeld.clear();
    hideKeyBadge();
  }

  // --- the key badge ---------------------------------------------------------------------------

  /** @param {'L' | 'R'} side @param {string} label @param {number} delay @param {Point | null} point */
  function scheduleKeyBadge(side, label, delay, point) {
    const other = side === 'L' ? 'R' : 'L';
    if (keyBadgeSide === other || keyBadgeTimers[other] !== undefined) hideKeyBadge();
    clearTimeout(keyBadgeTimers[side]);
    keyBadgeTimers[side] = setTimeout(() => {
      keyBadgeTimers[side] = undefined;
      showKeyBadge(side, label, point);
    }, Math.max(0, Number(delay) || 0));
  }

  /** @param {'L' | 'R'} side @param {string} label @param {Point | null} point */
  function showKeyBadge(side, label, point) {
    const live = getLive();
    const anchor = point ?? live?.pawPoint(side) ?? null;
    if (!anchor) return;
    const text = keyBadgeText(label);
    clearTimeout(badgeExitTimer);
    badge.classList.remove('leaving', 'show');
    badge.textContent = text;
    badge.style.fontSize = `${keyBadgeFontPx(text)}px`;
    const place = placeKeyBadge({
      x: (S.stage.offX ?? 0) + anchor.x, y: (S.stage.offY ?? 0) + anchor.y, w: badge.offsetWidth, h: badge.offsetHeight,
      viewportW: win.innerWidth, viewportH: win.innerHeight,
    });
    badge.style.left = `${place.left}px`;
    badge.style.top = `${place.top}px`;
    badge.style.setProperty('--key-badge-lift', `${-place.lift}px`);
    void badge.offsetWidth;  // restart the animation for the same text
    badge.classList.add('show');
    keyBadgeSide = side;
    keyBadgeUntil = now() + KEY_BADGE_MS;
  }

  function hideKeyBadge() {
    clearTimeout(keyBadgeTimers.L);
    clearTimeout(keyBadgeTimers.R);
    keyBadgeTimers.L = keyBadgeTimers.R = undefined;
    const wasShowing = badge.classList.contains('show');
    keyBadgeSide = null;
    keyBadgeUntil = 0;
    if (!wasShowing) return;  // no exit animation: it would flash the previous badge
    badge.classList.remove('show');
    badge.classList.add('leaving');
    clearTimeout(badgeExitTimer);
    badgeExitTimer = setTimeout(() => badge.classList.remove('leaving'), KEY_BADGE_EXIT_MS);
  }

  /** @param {number} at */
  function updateKeyBadge(at) {
    if (keyBadgeSide && at >= keyBadgeUntil) hideKeyBadge();
  }

  // --- global buttons and pointer --------------------------------------------------------------

  /** @param {any} event a PetInputEvent */
  function onPetInput(event) {
    if (!event || typeof event !== 'object') return;
    const at = now();
    if (event.kind === 'keydown') pressKey(event.label);
    else if (event.kind === 'keyup') releaseKey(event.label);
    else if (event.kind === 'mousedown') {
      if (pressing() || S.menu.open || at - (S.input.localPressAt ?? NEVER) < STAGE_PRESS_SHADOW_MS) return;
      if (event.button === 'right') S.input.mouseRight = true;
      else S.input.mouseLeft = true;
      S.input.lastInput = S.input.lastMouseMove = at;
      if (!S.ai.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
      loop.wakeFrame();
    } else if (event.kind === 'mouseup') {
      if (event.button === 'right') S.input.mouseRight = false;
      else {
        if (pressing() || dragging) endPress();
        S.input.mouseLeft = false;
      }
      loop.wakeFrame();
    }
  }

  /** @param {any} p a PetPointerEvent in screen pixels */
  function onPetPointer(p) {
    if (!p || typeof p.x !== 'number' || typeof p.y !== 'number') return;
    const at = now();
    if (dragging && dragOrigin) {
      queueWindowMove(dragOrigin.windowX + p.x - dragOrigin.pointerX, dragOrigin.windowY + p.y - dragOrigin.pointerY);
      return;
    }
    if (S.stage.winPos && !dragging) {
      S.input.ptrLocal = { x: p.x - S.stage.winPos.x, y: p.y - S.stage.winPos.y };
      S.input.ptrAt = at;
    }
    if (pressing() || dragging || S.menu.open) return;
    S.input.lastMouseMove = at;
    hooks.onActivity('pointer');
    const area = S.stage.mon;
    if (area && area.w > 0 && area.h > 0) {
      const nx = (p.x - area.x) / area.w;
      const ny = (p.y - area.y) / area.h;
      S.input.screenPtr = { x: Math.max(-1, Math.min(1, 2 * nx - 1)), y: Math.max(-1, Math.min(1, 2 * ny - 1)) };
      S.input.screenPtrAt = at;
    }
    loop.wakeFrame();
  }

  // --- press, pat, poke, drag on the stage -----------------------------------------------------

  /** @param {number} side @param {number} combo @param {{byAgent?: boolean}} [options] */
  function petHead(side, combo, { byAgent = false } = {}) {
    const at = now();
    S.input.petSide = side || -1;
    S.input.petUntil = at + PAT_POSE_MS;
    S.input.lastInput = at;
    // An agent's pat is a reaction of the pet, not the user's hand.
    if (!byAgent) {
      sessionPets++;
      hooks.onUserPat();
    }
    if (sfx.isEnabled() && !S.ai.passwordShield && !S.prefs.privacy) sfx.playPet();
    loop.spawnHearts(3);
    if (combo >= 3 && !byAgent) hooks.headPatMessage(combo);
    loop.wakeFrame();
  }

  /** @param {number} x @param {number} y viewport pixels */
  function beginStagePress(x, y) {
    loop.wakeFrame();
    const at = now();
    downAt = { x, y };
    S.input.lastLocal = { x, y };
    pressStarted = at;
    S.input.localPressAt = at;
    S.input.mouseLeft = false;
    S.input.lastMouseMove = NEVER;
    S.input.pokeArmed = false;
    S.input.clickHit = null;
    const live = getLive();
    if (live) {
      const hit = live.hitTest(x - (S.stage.offX ?? 0), y - (S.stage.offY ?? 0));
      if (hit && hit.part === 'head') {
        const combo = S.input.lastClickPart === 'head' && at - (S.input.lastClickAt ?? NEVER) < HEAD_COMBO_MS ? (S.input.clickCombo ?? 0) + 1 : 1;
        S.input.lastClickAt = at;
        S.input.lastClickPart = 'head';
        S.input.clickCombo = combo;
        petHead(hit.side, combo);
        if (combo >= 2) {
          loop.spawnStars(x, y, 4);
          live.poke?.('head', hit.side, combo);
        }
      } else if (hit && live.poke) {
        S.input.pokeArmed = true;
        S.input.clickHit = hit;
        S.input.clickPos = { x, y };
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
    S.input.grabbed = true;
    S.input.petUntil = 0;
    S.input.lastInput = now();
    const local = S.input.lastLocal ?? downAt ?? { x: 0, y: 0 };
    if (shell && S.stage.winPos) {
      dragOrigin = { pointerX: S.stage.winPos.x + local.x, pointerY: S.stage.winPos.y + local.y, windowX: S.stage.winPos.x, windowY: S.stage.winPos.y };
    } else if (shell) {
      try {
        await invoke('start_drag');
      } catch {
        dragging = false;
        S.input.grabbed = false;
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
      if (S.peek.side) void hooks.setPeekMode(null);
      const live = getLive();
      if (S.input.pokeArmed && live) {
        const hit = S.input.clickHit ?? { part: 'body', side: 0 };
        const combo = S.input.lastClickPart === hit.part && at - (S.input.lastClickAt ?? NEVER) < POKE_COMBO_MS ? (S.input.clickCombo ?? 0) + 1 : 1;
        S.input.lastClickAt = at;
        S.input.lastClickPart = hit.part;
        S.input.clickCombo = combo;
        S.input.lastInput = at;
        live.poke?.(hit.part, hit.side, combo);
        const fx = pokeEffects(hit.part, combo);
        const pos = S.input.clickPos ?? downAt ?? { x: 0, y: 0 };
        if (fx.stars) loop.spawnStars(pos.x, pos.y, fx.stars);
        if (fx.hearts) loop.spawnHearts(fx.hearts);
      }
    }
    S.input.pokeArmed = false;
    S.input.clickHit = null;
    downAt = null;
    dragging = false;
    S.input.grabbed = false;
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
    const area = (await stage.getMonitorArea()) ?? S.stage.mon;
    if (!area || !S.stage.winPos) return;
    const width = 560 * (S.stage.uiScaleTarget ?? 1);
    if (S.stage.winPos.x - area.x <= EDGE_SNAP) await hooks.setPeekMode('left');
    else if (area.x + area.w - (S.stage.winPos.x + width) <= EDGE_SNAP) await hooks.setPeekMode('right');
    else if (S.peek.side) await hooks.setPeekMode(null);
  }

  /** @param {number} x @param {number} y */
  function toggleMenuAt(x, y) {
    const at = now();
    if (at - lastRightMenuAt < RIGHT_CLICK_DEBOUNCE_MS) return;
    lastRightMenuAt = at;
    if (S.menu.open) hooks.closeMenu();
    else hooks.openMenu(x, y);
  }

  /** @param {EventTarget | null} target */
  const inMenu = (target) => target instanceof Node && Boolean(doc.getElementById('menu')?.contains(target));
  /** @param {EventTarget | null} target */
  const onCanvas = (target) => target === stageCanvas || target === doc.getElementById('stage3d');

  win.addEventListener('pointerdown', (e) => {
    const onStage = e.target === stageCanvas;
    if (S.menu.open && !(onStage && e.button === 2) && !inMenu(e.target)) hooks.closeMenu();
    if (onStage && e.button === 2) {
      rightDownOnCanvas = true;
      return;
    }
    if (onStage && e.button === 0) beginStagePress(e.clientX, e.clientY);
    if (!shell) {
      if (e.button === 0) S.input.mouseLeft = true;
      if (e.button === 2) S.input.mouseRight = true;
      if (!onStage && !inMenu(e.target) && !S.ai.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
    }
  });

  win.addEventListener('pointermove', (e) => {
    const at = now();
    S.input.ptrLocal = S.input.lastLocal = { x: e.clientX, y: e.clientY };
    S.input.ptrAt = at;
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
      if (e.button === 0) S.input.mouseLeft = false;
      if (e.button === 2) S.input.mouseRight = false;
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

  if (!shell) {
    // Browser preview: the page's own keys stand in for the global ones.
    win.addEventListener('keydown', (e) => pressKey(codeToLabel(e.code)));
    win.addEventListener('keyup', (e) => releaseKey(codeToLabel(e.code)));
  }

  return {
    pressKey, releaseKey, releaseAllLiveKeys, hideKeyBadge, updateKeyBadge, onPetInput, onPetPointer, petHead,
    isPressing: () => pressing() || dragging,
    isDragging: () => dragging,
    keyBadgeVisible: () => badge.classList.contains('show'),
    sessionPets: () => sessionPets,
    pressCount: () => pressCount,
  };
}

/** @typedef {ReturnType<typeof createPetReactions>} PetReactions */
