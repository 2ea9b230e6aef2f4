// @ts-check
// The pet page's stage: fitting the two canvases to the window, the window's scale and place on
// the desktop, and the error screen. The geometry rules live in hud-layout.js and
// stage-geometry.js; this module applies them to the document and the shell.
import { computeStageLayout, clampScale, BASE_W, BASE_H } from './hud-layout.js';
import {
  feetAnchoredPosition, nextScaleStep, overlayPixelRatio, recenterPosition, recommendedScale, workAreaOf,
} from './stage-geometry.js';
import { KEYS } from '../page-state.js';
import { leavePeek } from './peek-mode.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PageInterface} PageInterface */
/** @typedef {import('./stage-geometry.js').Area} Area */
/** @typedef {import('../../shared/page-env.js').Prefs} Prefs */
/** @typedef {import('../../shared/types.js').StageState} StageState */

// --- what other concerns may do to the stage state ------------------------------------------

/** The monitor's work area the window is on. @param {StageState} stage @param {Area} area */
export function setMonitor(stage, area) {
  stage.mon = area;
}

/** The window scale to reach (the stored or the monitor's recommended one at start). @param {StageState} stage @param {number} scale */
export function setScaleTarget(stage, scale) {
  stage.uiScaleTarget = scale;
}

/**
 * `stage` is the stage's own part of the page's record; `peek` changes only through the peek's
 * own function.
 * @typedef {{
 *   stage: S['stage'], peek: S['peek'], win: Window, doc: Document,
 *   canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D,
 *   shell: PageInterface | null, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   prefs: Prefs, getLive: () => LivePet | null,
 *   hooks: {layoutHud(): void, updateMenuState(): void, updatePeekClasses(): void, syncHitShape(): void,
 *     reopenPreviewMenu(): void},
 * }} StageDeps
 */

/** @param {StageDeps} deps */
export function createStage({ stage, peek, win, doc, canvas, ctx, shell, invoke, prefs, getLive, hooks }) {
  /** @type {{message: string, stack: string[]} | null} */
  let failure = null;

  const viewport = () => ({
    w: win.innerWidth || doc.documentElement.clientWidth || BASE_W,
    h: win.innerHeight || doc.documentElement.clientHeight || BASE_H,
  });
  /** @param {number} w */
  const pixelRatio = (w) => overlayPixelRatio(win.devicePixelRatio, doc.documentElement.dataset.perf === 'low', w);

  function applyStage3dRect() {
    const el = doc.getElementById('stage3d');
    if (!el) return;
    const w = stage.stageW ?? Math.round(BASE_W * stage.uiScale);
    const h = stage.stageH ?? Math.round(BASE_H * stage.uiScale);
    el.style.left = `${stage.offX ?? 0}px`;
    el.style.top = `${stage.offY ?? 0}px`;
    el.style.width = `${w}px`;
    el.style.height = `${h}px`;
  }

  /** @param {number} ratio */
  const setStageTransform = (ratio) =>
    ctx.setTransform(ratio * stage.uiScale, 0, 0, ratio * stage.uiScale, ratio * (stage.offX ?? 0), ratio * (stage.offY ?? 0));

  /** The overlay draws in stage units from here on. */
  function applyTransform() {
    setStageTransform(pixelRatio(viewport().w));
  }

  function fit() {
    const { w, h } = viewport();
    const ratio = pixelRatio(w);
    const bw = Math.round(w * ratio);
    const bh = Math.round(h * ratio);
    // Assigning a size clears the canvas, even the same size: only on a real change.
    if (canvas.width !== bw) canvas.width = bw;
    if (canvas.height !== bh) canvas.height = bh;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    const layout = computeStageLayout(w, h);
    stage.uiScale = layout.scale;
    stage.offX = Math.round(layout.offX);
    stage.offY = Math.round(layout.offY);
    stage.stageW = Math.round(layout.stageW);
    stage.stageH = Math.round(layout.stageH);
    doc.body.classList.toggle('compact-hud', w <= 300);
    doc.body.classList.toggle('mini-hud', w <= 236);
    applyStage3dRect();
    setStageTransform(ratio);
    getLive()?.resize();
    hooks.layoutHud();
    if (failure) paintFailure();
  }

  /** @returns {Promise<Area | null>} the work area in logical pixels, null without one */
  async function getMonitorArea() {
    if (!shell?.monitors) return null;
    try {
      const monitor = (await shell.monitors.current()) ?? (await shell.monitors.primary());
      return workAreaOf(monitor);
    } catch {
      return null;
    }
  }

  async function refreshWinPos() {
    if (!shell?.window) return;
    try {
      const [pos, factor] = await Promise.all([shell.window.outerPosition(), shell.window.scaleFactor()]);
      stage.winScale = Number(factor) || 1;
      stage.winPos = { x: pos.x / stage.winScale, y: pos.y / stage.winScale };
    } catch { /* keep what we had */ }
  }

  /** From now on `winPos` follows the window's moves (reported in physical pixels). */
  async function followWindowMoves() {
    if (!shell?.window) return;
    try {
      await shell.window.onMoved((pos) => {
        const f = stage.winScale || 1;
        stage.winPos = { x: pos.x / f, y: pos.y / f };
      });
    } catch { /* no notifications: positions are re-read where they matter */ }
  }

  /**
   * Resizes the window to scale `v`, keeping the pet's feet where they were.
   * @param {number} v @param {{persist?: boolean}} [options] @returns {Promise<boolean>} applied
   */
  async function applyScale(v, { persist = true } = {}) {
    const next = clampScale(v);
    const prev = stage.uiScaleTarget ?? 1;
    if (Math.abs(next - prev) < 0.005) {
      if (persist) prefs.set(KEYS.scale[0], String(next));
      return true;
    }
    stage.uiScaleTarget = next;
    try {
      await invoke('resize_window', { scale: next });
    } catch (e) {
      console.warn('resize_window failed', e);
      stage.uiScaleTarget = prev;
      return false;
    }
    if (stage.winPos) {
      await invoke('move_window', feetAnchoredPosition(stage.winPos, prev, next)).catch(() => {});
    }
    if (persist) prefs.set(KEYS.scale[0], String(next));
    fit();
    await refreshWinPos();
    hooks.updateMenuState();
    return true;
  }

  /** @param {number} dir */
  async function stepScale(dir) {
    const next = nextScaleStep(stage.uiScaleTarget, dir);
    if (next !== null) await applyScale(next);
  }

  async function recenter() {
    if (peek.side) {
      leavePeek(peek);
      hooks.updatePeekClasses();
      hooks.syncHitShape();
    }
    if (!shell?.window) return;
    const area = await getMonitorArea();
    if (!area) return;
    try {
      await shell.window.setPosition(recenterPosition(area, stage.uiScaleTarget));
    } catch (e) {
      console.warn('window placement failed', e);
      return;
    }
    await refreshWinPos();
    invoke('sync_geometry').catch(() => {});
  }

  /** Forget the chosen size: from now on every start takes the monitor's recommendation. */
  async function resetScaleToRecommended() {
    for (const key of KEYS.scale) prefs.remove(key);
    const area = (await getMonitorArea()) ?? stage.mon;
    await applyScale(recommendedScale(area?.w, area?.h), { persist: false });
    await recenter();
    hooks.updateMenuState();
    hooks.reopenPreviewMenu();
  }

  function paintFailure() {
    if (!failure) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = '#c0392b';
    ctx.font = '14px monospace';
    [`ERROR: ${failure.message}`, ...failure.stack].forEach((line, i) => ctx.fillText(line, 16, 30 + 18 * i));
  }

  /** The error screen: what went wrong, on white, until a pet mounts again. @param {unknown} error */
  function showFailure(error) {
    const e = /** @type {{message?: unknown, stack?: unknown}} */ (error ?? {});
    const message = typeof e.message === 'string' ? e.message : String(error);
    const stack = typeof e.stack === 'string' ? e.stack.split('\n').filter((l) => l.trim()).slice(0, 6) : [];
    failure = { message, stack };
    doc.body.classList.add('has-failure');
    paintFailure();
  }

  function clearFailure() {
    if (!failure) return;
    failure = null;
    doc.body.classList.remove('has-failure');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    applyTransform();
  }

  /**
   * Whether the overlay holds anything. An empty one is made fully transparent: it still takes
   * every press, but the compositor leaves it out of each frame instead of blending a window's
   * worth of clear pixels over the pet (a tenth of a frame's cost where the processor draws).
   * @param {boolean} inked
   */
  function setInked(inked) {
    canvas.classList.toggle('is-blank', !inked);
  }

  return {
    fit, applyStage3dRect, applyTransform, getMonitorArea, refreshWinPos, followWindowMoves, applyScale,
    stepScale, recenter, resetScaleToRecommended, showFailure, clearFailure, setInked,
    failureShown: () => failure !== null,
    viewport,
  };
}

/** @typedef {ReturnType<typeof createStage>} Stage */
