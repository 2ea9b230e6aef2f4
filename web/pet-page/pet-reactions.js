// @ts-check
// The pet answering the user's hands: global keys make a paw strike (and a badge with the key
// rise over it), the body sway and hop; in its own window a click pats the head or pokes a part,
// a held or moved press drags the window, a drop at a screen edge hides the pet there, a right
// click opens the control centre. Also the hit region the native side tests clicks against.
import { codeToLabel, keyBadgeFontPx, keyBadgeText, keyBiasOf, placeKeyBadge } from './key-labels.js';
import { isKeyboardVisible, isPeekingHidden } from './frame-rules.js';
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
  const dropPressedLater = (label) => setTimeout(() => S.pressed.delete(label), KEY_REPEAT_GUARD_MS);

  /** @param {unknown} rawLabel */
  function pressKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (S.passwordShield) return;
    const at = now();
    if (S.peekSide && S.showKeyboard) hooks.popPeek(3600);
    if (!label) {
      S.lastInput = at;
      loop.wakeFrame();
      return;
    }
    if (S.pressed.has(label)) return;
    S.pressed.add(label);
    pressCount++;
    hooks.onUserKey(label);
    hooks.onActivity('key');
    loop.wakeFrame();
    S.lastInput = S.lastKeyAt = at;
    const bias = keyBiasOf(label);

    if (!isKeyboardVisible(S)) {
      // The keyboard is away: the pet listens and nods instead of typing.
      if (sfx.isEnabled() && !S.privacy) sfx.playKey(label);
      S.recentKeys.push(at);
      S.groovePhase += 0.95;
      const side = bias !== 0 ? Math.sign(bias) : -S.rhythmSide;
      S.rhythmSide = side;
      S.rhythmBeat = Math.min(1, S.rhythmBeat + 0.62);
      if (isPeekingHidden(S) && !S.peekListening) {
        S.peekListening = true;
        doc.body.classList.add('peek-listening');
      }
      S.hop = Math.min(0.36, S.hop + 0.16);
      S.keyBias = bias;
      S.swayVel += side * 0.42;
      if (random() < 0.28) S.earKick = side;
      dropPressedLater(label);
      return;
    }

    const live = getLive();
    const result = live ? live.press(label) : null;
    if (result && result.strike) {
      if (at - S.lastPuffAt > PUFF_THROTTLE_MS) {
        S.lastPuffAt = at;
        loop.spawnPuffs(2);
      }
      dropPressedLater(label);
      return;
    }
    if (result) S.liveHeld.add(label);
    if (sfx.isEnabled() && !S.privacy) sfx.playKey(label);
    if (result && result.side && !S.privacy) scheduleKeyBadge(result.side, label, result.delay, result.point);

    S.recentKeys.push(at);
    S.groovePhase += 1.22;
    S.hop = Math.min(1.15, S.hop + 0.62);
    if (random() < 0.16) S.earKick = random() < 0.5 ? -1 : 1;
    const energy = Math.min(1, S.recentKeys.length / 7);
    S.keyBias = bias;
    S.swayVel += (bias * 2.1 + Math.cos(S.groovePhase) * 1.65) * (0.9 + energy * 0.45);
    dropPressedLater(label);
  }

  /** @param {unknown} rawLabel */
  function releaseKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (!label) return;
    S.pressed.delete(label);
    S.liveHeld.delete(label);
    getLive()?.release(label);
  }

  function releaseAllLiveKeys() {
    const live = getLive();
    for (const label of new Set([...S.pressed, ...S.liveHeld])) live?.release(label);
    S.pressed.clear();
    S.liveHeld.clear();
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
      x: (S.offX ?? 0) + anchor.x, y: (S.offY ?? 0) + anchor.y, w: badge.offsetWidth, h: badge.offsetHeight,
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
      if (pressing() || S.menuOpen || at - (S.localPressAt ?? NEVER) < STAGE_PRESS_SHADOW_MS) return;
      if (event.button === 'right') S.mouseRight = true;
      else S.mouseLeft = true;
      S.lastInput = S.lastMouseMove = at;
      if (!S.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
      loop.wakeFrame();
    } else if (event.kind === 'mouseup') {
      if (event.button === 'right') S.mouseRight = false;
      else {
        if (pressing() || dragging) endPress();
        S.mouseLeft = false;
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
    if (S.winPos && !dragging) {
      S.ptrLocal = { x: p.x - S.winPos.x, y: p.y - S.winPos.y };
      S.ptrAt = at;
    }
    if (pressing() || dragging || S.menuOpen) return;
    S.lastMouseMove = at;
    hooks.onActivity('pointer');
    const area = S.mon;
    if (area && area.w > 0 && area.h > 0) {
      const nx = (p.x - area.x) / area.w;
      const ny = (p.y - area.y) / area.h;
      S.screenPtr = { x: Math.max(-1, Math.min(1, 2 * nx - 1)), y: Math.max(-1, Math.min(1, 2 * ny - 1)) };
      S.screenPtrAt = at;
    }
    loop.wakeFrame();
  }

  // --- press, pat, poke, drag on the stage -----------------------------------------------------

  /** @param {number} side @param {number} combo @param {{byAgent?: boolean}} [options] */
  function petHead(side, combo, { byAgent = false } = {}) {
    const at = now();
    S.petSide = side || -1;
    S.petUntil = at + PAT_POSE_MS;
    S.lastInput = at;
    // An agent's pat is a reaction of the pet, not the user's hand.
    if (!byAgent) {
      sessionPets++;
      hooks.onUserPat();
    }
    if (sfx.isEnabled() && !S.passwordShield && !S.privacy) sfx.playPet();
    loop.spawnHearts(3);
    if (combo >= 3 && !byAgent) hooks.headPatMessage(combo);
    loop.wakeFrame();
  }

  /** @param {number} x @param {number} y viewport pixels */
  function beginStagePress(x, y) {
    loop.wakeFrame();
    const at = now();
    downAt = { x, y };
    S.lastLocal = { x, y };
    pressStarted = at;
    S.localPressAt = at;
    S.mouseLeft = false;
    S.lastMouseMove = NEVER;
    S.pokeArmed = false;
    S.clickHit = null;
    const live = getLive();
    if (live) {
      const hit = live.hitTest(x - (S.offX ?? 0), y - (S.offY ?? 0));
      if (hit && hit.part === 'head') {
        const combo = S.lastClickPart === 'head' && at - (S.lastClickAt ?? NEVER) < HEAD_COMBO_MS ? (S.clickCombo ?? 0) + 1 : 1;
        S.lastClickAt = at;
        S.lastClickPart = 'head';
        S.clickCombo = combo;
        petHead(hit.side, combo);
        if (combo >= 2) {
          loop.spawnStars(x, y, 4);
          live.poke?.('head', hit.side, combo);
        }
      } else if (hit && live.poke) {
        S.pokeArmed = true;
        S.clickHit = hit;
        S.clickPos = { x, y };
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
    S.grabbed = true;
    S.petUntil = 0;
    S.lastInput = now();
    const local = S.lastLocal ?? downAt ?? { x: 0, y: 0 };
    if (shell && S.winPos) {
      dragOrigin = { pointerX: S.winPos.x + local.x, pointerY: S.winPos.y + local.y, windowX: S.winPos.x, windowY: S.winPos.y };
    } else if (shell) {
      try {
        await invoke('start_drag');
      } catch {
        dragging = false;
        S.grabbed = false;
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
      if (S.peekSide) void hooks.setPeekMode(null);
      const live = getLive();
      if (S.pokeArmed && live) {
        const hit = S.clickHit ?? { part: 'body', side: 0 };
        const combo = S.lastClickPart === hit.part && at - (S.lastClickAt ?? NEVER) < POKE_COMBO_MS ? (S.clickCombo ?? 0) + 1 : 1;
        S.lastClickAt = at;
        S.lastClickPart = hit.part;
        S.clickCombo = combo;
        S.lastInput = at;
        live.poke?.(hit.part, hit.side, combo);
        const fx = pokeEffects(hit.part, combo);
        const pos = S.clickPos ?? downAt ?? { x: 0, y: 0 };
        if (fx.stars) loop.spawnStars(pos.x, pos.y, fx.stars);
        if (fx.hearts) loop.spawnHearts(fx.hearts);
      }
    }
    S.pokeArmed = false;
    S.clickHit = null;
    downAt = null;
    dragging = false;
    S.grabbed = false;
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
    const area = (await stage.getMonitorArea()) ?? S.mon;
    if (!area || !S.winPos) return;
    const width = 560 * (S.uiScaleTarget ?? 1);
    if (S.winPos.x - area.x <= EDGE_SNAP) await hooks.setPeekMode('left');
    else if (area.x + area.w - (S.winPos.x + width) <= EDGE_SNAP) await hooks.setPeekMode('right');
    else if (S.peekSide) await hooks.setPeekMode(null);
  }

  /** @param {number} x @param {number} y */
  function toggleMenuAt(x, y) {
    const at = now();
    if (at - lastRightMenuAt < RIGHT_CLICK_DEBOUNCE_MS) return;
    lastRightMenuAt = at;
    if (S.menuOpen) hooks.closeMenu();
    else hooks.openMenu(x, y);
  }

  /** @param {EventTarget | null} target */
  const inMenu = (target) => target instanceof Node && Boolean(doc.getElementById('menu')?.contains(target));
  /** @param {EventTarget | null} target */
  const onCanvas = (target) => target === stageCanvas || target === doc.getElementById('stage3d');

  win.addEventListener('pointerdown', (e) => {
    const onStage = e.target === stageCanvas;
    if (S.menuOpen && !(onStage && e.button === 2) && !inMenu(e.target)) hooks.closeMenu();
    if (onStage && e.button === 2) {
      rightDownOnCanvas = true;
      return;
    }
    if (onStage && e.button === 0) beginStagePress(e.clientX, e.clientY);
    if (!shell) {
      if (e.button === 0) S.mouseLeft = true;
      if (e.button === 2) S.mouseRight = true;
      if (!onStage && !inMenu(e.target) && !S.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
    }
  });

  win.addEventListener('pointermove', (e) => {
    const at = now();
    S.ptrLocal = S.lastLocal = { x: e.clientX, y: e.clientY };
    S.ptrAt = at;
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
      if (e.button === 0) S.mouseLeft = false;
      if (e.button === 2) S.mouseRight = false;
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
