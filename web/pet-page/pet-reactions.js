// @ts-check
// The pet answering the user's hands: global keys make a paw strike (and a badge with the key
// rise over it), the body sway and hop; in its own window a click pats the head or pokes a part,
// a held or moved press drags the window, a drop at a screen edge hides the pet there, a right
// click opens the control centre. Also the hit region the native side tests clicks against.
// The key badge is key-badge.js, the presses on the stage stage-press.js. The reactions change
// the input part of the page's record; the anim and peek parts change through their owners'
// functions, and the parts they only read come in as read-only views.
import { codeToLabel, keyBiasOf } from './key-labels.js';
import { grooveToKey, nodToKey, takePuffTurn } from './frame-rules.js';
import { startPeekListening } from './stage/peek-mode.js';
import { buildHitShape } from './stage/hit-shape.js';
import { createKeyBadge } from './hud/key-badge.js';
import { createStagePress } from './stage/stage-press.js';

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
 *   keyboardShown(): boolean, peekingHidden(): boolean,
 * }} ReactionHooks
 */

export const KEY_REPEAT_GUARD_MS = 110;
export const PUFF_THROTTLE_MS = 420;
export const PAT_POSE_MS = 1400;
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
 * `input` is the reactions' own part of the page's record; `anim` and `peek` change only through
 * their owners' functions; `view` holds the parts they read.
 * @param {{input: S['input'], anim: S['anim'], peek: S['peek'], view: {ai: Readonly<S['ai']>, prefs: Readonly<S['prefs']>,
 *   menu: Readonly<S['menu']>, stage: Readonly<S['stage']>}, win: Window, doc: Document, shell: PageInterface | null,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>, getLive: () => LivePet | null,
 *   loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void, spawnStars(x: number, y: number, n: number): void,
 *     spawnPuffs(n?: number): void},
 *   stage: {refreshWinPos(): Promise<void>, getMonitorArea(): Promise<{x: number, y: number, w: number, h: number} | null>},
 *   sfx: SfxEngine, hooks: ReactionHooks, random?: () => number}} deps
 */
export function createPetReactions({ input, anim, peek, view, win, doc, shell, invoke, getLive, loop, stage, sfx, hooks, random = Math.random }) {
  const now = () => win.performance.now();
  const badge = /** @type {HTMLElement} */ (doc.getElementById('key-badge'));
  const keyBadge = createKeyBadge({ win, badge, stage: view.stage, getLive, now });
  const { scheduleKeyBadge, hideKeyBadge, updateKeyBadge } = keyBadge;

  // The user's own head pats in this run (the star prompt reads it); an agent's do not count.
  let sessionPets = 0;
  let pressCount = 0;

  // --- keys ------------------------------------------------------------------------------------

  /** @param {string} label */
  const dropPressedLater = (label) => setTimeout(() => input.pressed.delete(label), KEY_REPEAT_GUARD_MS);

  /** @param {unknown} rawLabel */
  function pressKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (view.ai.passwordShield) return;
    const at = now();
    if (peek.side && view.prefs.showKeyboard) hooks.popPeek(3600);
    if (!label) {
      input.lastInput = at;
      loop.wakeFrame();
      return;
    }
    if (input.pressed.has(label)) return;
    input.pressed.add(label);
    pressCount++;
    hooks.onUserKey(label);
    hooks.onActivity('key');
    loop.wakeFrame();
    input.lastInput = input.lastKeyAt = at;
    const bias = keyBiasOf(label);

    if (!hooks.keyboardShown()) {
      // The keyboard is away: the pet listens and nods instead of typing.
      if (sfx.isEnabled() && !view.prefs.privacy) sfx.playKey(label);
      if (hooks.peekingHidden() && startPeekListening(peek)) doc.body.classList.add('peek-listening');
      nodToKey(anim, at, bias, random);
      dropPressedLater(label);
      return;
    }

    const live = getLive();
    const result = live ? live.press(label) : null;
    if (result && result.strike) {
      if (takePuffTurn(anim, at, PUFF_THROTTLE_MS)) loop.spawnPuffs(2);
      dropPressedLater(label);
      return;
    }
    if (result) input.liveHeld.add(label);
    if (sfx.isEnabled() && !view.prefs.privacy) sfx.playKey(label);
    if (result && result.side && !view.prefs.privacy) scheduleKeyBadge(result.side, label, result.delay, result.point);

    grooveToKey(anim, at, bias, random);
    dropPressedLater(label);
  }

  /** @param {unknown} rawLabel */
  function releaseKey(rawLabel) {
    const label = typeof rawLabel === 'string' ? rawLabel : '';
    if (!label) return;
    input.pressed.delete(label);
    input.liveHeld.delete(label);
    getLive()?.release(label);
  }

  function releaseAllLiveKeys() {
    const live = getLive();
    for (const label of new Set([...input.pressed, ...input.liveHeld])) live?.release(label);
    input.pressed.clear();
    input.liveHeld.clear();
    hideKeyBadge();
  }

  // --- global buttons and pointer --------------------------------------------------------------

  /** @param {any} event a PetInputEvent */
  function onPetInput(event) {
    if (!event || typeof event !== 'object') return;
    const at = now();
    if (event.kind === 'keydown') pressKey(event.label);
    else if (event.kind === 'keyup') releaseKey(event.label);
    else if (event.kind === 'mousedown') {
      if (press.pressing() || view.menu.open || at - (input.localPressAt ?? NEVER) < STAGE_PRESS_SHADOW_MS) return;
      if (event.button === 'right') input.mouseRight = true;
      else input.mouseLeft = true;
      input.lastInput = input.lastMouseMove = at;
      if (!view.ai.passwordShield) {
        hooks.onUserClick();
        hooks.onActivity('click');
      }
      loop.wakeFrame();
    } else if (event.kind === 'mouseup') {
      if (event.button === 'right') input.mouseRight = false;
      else {
        if (press.pressing() || press.dragging()) press.endPress();
        input.mouseLeft = false;
      }
      loop.wakeFrame();
    }
  }

  /** @param {any} p a PetPointerEvent in screen pixels */
  function onPetPointer(p) {
    if (!p || typeof p.x !== 'number' || typeof p.y !== 'number') return;
    const at = now();
    if (press.dragTo(p)) return;
    const dragging = press.dragging();
    if (view.stage.winPos && !dragging) {
      input.ptrLocal = { x: p.x - view.stage.winPos.x, y: p.y - view.stage.winPos.y };
      input.ptrAt = at;
    }
    if (press.pressing() || dragging || view.menu.open) return;
    input.lastMouseMove = at;
    hooks.onActivity('pointer');
    const area = view.stage.mon;
    if (area && area.w > 0 && area.h > 0) {
      const nx = (p.x - area.x) / area.w;
      const ny = (p.y - area.y) / area.h;
      input.screenPtr = { x: Math.max(-1, Math.min(1, 2 * nx - 1)), y: Math.max(-1, Math.min(1, 2 * ny - 1)) };
      input.screenPtrAt = at;
    }
    loop.wakeFrame();
  }

  // --- press, pat, poke, drag on the stage -----------------------------------------------------

  /** @param {number} side @param {number} combo @param {{byAgent?: boolean}} [options] */
  function petHead(side, combo, { byAgent = false } = {}) {
    const at = now();
    input.petSide = side || -1;
    input.petUntil = at + PAT_POSE_MS;
    input.lastInput = at;
    // An agent's pat is a reaction of the pet, not the user's hand.
    if (!byAgent) {
      sessionPets++;
      hooks.onUserPat();
    }
    if (sfx.isEnabled() && !view.ai.passwordShield && !view.prefs.privacy) sfx.playPet();
    loop.spawnHearts(3);
    if (combo >= 3 && !byAgent) hooks.headPatMessage(combo);
    loop.wakeFrame();
  }

  const press = createStagePress({
    input, view: { stage: view.stage, peek, menu: view.menu, ai: view.ai }, win, doc, shell, invoke, getLive, loop, stage,
    hooks, petHead, now,
  });

  if (!shell) {
    // Browser preview: the page's own keys stand in for the global ones.
    win.addEventListener('keydown', (e) => pressKey(codeToLabel(e.code)));
    win.addEventListener('keyup', (e) => releaseKey(codeToLabel(e.code)));
  }

  return {
    pressKey, releaseKey, releaseAllLiveKeys, hideKeyBadge, updateKeyBadge, onPetInput, onPetPointer, petHead,
    isPressing: () => press.pressing() || press.dragging(),
    isDragging: () => press.dragging(),
    keyBadgeVisible: keyBadge.visible,
    sessionPets: () => sessionPets,
    pressCount: () => pressCount,
  };
}

/** @typedef {ReturnType<typeof createPetReactions>} PetReactions */
