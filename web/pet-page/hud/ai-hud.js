// @ts-check
// Above the pet's head: the AI status bar (ai-bar.js), the speech bubble (pet-bubble.js) and the
// privacy shield that hides them, placed together clear of the pet. Statuses come from the
// monitor, agents and the OBS stream; the `ai` part of the page's record keeps them by the rules
// of ai-statuses.js. A new finish makes the pet celebrate, a new wait makes it look up. The HUD
// changes only the `ai` part; the other parts it reads come in as read-only views.
import { computeAiPerf } from './ai-status-rules.js';
import { computeBubbleHorizontalLayout, computeHudVerticalLayout, computePetSafeTopY } from '../stage/hud-layout.js';
import { skinIdAt } from '../page-state.js';
import {
  animateBarUntil, celebrateAi, dismissAiTool, idleRawStatuses, setAgentEntry, setShield, takeAiStatuses,
} from './ai-statuses.js';
import { createAiBar } from './ai-bar.js';
import { createPetBubble } from './pet-bubble.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').AiState} AiState */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('./ai-status-rules.js').AiToolStatus} AiToolStatus */
/** @typedef {import('./ai-status-rules.js').StatusKey} StatusKey */
/** @typedef {import('../sfx.js').SfxEngine} SfxEngine */
/** @typedef {import('./pet-bubble.js').BubbleOptions} BubbleOptions */
/**
 * The page's parts the HUD reads and never changes.
 * @typedef {{prefs: Readonly<S['prefs']>, stage: Readonly<S['stage']>, input: Readonly<S['input']>,
 *   anim: Readonly<S['anim']>, pet: Readonly<S['pet']>, workshop: Readonly<S['workshop']>}} HudView
 * @typedef {{
 *   syncHitShape(): void, updateMenuState(): void, renderAiMenuList(): void, releaseAllLiveKeys(): void,
 *   hideKeyBadge(): void, popPeek(ms: number): void, isBusy(): boolean, isHeld(): boolean,
 *   onAiDone(toolName: string): void,
 *   onAiCelebrate(info: {toolName: string, recentOutput: number, hasExternalMessage: boolean}): void,
 *   acknowledgeBreak?: () => void,
 * }} HudHooks
 */

/**
 * @param {{ai: AiState, view: HudView, win: Window, doc: Document, shell: boolean,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   getLive: () => LivePet | null, loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void,
 *   spawnStars(x: number, y: number, n: number): void}, sfx: SfxEngine, hooks: HudHooks}} deps
 */
export function createAiHud({ ai, view, win, doc, shell, invoke, getLive, loop, sfx, hooks }) {
  const now = () => win.performance.now();
  const bar = /** @type {HTMLElement} */ (doc.getElementById('ai-bar'));
  const bubble = /** @type {HTMLElement} */ (doc.getElementById('pet-bubble'));
  /** @type {Map<string, StatusKey>} */
  const keys = new Map();
  // The first list (start-up fetch, or the first after the monitor comes back) only teaches the states.
  let baseline = true;
  /** @type {number | null} */
  let lastBarTop = null;
  /** @type {number | null} */
  let lastBubbleTop = null;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let hitTimer;

  const quietly = (/** @type {string} */ cmd, /** @type {Record<string, unknown>} */ args) => {
    if (shell) invoke(cmd, args).catch(() => {});
  };
  const statuses = () => /** @type {AiToolStatus[]} */ (ai.statuses);
  const viewport = () => ({ w: win.innerWidth || 560, h: win.innerHeight || 636 });
  const wakeFrame = () => loop.wakeFrame();
  const aiBar = createAiBar({
    doc, win, bar, prefs: view.prefs, statuses, now, onDismiss: triggerLocalDismiss, onFocus: (id) => quietly('focus_ai_tool', { id }),
    onAnimate: (until) => animateBarUntil(ai, until), layoutTopHud, syncHitShape: () => hooks.syncHitShape(), wakeFrame,
  });
  const { renderAiBar } = aiBar;
  const petBubble = createPetBubble({
    doc, win, bubble, prefs: view.prefs, ai, now, layoutTopHud, syncHitShape: () => hooks.syncHitShape(), wakeFrame,
    acknowledgeBreak: hooks.acknowledgeBreak && (() => hooks.acknowledgeBreak?.()),
  });
  const { showPetBubble, hidePetBubble, isPetBubbleVisible } = petBubble;

  /** The head point in the viewport, for stars and the HUD's safe line. */
  function headPoint() {
    const p = getLive()?.headPoint();
    if (p) return { x: (view.stage.offX ?? 0) + p.x, y: (view.stage.offY ?? 0) + p.y };
    return null;
  }

  /** @param {number} [n] */
  function spawnAiHeadStars(n = 6) {
    const h = headPoint();
    if (h) loop.spawnStars(h.x, h.y - 6, n);
    else loop.spawnStars((view.stage.offX ?? 0) + 250 * view.stage.uiScale, (view.stage.offY ?? 0) + 104 * view.stage.uiScale, n);
  }

  // --- statuses ------------------------------------------------------------------------------

  /** A celebration of `ms` from `at` (an agent's, shown like a finished tool's). @param {number} at @param {number} ms */
  const celebrate = (at, ms) => celebrateAi(ai, at, ms);

  /** An agent's own progress entry under `id`; null when the agent ended. @param {string} id @param {Record<string, unknown> | null} entry */
  const setAgentStatus = (id, entry) => setAgentEntry(ai, id, entry);

  /** The statuses as a whole new list: the agents' own entries go with the old one. @param {unknown} rawList */
  function resetAiStatuses(rawList) {
    ai.agentStatuses.clear();
    applyAiStatuses(rawList);
  }

  /** @param {unknown} rawList @param {{hasExternalMessage?: boolean}} [options] */
  function applyAiStatuses(rawList, { hasExternalMessage = false } = {}) {
    const at = now();
    const { doneTools, newlyWaiting } = takeAiStatuses(ai, keys, rawList,
      { enabled: view.prefs.aiEnabled, disabledTools: view.prefs.aiDisabledTools, baseline, at });
    baseline = false;
    // With the monitor off nothing celebrates or looks up.
    if (view.prefs.aiEnabled && doneTools.length > 0) {
      // Each finished round counts, even two in one update; the celebration is one.
      for (const t of doneTools) hooks.onAiDone(t.name || t.id || 'AI');
      if (sfx.isEnabled() && !ai.passwordShield) sfx.playAiDone();
      hooks.popPeek(3200);
      if (view.anim.hearts.length < 10) loop.spawnHearts(3);
      spawnAiHeadStars(8);
      const first = doneTools[0];
      hooks.onAiCelebrate({
        toolName: first.name || first.id || 'AI',
        recentOutput: Number(first.throughput?.recent_output) || 0,
        hasExternalMessage: hasExternalMessage || at - petBubble.lastExternalAt() < 10000,
      });
      loop.wakeFrame(true);
    } else if (view.prefs.aiEnabled && newlyWaiting) {
      if (sfx.isEnabled() && !ai.passwordShield) sfx.playAiWait();
      hooks.popPeek(3200);
      spawnAiHeadStars(4);
      loop.wakeFrame(true);
    }
    renderAiBar();
    hooks.renderAiMenuList();
    hooks.syncHitShape();
    hooks.updateMenuState();
  }

  /** @param {boolean} on */
  function onMonitorSwitched(on) {
    if (on) {
      baseline = true;
      return;
    }
    applyAiStatuses(idleRawStatuses(ai));
  }

  /** @param {number} at @returns {AiPerf} */
  function getAiPerf(at) {
    const live = getLive();
    return computeAiPerf({
      enabled: view.prefs.aiEnabled, statuses: statuses(), now: at, celebrateAt: ai.celebrateAt, celebrateUntil: ai.celebrateUntil,
      strike: live?.moodState?.().strike ?? 0,
      typing: at - view.input.lastKeyAt < 2200,
      mousing: at - view.input.lastMouseMove < 2200 || view.input.mouseLeft || view.input.mouseRight,
      busy: hooks.isBusy() || at < (view.input.petUntil ?? 0) || Boolean(view.input.grabbed),
      held: hooks.isHeld() || Boolean(view.input.grabbed),
    });
  }

  /** @param {string} id */
  function triggerLocalDismiss(id) {
    aiBar.leave(id);
    dismissAiTool(ai, keys, id);
    hooks.renderAiMenuList();
    loop.wakeFrame();
    quietly('dismiss_ai_tool', { id });
  }

  // --- placement -------------------------------------------------------------------------------

  function getActiveSkinId() {
    return view.pet.activeCustomPet ? 'custom' : skinIdAt(view.pet.skinIndex);
  }

  /** @param {boolean} forceSyncHit */
  function layoutTopHud(forceSyncHit) {
    const bubbleOn = !bubble.hidden;
    const barOn = !bar.hidden && aiBar.count() > 0;
    if (!bubbleOn && !barOn) {
      bar.classList.remove('is-yielded', 'suppressed');
      lastBarTop = null;
      lastBubbleTop = null;
      return;
    }
    const vp = viewport();
    const head = headPoint() ?? { x: (view.stage.offX ?? 0) + 250 * view.stage.uiScale, y: (view.stage.offY ?? 0) + 102 * view.stage.uiScale };
    const safe = computePetSafeTopY({
      skinId: getActiveSkinId(), accessory: view.workshop.customTheme?.accessory ?? 'none',
      customHeadwear: view.pet.activeCustomPet?.parts?.accessory ?? 'none',
      stageOffY: view.stage.offY ?? 0, stageH: view.stage.stageH, stageScale: view.stage.uiScale, headPointY: head.y,
    });
    if (bubbleOn) {
      bubble.style.maxHeight = '';
      bubble.classList.remove('is-tight');
    }
    const barH = bar.offsetHeight || 26;
    let bubbleH = bubble.offsetHeight || 36;
    const input = { viewportH: vp.h, safePetTopY: safe, bubbleVisible: bubbleOn, bubbleH, aiBarVisible: barOn, aiBarH: barH };
    let layout = computeHudVerticalLayout(input);
    if (bubbleOn && layout.bubbleMaxHeight !== null && layout.bubbleMaxHeight < 54) {
      bubble.classList.add('is-tight');
      bubble.style.maxHeight = `${layout.bubbleMaxHeight}px`;
      const h2 = bubble.offsetHeight || bubbleH;
      if (Math.abs(h2 - bubbleH) > 1) {
        bubbleH = h2;
        layout = computeHudVerticalLayout({ ...input, bubbleH });
      }
    }
    let moved = false;
    if (bubbleOn) {
      const hz = computeBubbleHorizontalLayout({ viewportW: vp.w, bubbleW: bubble.offsetWidth || 160, headX: head.x });
      // Moved as a layer of its own (`translate`, with `will-change` in the style), the bubble
      // is neither laid out nor painted again while the pet moves. Placed by `left`, its width
      // was bounded by the room right of the head, its text wrapped anew on every frame the head
      // swayed, and the web process kept more of each new text painted that way.
      bubble.style.translate = `${hz.left}px ${layout.bubbleTop}px`;
      bubble.style.setProperty('--pb-tail-x', `${hz.tailX}px`);
      if (lastBubbleTop === null || Math.abs(lastBubbleTop - layout.bubbleTop) > 2) moved = true;
      lastBubbleTop = layout.bubbleTop;
    }
    if (barOn) {
      const was = bar.classList.contains('is-yielded');
      bar.classList.toggle('is-yielded', layout.aiBarSuppressed);
      bar.classList.toggle('suppressed', layout.aiBarSuppressed);
      if (was !== layout.aiBarSuppressed) moved = true;
      if (lastBarTop === null || Math.abs(lastBarTop - layout.aiBarTop) >= 0.5) {
        if (lastBarTop === null || Math.abs(lastBarTop - layout.aiBarTop) > 2) moved = true;
        bar.style.top = `${layout.aiBarTop}px`;
        lastBarTop = layout.aiBarTop;
      }
    }
    if (forceSyncHit || moved) scheduleHudHitSync();
  }

  /** @param {number} [delay] */
  function scheduleHudHitSync(delay = 240) {
    if (!shell) return;
    clearTimeout(hitTimer);
    hitTimer = setTimeout(hooks.syncHitShape, delay);
  }

  // --- the shield ------------------------------------------------------------------------------

  /** @param {boolean} active */
  function setPasswordShield(active) {
    if (setShield(ai, active)) {
      hooks.releaseAllLiveKeys();
      hooks.hideKeyBadge();
      hidePetBubble();
    }
    loop.wakeFrame();
  }

  return {
    applyAiStatuses, resetAiStatuses, setAgentStatus, celebrate, onMonitorSwitched, getAiPerf, renderAiBar, triggerLocalDismiss, spawnAiHeadStars,
    showPetBubble, hidePetBubble, isPetBubbleVisible, layoutTopHud, positionPetBubble: () => layoutTopHud(false),
    scheduleHudHitSync, setPasswordShield, getActiveSkinId,
    bubbleKind: petBubble.bubbleKind,
    rateCount: aiBar.rateCount,
  };
}

/** @typedef {ReturnType<typeof createAiHud>} AiHud */
