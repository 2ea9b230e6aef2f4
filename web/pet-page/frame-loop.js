// @ts-check
// The one loop that moves the pet page. It renders at 60, 30 or 15 frames a second (40, 3, 1 in
// the low tier) as the page is busy, idle or asleep (or docked out of sight), waits on a timer
// between idle frames rather than on every display refresh, is woken at once by anything that
// may change what shows, stops while the page is hidden, touches the overlay canvas only when
// there is something to draw, and lets the governor drop the page to the low tier when frames
// take too long.
import {
  isFrameActive, frameInterval, frameDt, stepSleep, stepBlink, stepGroove, stepParticles, buildFrameState,
  isKeyboardVisible, isPeekingHidden, strikeBegins, DEFAULT_SLEEP_LIMIT_SEC,
} from './frame-rules.js';
import { createPerfGovernor, detectBasePerfTier } from './perf-governor.js';
import {
  spawnHearts as addHearts, spawnStars as addStars, spawnPuffs as addPuffs, drawHearts, drawStars, drawPuffs,
  drawAngerMark, drawWaitingMark, drawShieldMark, drawEdgeShadow, drawDebugText,
} from './overlay-fx.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('../shared/types.js').MoodState} MoodState */
/** @typedef {import('../shared/types.js').PerfTier} PerfTier */
/** @typedef {import('../shared/types.js').Point} Point */
/** @typedef {import('./stage.js').Stage} Stage */

/** A wait shorter than this rides the animation frames instead of a timer. */
const FRAME_SLACK_MS = 8;

/** @type {Readonly<MoodState>} */
const CALM = Object.freeze({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });

/**
 * What the loop asks of the page's other concerns; each has a quiet default until its owner
 * fills it in.
 * @typedef {{
 *   getAiPerf(now: number): AiPerf,
 *   isPressing(): boolean,
 *   isAiBarAnimating(now: number): boolean,
 *   stepPeek(now: number): void,
 *   updateKeyBadge(now: number): void,
 *   layoutHud(): void,
 *   syncHitShape(): void,
 *   recordStrike(): void,
 *   playGrumpy(): void,
 * }} LoopHooks
 */

/**
 * @param {{S: S, win: Window & {__DBG?: boolean, __DIDI_MOOD_DEBUG?: string, __MIZZLET_PERF?: () => unknown},
 *   doc: Document, stage: Stage, ctx: CanvasRenderingContext2D, canvas: HTMLCanvasElement,
 *   getLive: () => LivePet | null, forcedPerf: PerfTier | null, hooks: LoopHooks,
 *   random?: () => number}} deps
 */
export function createFrameLoop({ S, win, doc, stage, ctx, canvas, getLive, forcedPerf, hooks, random = Math.random }) {
  const now = () => win.performance.now();
  const nav = /** @type {{hardwareConcurrency?: number, deviceMemory?: number}} */ (win.navigator);
  const governor = createPerfGovernor({ forced: forcedPerf, baseTier: detectBasePerfTier(forcedPerf, nav), now: now() });
  let last = now();
  /** @type {number | null} */
  let frameRaf = null;
  /** The wait before the next frame's animation frame is asked for, while the page is idle. @type {ReturnType<typeof setTimeout> | null} */
  let frameTimer = null;
  let forceRenderNext = false;
  // The canvas size and the live pet's hit-region version the loop last acted on.
  /** @type {number | undefined} */ let lastW;
  /** @type {number | undefined} */ let lastH;
  /** @type {number | undefined} */ let liveHitVersion;
  let stageHad2d = false;

  /** The live pet's head point in stage units, or null. */
  const headInStage = () => {
    const live = getLive();
    const p = live?.headPoint();
    return p ? { x: p.x / S.stage.uiScale, y: p.y / S.stage.uiScale } : null;
  };

  /**
   * Something may have changed: the next frame comes at the next animation frame that the
   * cadence allows, not after an idle wait; forced, it is drawn even when the page is idle.
   * @param {boolean} [force]
   */
  function wakeFrame(force = false) {
    if (doc.hidden) return;
    if (force) forceRenderNext = true;
    cancelWait();
    if (frameRaf === null) frameRaf = win.requestAnimationFrame(frame);
  }

  function cancelWait() {
    if (frameTimer !== null) win.clearTimeout(frameTimer);
    frameTimer = null;
  }

  /**
   * The next frame in `delay` ms: a plain timer bridges a long wait, so an idle page is not
   * woken at every display refresh only to find nothing due.
   * @param {number} delay
   */
  function scheduleFrame(delay) {
    if (doc.hidden || frameRaf !== null || frameTimer !== null) return;
    if (delay <= FRAME_SLACK_MS) {
      frameRaf = win.requestAnimationFrame(frame);
      return;
    }
    frameTimer = win.setTimeout(() => {
      frameTimer = null;
      if (!doc.hidden && frameRaf === null) frameRaf = win.requestAnimationFrame(frame);
    }, delay - FRAME_SLACK_MS);
  }

  /** @param {number} at @param {AiPerf} ai */
  function isActive(at, ai) {
    const live = getLive();
    return isFrameActive(S, at, {
      ai,
      peekHover: isPeekingHidden(S) && S.peek.hover,
      pressing: hooks.isPressing(),
      menuOpen: S.menu.open,
      liveStrike: (live?.moodState?.() ?? CALM).strike,
      liveAnimating: Boolean(live?.isAnimating()),
      barAnimating: hooks.isAiBarAnimating(at),
    });
  }

  /** @param {number} [timestamp] the animation frame's time */
  function frame(timestamp) {
    frameRaf = null;
    const frameNow = Math.max(last, typeof timestamp === 'number' ? timestamp : now());
    let interval = 0;
    try {
      const ai = hooks.getAiPerf(frameNow);
      const active = isActive(frameNow, ai);
      interval = frameInterval(governor.state.tier, active, S.anim.sleep, isPeekingHidden(S) && !S.peek.hover);
      // A wake-up draws at once, yet never faster than the busy cadence.
      if (forceRenderNext) interval = Math.min(interval, frameInterval(governor.state.tier, true, 0));
      if (frameNow - last < interval - 4) return;
      forceRenderNext = false;
      const workStart = now();
      const dt = frameDt(frameNow, last);
      last = frameNow;
      S.anim.t += dt;

      const { w, h } = stage.viewport();
      if (w !== lastW || h !== lastH) {
        lastW = w;
        lastH = h;
        stage.fit();
      }
      const limit = getLive()?.sleepIdleSec;
      stepSleep(S, dt, frameNow, {
        limitSec: typeof limit === 'number' && Number.isFinite(limit) ? limit : DEFAULT_SLEEP_LIMIT_SEC,
        keepAwake: ai.waiting || ai.celebrating || S.ai.passwordShield || frameNow < S.agents.waveUntil,
      });
      stepBlink(S, dt, random);
      stepGroove(S, dt, frameNow, { keyboardVisible: isKeyboardVisible(S) });
      hooks.stepPeek(frameNow);
      stepParticles(S, dt);
      if (!doc.hidden) {
        render(ai, frameNow);
        const end = now();
        updatePerfGovernor(workStart, end - workStart, active);
      }
    } finally {
      // Whatever a frame did, the next one is asked for: the loop never stops while visible.
      scheduleFrame(Math.max(0, last + interval - now()));
    }
  }

  /**
   * Draws one frame without advancing anything.
   * @param {AiPerf} [aiIn] @param {number} [at]
   */
  function render(aiIn, at = now()) {
    let ai = aiIn ?? hooks.getAiPerf(at);
    if (at < S.agents.waveUntil) ai = { ...ai, waiting: true };
    const moodDebug = at < S.agents.grumpyUntil ? 'grumpy' : (win.__DIDI_MOOD_DEBUG || null);
    const live = getLive();
    const pet3d = doc.getElementById('stage3d');
    if (!live) {
      if (pet3d) pet3d.hidden = true;
      if (stageHad2d) clearOverlay();
      return;
    }
    if (pet3d) pet3d.hidden = false;
    live.frame(buildFrameState(S, at, { ai, moodDebug }));
    const version = live.hitVersion ?? 0;
    if (version !== liveHitVersion) {
      liveHitVersion = version;
      hooks.syncHitShape();
    }
    hooks.updateKeyBadge(at);
    hooks.layoutHud();

    const mood = live.moodState?.() ?? CALM;
    if (strikeBegins(S, mood.strike)) {
      S.anim.lastPuffAt = at;
      hooks.recordStrike();
      if (S.prefs.sfxEnabled && !S.ai.passwordShield) hooks.playGrumpy();
      spawnPuffs(3);
    }

    const anger = mood.grumpy > 0.55 || mood.strike > 0.05;
    const shield = S.ai.passwordShield;
    const waiting = ai.waiting && !anger && !shield;
    const edge = isPeekingHidden(S);
    const particles = S.anim.hearts.length + S.anim.stars.length + S.anim.puffs.length > 0;
    if (stage.failureShown()) return;  // the error screen stays readable
    if (particles || anger || shield || waiting || edge || win.__DBG) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      stage.applyTransform();
      const head = headInStage();
      if (edge && S.peek.side) drawEdgeShadow(ctx, S.peek.side, S.peek.hover, S.anim.rhythmBeat);
      drawHearts(ctx, S.anim.hearts);
      drawStars(ctx, S.anim.stars);
      drawPuffs(ctx, S.anim.puffs);
      if (anger) drawAngerMark(ctx, mood, head, live.id, S.anim.t);
      if (shield) drawShieldMark(ctx, head, live.id, S.anim.t);
      if (waiting) drawWaitingMark(ctx, head, live.id, S.anim.t);
      if (win.__DBG) {
        const m = ctx.getTransform();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        const { w, h } = stage.viewport();
        drawDebugText(ctx, w, h, m);
        stage.applyTransform();
      }
      stageHad2d = true;
    } else if (stageHad2d) {
      clearOverlay();
    }
  }

  function clearOverlay() {
    if (stage.failureShown()) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    stage.applyTransform();
    stageHad2d = false;
  }

  /** @param {unknown} tier */
  function applyPerfTier(tier) {
    const target = governor.targetOf(tier);
    const changed = target !== governor.state.tier;
    governor.state.tier = target;
    doc.documentElement.dataset.perf = target;
    const live = getLive();
    if (changed || (live && live.tier !== target)) live?.setQuality?.(target);
    if (changed) {
      stage.fit();
      // Resizing the WebGL buffer empties it: draw at once rather than show a blank frame.
      if (!doc.hidden && live) render(undefined, now());
    }
  }

  /** @param {number} at @param {number} workMs @param {boolean} active */
  function updatePerfGovernor(at, workMs, active) {
    const next = governor.update(at, workMs, { active, visible: !doc.hidden });
    if (next) applyPerfTier(next);
  }

  /** After every engine mount: the engine's own judgement of the machine counts from now on. */
  function restartGovernor() {
    const live = getLive();
    const base = forcedPerf ?? (live?.tier === 'low' || live?.tier === 'high' ? live.tier : detectBasePerfTier(null, nav));
    governor.restart(base, now());
    applyPerfTier(base);
  }

  /** @param {number} n */
  const spawnHearts = (n) => addHearts(S, n, headInStage(), random);
  /** @param {number} x @param {number} y viewport pixels @param {number} n */
  const spawnStars = (x, y, n) => addStars(S, (x - (S.stage.offX ?? 0)) / S.stage.uiScale, (y - (S.stage.offY ?? 0)) / S.stage.uiScale, n, random);
  /** @param {number} [n] */
  const spawnPuffs = (n = 2) => addPuffs(S, n, headInStage(), random);

  doc.addEventListener('visibilitychange', () => {
    if (doc.hidden) {
      if (frameRaf !== null) win.cancelAnimationFrame(frameRaf);
      frameRaf = null;
      cancelWait();
    } else {
      last = now();
      wakeFrame(true);
    }
  });

  win.__MIZZLET_PERF = () => ({
    tier: governor.state.tier,
    baseTier: governor.state.baseTier,
    emaMs: Number(governor.state.ema.toFixed(2)),
    live: getLive()?.stats?.() ?? null,
  });

  applyPerfTier(governor.state.baseTier);

  return { wakeFrame, render, applyPerfTier, restartGovernor, spawnHearts, spawnStars, spawnPuffs, isActive };
}

/** @typedef {ReturnType<typeof createFrameLoop>} FrameLoop */
