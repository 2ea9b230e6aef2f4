// @ts-check
// The one loop that moves the pet page. Its cadence is 60, 30 or 15 frames a second (10, 3, 1 in
// the low tier) as the page is busy, idle or asleep, an upper bound only: a frame whose pet
// picture did not change is not drawn (the engine's draw gate decides), the overlay canvas is
// redrawn only when what it shows changed and the HUD is laid out only when the pet moved or
// something woke the loop. It waits on a timer between idle frames rather than on every display
// refresh, is woken at once by anything that may change what shows, stops while the page is
// hidden or docked out of sight with nothing going on, and lets the governor drop the page to the
// low tier when drawn frames take too long.
import {
  isFrameActive, frameInterval, frameDt, stepSleep, stepBlink, stepGroove, stepParticles, buildFrameState,
  isKeyboardVisible, isPeekingHidden, strikeBegins, DEFAULT_SLEEP_LIMIT_SEC,
} from './frame-rules.js';
import { createPerfGovernor, detectBasePerfTier } from './perf-governor.js';
import {
  spawnHearts as addHearts, spawnStars as addStars, spawnPuffs as addPuffs, drawHearts, drawStars, drawPuffs,
  drawAngerMark, drawWaitingMark, drawShieldMark, drawEdgeShadow, drawDebugText,
} from './hud/overlay-fx.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('../shared/types.js').MoodState} MoodState */
/** @typedef {import('../shared/types.js').PerfTier} PerfTier */
/** @typedef {import('../shared/types.js').Point} Point */
/** @typedef {import('./stage/stage.js').Stage} Stage */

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
 *   petShown?(): void,
 * }} LoopHooks
 */

/**
 * `anim` is the loop's own part of the page's record; `view` holds the parts it reads.
 * @param {{anim: S['anim'], view: {input: Readonly<S['input']>, stage: Readonly<S['stage']>, peek: Readonly<S['peek']>,
 *   prefs: Readonly<S['prefs']>, menu: Readonly<S['menu']>, ai: Readonly<S['ai']>, agents: Readonly<S['agents']>},
 *   win: Window & {__DBG?: boolean, __DIDI_MOOD_DEBUG?: string, __MIZZLET_PERF?: () => unknown},
 *   doc: Document, stage: Stage, ctx: CanvasRenderingContext2D, canvas: HTMLCanvasElement,
 *   getLive: () => LivePet | null, forcedPerf: PerfTier | null, hooks: LoopHooks,
 *   random?: () => number}} deps
 */
export function createFrameLoop({ anim, view, win, doc, stage, ctx, canvas, getLive, forcedPerf, hooks, random = Math.random }) {
  const now = () => win.performance.now();
  // What the frame rules read, in one record of the same parts.
  const parts = { anim, ...view };
  const nav = /** @type {{hardwareConcurrency?: number, deviceMemory?: number}} */ (win.navigator);
  const governor = createPerfGovernor({ forced: forcedPerf, baseTier: detectBasePerfTier(forcedPerf, nav), now: now() });
  let last = now();
  /** @type {number | null} */
  let frameRaf = null;
  /** The wait before the next frame's animation frame is asked for, while the page is idle. @type {ReturnType<typeof setTimeout> | null} */
  let frameTimer = null;
  /** Something woke the loop since the last frame: the HUD is laid out even if the pet did not move. */
  let wokenSinceFrame = false;
  /** Frames the loop ran, and of them those that drew anything (pet, overlay or HUD). */
  const counts = { frames: 0, drawn: 0, petDrawn: 0, overlayDrawn: 0 };
  /** What the overlay showed when last drawn without particles or marks: the docked edge's shadow. */
  let overlayKey = NaN;
  // The canvas size and the live pet's hit-region version the loop last acted on.
  /** @type {number | undefined} */ let lastW;
  /** @type {number | undefined} */ let lastH;
  /** @type {number | undefined} */ let liveHitVersion;
  let stageHad2d = false;

  /** The live pet's head point in stage units, or null. */
  const headInStage = () => {
    const live = getLive();
    const p = live?.headPoint();
    return p ? { x: p.x / view.stage.uiScale, y: p.y / view.stage.uiScale } : null;
  };

  /**
   * Something may have changed: the next frame comes at the next animation frame, not after an
   * idle wait, yet never sooner after the last one than the busy cadence allows; it draws what
   * changed (the HUD is laid out whatever the pet does). Callers may say a change is sure
   * (`_sure`); every wake-up is taken at once alike, since an unchanged frame draws nothing.
   * @param {boolean} [_sure]
   */
  function wakeFrame(_sure = false) {
    if (doc.hidden) return;
    wokenSinceFrame = true;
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

  /**
   * Whether the page is busy: the user, the AI tools, an overlay or anything else than the pet's
   * own motion. With `withPet` the pet moving on its own counts too.
   * @param {number} at @param {AiPerf} ai @param {boolean} [withPet]
   */
  function isActive(at, ai, withPet = true) {
    const live = getLive();
    return isFrameActive(parts, at, {
      ai,
      peekHover: isPeekingHidden(parts) && view.peek.hover,
      pressing: hooks.isPressing(),
      menuOpen: view.menu.open,
      liveStrike: (live?.moodState?.() ?? CALM).strike,
      liveAnimating: withPet && Boolean(live?.isAnimating()),
      barAnimating: hooks.isAiBarAnimating(at),
    });
  }

  /** @param {number} [timestamp] the animation frame's time */
  function frame(timestamp) {
    frameRaf = null;
    const frameNow = Math.max(last, typeof timestamp === 'number' ? timestamp : now());
    let interval = 0;
    let rest = false;
    try {
      const ai = hooks.getAiPerf(frameNow);
      const active = isActive(frameNow, ai, false);
      const moving = !active && Boolean(getLive()?.isAnimating());
      interval = frameInterval(governor.state.tier, active, anim.sleep, isPeekingHidden(parts) && !view.peek.hover, moving);
      // A wake-up draws at once, yet never faster than the busy cadence.
      if (wokenSinceFrame) interval = Math.min(interval, frameInterval(governor.state.tier, true, 0));
      if (frameNow - last < interval - 4) return;
      counts.frames++;
      const workStart = now();
      const dt = frameDt(frameNow, last);
      last = frameNow;
      anim.t += dt;

      const { w, h } = stage.viewport();
      if (w !== lastW || h !== lastH) {
        lastW = w;
        lastH = h;
        stage.fit();
      }
      const limit = getLive()?.sleepIdleSec;
      stepSleep(parts, dt, frameNow, {
        limitSec: typeof limit === 'number' && Number.isFinite(limit) ? limit : DEFAULT_SLEEP_LIMIT_SEC,
        keepAwake: ai.waiting || ai.celebrating || view.ai.passwordShield || frameNow < view.agents.waveUntil,
      });
      stepBlink(parts, dt, random);
      stepGroove(parts, dt, frameNow, { keyboardVisible: isKeyboardVisible(parts) });
      hooks.stepPeek(frameNow);
      stepParticles(parts, dt);
      if (!doc.hidden) {
        const drew = render(ai, frameNow, false);
        // Only drawn frames tell the governor what drawing costs.
        if (drew) updatePerfGovernor(workStart, now() - workStart, active || moving);
      }
      // Docked out of sight with nothing going on: no frame until something wakes the loop.
      rest = !active && !moving && isPeekingHidden(parts) && !view.peek.hover;
    } finally {
      // Whatever a frame did, the next one is asked for while visible, unless it rests docked.
      if (!rest) scheduleFrame(Math.max(0, last + interval - now()));
    }
  }

  /**
   * Draws one frame without advancing anything; called from outside (the canvas is about to be
   * read, or its buffer was emptied) the pet is drawn even when its picture did not change.
   * @param {AiPerf} [aiIn] @param {number} [at] @param {boolean} [redraw]
   * @returns {boolean} whether anything was drawn
   */
  function render(aiIn, at = now(), redraw = true) {
    const woken = wokenSinceFrame;
    wokenSinceFrame = false;
    let ai = aiIn ?? hooks.getAiPerf(at);
    if (at < view.agents.waveUntil) ai = { ...ai, waiting: true };
    const moodDebug = at < view.agents.grumpyUntil ? 'grumpy' : (win.__DIDI_MOOD_DEBUG || null);
    const live = getLive();
    const pet3d = doc.getElementById('stage3d');
    if (!live) {
      hooks.updateKeyBadge(at);
      if (pet3d) pet3d.hidden = true;
      const cleared = stageHad2d;
      if (stageHad2d) clearOverlay();
      return countDrawn(false, cleared, false);
    }
    if (pet3d) pet3d.hidden = false;
    const fs = buildFrameState(parts, at, { ai, moodDebug });
    if (redraw) fs.redraw = true;
    const petDrew = live.frame(fs) !== false;
    const version = live.hitVersion ?? 0;
    if (version !== liveHitVersion) {
      liveHitVersion = version;
      hooks.syncHitShape();
    }
    hooks.updateKeyBadge(at);
    // The HUD follows the head: laid out when the pet moved or something may have changed it.
    const hudLaid = petDrew || woken || redraw;
    if (hudLaid) hooks.layoutHud();

    const mood = live.moodState?.() ?? CALM;
    if (strikeBegins(parts, mood.strike)) {
      anim.lastPuffAt = at;
      hooks.recordStrike();
      if (view.prefs.sfxEnabled && !view.ai.passwordShield) hooks.playGrumpy();
      spawnPuffs(3);
    }

    const anger = mood.grumpy > 0.55 || mood.strike > 0.05;
    const shield = view.ai.passwordShield;
    const waiting = ai.waiting && !anger && !shield;
    const edge = isPeekingHidden(parts);
    const particles = anim.hearts.length + anim.stars.length + anim.puffs.length > 0;
    if (stage.failureShown()) return countDrawn(petDrew, false, hudLaid);  // the error screen stays readable
    const marks = particles || anger || shield || waiting || Boolean(win.__DBG);
    // Without particles or marks only the docked edge's shadow shows: redrawn when it changes.
    const key = marks || !edge ? NaN
      : (view.peek.side === 'left' ? 1 : 2) + (view.peek.hover ? 4 : 0) + Math.round(anim.rhythmBeat * 100) * 8;
    if (!marks && edge && key === overlayKey && stageHad2d && !redraw) return countDrawn(petDrew, false, hudLaid);
    overlayKey = key;
    if (marks || edge) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      stage.applyTransform();
      const head = headInStage();
      if (edge && view.peek.side) drawEdgeShadow(ctx, view.peek.side, view.peek.hover, anim.rhythmBeat);
      drawHearts(ctx, anim.hearts);
      drawStars(ctx, anim.stars);
      drawPuffs(ctx, anim.puffs);
      if (anger) drawAngerMark(ctx, mood, head, live.id, anim.t);
      if (shield) drawShieldMark(ctx, head, live.id, anim.t);
      if (waiting) drawWaitingMark(ctx, head, live.id, anim.t);
      if (win.__DBG) {
        const m = ctx.getTransform();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        const { w, h } = stage.viewport();
        drawDebugText(ctx, w, h, m);
        stage.applyTransform();
      }
      if (!stageHad2d) stage.setInked(true);
      stageHad2d = true;
      return countDrawn(petDrew, true, hudLaid);
    }
    const cleared = stageHad2d;
    if (stageHad2d) clearOverlay();
    return countDrawn(petDrew, cleared, hudLaid);
  }

  /** Counts what one frame drew. @param {boolean} pet @param {boolean} overlay @param {boolean} hud */
  function countDrawn(pet, overlay, hud) {
    if (pet && counts.petDrawn++ === 0) hooks.petShown?.();
    if (overlay) counts.overlayDrawn++;
    const any = pet || overlay || hud;
    if (any) counts.drawn++;
    return any;
  }

  function clearOverlay() {
    if (stage.failureShown()) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    stage.applyTransform();
    stageHad2d = false;
    stage.setInked(false);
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
  const spawnHearts = (n) => addHearts(parts, n, headInStage(), random);
  /** @param {number} x @param {number} y viewport pixels @param {number} n */
  const spawnStars = (x, y, n) => addStars(parts, (x - (view.stage.offX ?? 0)) / view.stage.uiScale, (y - (view.stage.offY ?? 0)) / view.stage.uiScale, n, random);
  /** @param {number} [n] */
  const spawnPuffs = (n = 2) => addPuffs(parts, n, headInStage(), random);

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
    // Counted since the page started; a reader takes two samples for a rate.
    frames: { ...counts, at: Math.round(now()) },
  });

  applyPerfTier(governor.state.baseTier);

  return {
    wakeFrame, render, applyPerfTier, restartGovernor, spawnHearts, spawnStars, spawnPuffs, isActive,
    /** What the loop ran and drew so far. */
    counts: () => ({ ...counts }),
  };
}

/** @typedef {ReturnType<typeof createFrameLoop>} FrameLoop */
