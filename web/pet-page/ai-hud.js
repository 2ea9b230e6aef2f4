// @ts-check
// Above the pet's head: the AI status bar (one pill per tool that works or waits for the user),
// the speech bubble, and the privacy shield that hides them. Statuses come from the monitor,
// agents and the OBS stream; a new finish makes the pet celebrate, a new wait makes it look up.
// Every outside text (tool names, details, agent messages, senders) goes in as text, never HTML.
import {
  AI_BAR_WAKE_MS, AI_PILL_ENTER_MS, AI_PILL_LEAVE_MS, BUBBLE_DEFAULT_MS, BUBBLE_FADE_MS, CELEBRATE_MS,
  attentionBadge, bubbleContent, bubbleTone, computeAiPerf, describeToolRate, diffAiStatuses, formatAiDetail,
  mergeAiStatuses,
} from './ai-status-rules.js';
import { computeAiPillLayoutMode, computeBubbleHorizontalLayout, computeHudVerticalLayout, computePetSafeTopY } from './hud-layout.js';
import { getAiToolColor } from '../shared/ai-tools.js';
import { skinIdAt } from './page-state.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('../shared/types.js').AiPerf} AiPerf */
/** @typedef {import('./ai-status-rules.js').AiToolStatus} AiToolStatus */
/** @typedef {import('./ai-status-rules.js').StatusKey} StatusKey */
/** @typedef {import('./sfx.js').SfxEngine} SfxEngine */
/**
 * @typedef {{text?: string, sender?: string | null, tone?: string, durationMs?: number, kind?: string}} BubbleOptions
 * @typedef {{
 *   syncHitShape(): void, updateMenuState(): void, renderAiMenuList(): void, releaseAllLiveKeys(): void,
 *   hideKeyBadge(): void, popPeek(ms: number): void, isBusy(): boolean, isHeld(): boolean,
 *   onAiDone(toolName: string): void,
 *   onAiCelebrate(info: {toolName: string, recentOutput: number, hasExternalMessage: boolean}): void,
 *   acknowledgeBreak?: () => void,
 * }} HudHooks
 * @typedef {{el: HTMLElement, name: HTMLElement, detail: HTMLElement, track: HTMLElement, rate: HTMLElement,
 *   rateNum: HTMLElement, rateUnit: HTMLElement, rateSig: string, badge: HTMLElement, close: HTMLElement,
 *   enterTimer: ReturnType<typeof setTimeout> | undefined, leaveTimer: ReturnType<typeof setTimeout> | undefined}} Pill
 */

const NEVER = -1e9;

/**
 * @param {{S: S, win: Window, doc: Document, shell: boolean, invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   getLive: () => LivePet | null, loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void,
 *   spawnStars(x: number, y: number, n: number): void}, sfx: SfxEngine, hooks: HudHooks}} deps
 */
export function createAiHud({ S, win, doc, shell, invoke, getLive, loop, sfx, hooks }) {
  const now = () => win.performance.now();
  const bar = /** @type {HTMLElement} */ (doc.getElementById('ai-bar'));
  const bubble = /** @type {HTMLElement} */ (doc.getElementById('pet-bubble'));
  /** @type {Map<string, StatusKey>} */
  const keys = new Map();
  /** @type {Map<string, Pill>} */
  const pills = new Map();
  // The first list (start-up fetch, or the first after the monitor comes back) only teaches the states.
  let baseline = true;
  let barHovered = false;
  /** @type {Set<Pill>} pills whose detail may run as a marquee, measured on the next frame */
  const marquee = new Set();
  /** @type {number | null} */
  let marqueeFrame = null;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let bubbleShowTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let bubbleHideTimer;
  /** @type {string | null} */
  let bubbleKind = null;
  let lastExternalAt = NEVER;
  /** @type {number | null} */
  let lastBarTop = null;
  /** @type {number | null} */
  let lastBubbleTop = null;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let hitTimer;

  const quietly = (/** @type {string} */ cmd, /** @type {Record<string, unknown>} */ args) => {
    if (shell) invoke(cmd, args).catch(() => {});
  };
  const statuses = () => /** @type {AiToolStatus[]} */ (S.ai.statuses);
  const viewport = () => ({ w: win.innerWidth || 560, h: win.innerHeight || 636 });

  /** The head point in the viewport, for stars and the HUD's safe line. */
  function headPoint() {
    const p = getLive()?.headPoint();
    if (p) return { x: (S.stage.offX ?? 0) + p.x, y: (S.stage.offY ?? 0) + p.y };
    return null;
  }

  /** @param {number} [n] */
  function spawnAiHeadStars(n = 6) {
    const h = headPoint();
    if (h) loop.spawnStars(h.x, h.y - 6, n);
    else loop.spawnStars((S.stage.offX ?? 0) + 250 * S.stage.uiScale, (S.stage.offY ?? 0) + 104 * S.stage.uiScale, n);
  }

  // --- statuses ------------------------------------------------------------------------------

  /** A celebration of `ms` from `at` (an agent's, shown like a finished tool's). @param {number} at @param {number} ms */
  function celebrate(at, ms) {
    S.ai.celebrateAt = at;
    S.ai.celebrateUntil = at + ms;
  }

  /** An agent's own progress entry under `id`; null when the agent ended. @param {string} id @param {Record<string, unknown> | null} entry */
  function setAgentStatus(id, entry) {
    if (entry) S.ai.agentStatuses.set(id, entry);
    else S.ai.agentStatuses.delete(id);
  }

  /** The statuses as a whole new list: the agents' own entries go with the old one. @param {unknown} rawList */
  function resetAiStatuses(rawList) {
    S.ai.agentStatuses.clear();
    applyAiStatuses(rawList);
  }

  /** @param {unknown} rawList @param {{hasExternalMessage?: boolean}} [options] */
  function applyAiStatuses(rawList, { hasExternalMessage = false } = {}) {
    S.ai.rawStatuses = Array.isArray(rawList) ? [...rawList] : [];
    const list = mergeAiStatuses(S.ai.rawStatuses, S.ai.agentStatuses, S.prefs.aiDisabledTools);
    const { doneTools, newlyWaiting } = diffAiStatuses(keys, list, { baseline });
    baseline = false;
    S.ai.statuses = list;
    const at = now();
    if (!S.prefs.aiEnabled) {
      S.ai.celebrateUntil = NEVER;
    } else if (doneTools.length > 0) {
      S.ai.celebrateAt = at;
      S.ai.celebrateUntil = at + CELEBRATE_MS;
      // Each finished round counts, even two in one update; the celebration is one.
      for (const t of doneTools) hooks.onAiDone(t.name || t.id || 'AI');
      if (sfx.isEnabled() && !S.ai.passwordShield) sfx.playAiDone();
      hooks.popPeek(3200);
      if (S.anim.hearts.length < 10) loop.spawnHearts(3);
      spawnAiHeadStars(8);
      const first = doneTools[0];
      hooks.onAiCelebrate({
        toolName: first.name || first.id || 'AI',
        recentOutput: Number(first.throughput?.recent_output) || 0,
        hasExternalMessage: hasExternalMessage || at - lastExternalAt < 10000,
      });
      loop.wakeFrame(true);
    } else if (newlyWaiting) {
      if (sfx.isEnabled() && !S.ai.passwordShield) sfx.playAiWait();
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
    const idle = (Array.isArray(S.ai.rawStatuses) ? S.ai.rawStatuses : []).map((s) => ({
      .../** @type {object} */ (s), state: 'idle', detail: '', throughput: null,
    }));
    applyAiStatuses(idle);
  }

  /** @param {number} at @returns {AiPerf} */
  function getAiPerf(at) {
    const live = getLive();
    return computeAiPerf({
      enabled: S.prefs.aiEnabled, statuses: statuses(), now: at, celebrateAt: S.ai.celebrateAt, celebrateUntil: S.ai.celebrateUntil,
      strike: live?.moodState?.().strike ?? 0,
      typing: at - S.input.lastKeyAt < 2200,
      mousing: at - S.input.lastMouseMove < 2200 || S.input.mouseLeft || S.input.mouseRight,
      busy: hooks.isBusy() || at < (S.input.petUntil ?? 0) || Boolean(S.input.grabbed),
      held: hooks.isHeld() || Boolean(S.input.grabbed),
    });
  }

  /** @param {string} id */
  function triggerLocalDismiss(id) {
    const pill = pills.get(id);
    if (pill) startPillLeave(id, pill);
    S.ai.agentStatuses.delete(id);
    /** @param {any} s */
    const idle = (s) => (s && s.id === id ? { ...s, state: 'idle', detail: '' } : s);
    S.ai.rawStatuses = S.ai.rawStatuses.map(idle);
    S.ai.statuses = S.ai.statuses.map(idle);
    keys.set(id, 'idle');
    hooks.renderAiMenuList();
    loop.wakeFrame();
    quietly('dismiss_ai_tool', { id });
  }

  // --- the bar ---------------------------------------------------------------------------------

  /** @param {string} cls @param {string} [text] */
  function el(cls, text) {
    const e = doc.createElement('span');
    e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  /** @param {AiToolStatus} s @returns {Pill} */
  function buildPill(s) {
    const root = doc.createElement('div');
    root.className = 'ai-pill';
    root.dataset.toolId = s.id;
    root.style.setProperty('--ai-brand-color', getAiToolColor(s.id));
    const brand = el('ai-brand');
    const name = el('ai-name');
    brand.append(el('ai-dot'), name, el('ai-sep'));
    const detail = el('ai-detail');
    const track = el('ai-detail-track');
    detail.append(track);
    const meta = el('ai-meta');
    const rate = el('ai-rate');
    const wave = el('ai-rate-wave');
    wave.append(el(''), el(''), el(''));
    const rateNum = el('ai-rate-num');
    const rateUnit = el('ai-rate-unit');
    rate.append(wave, rateNum, rateUnit);
    rate.hidden = true;
    const badge = el('ai-attn-badge');
    badge.hidden = true;
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'ai-close';
    close.textContent = '×';
    close.title = '标记已处理';
    close.hidden = true;
    meta.append(rate, badge, close);
    root.append(brand, detail, meta);
    close.addEventListener('click', (e) => {
      e.stopPropagation();
      triggerLocalDismiss(s.id);
    });
    root.addEventListener('click', () => {
      if (!root.classList.contains('attention')) return;
      triggerLocalDismiss(s.id);
      quietly('focus_ai_tool', { id: s.id });
    });
    return { el: root, name, detail, track, rate, rateNum, rateUnit, rateSig: '', badge, close, enterTimer: undefined, leaveTimer: undefined };
  }

  /** @param {HTMLElement} e @param {string} text @returns {boolean} changed */
  const setText = (e, text) => {
    if (e.textContent === text) return false;
    e.textContent = text;
    return true;
  };

  function renderAiBar() {
    const active = S.prefs.aiEnabled ? statuses().filter((s) => s.state === 'working' || s.state === 'attention') : [];
    if (active.length > 0) bar.hidden = false;
    const multi = active.length > 1;
    let changed = bar.classList.contains('multi') !== multi;
    bar.classList.toggle('multi', multi);
    const vw = viewport().w;
    for (const s of active) {
      const name = s.name || s.id;
      const detail = formatAiDetail(s, S.prefs.privacy);
      const rate = describeToolRate(s);
      const hint = rate && !rate.warming ? ` · ${rate.title}` : '';
      const title = S.prefs.privacy ? `点击切回 ${name}${hint}` : `${name} · ${detail}${hint}\n点击切回 ${name}`;
      let pill = pills.get(s.id);
      if (!pill) {
        pill = buildPill(s);
        bar.append(pill.el);
        pills.set(s.id, pill);
        pill.el.classList.add('entering');
        const p = pill;
        p.enterTimer = setTimeout(() => p.el.classList.remove('entering'), AI_PILL_ENTER_MS);
        changed = true;
      }
      if (pill.leaveTimer !== undefined) {
        clearTimeout(pill.leaveTimer);
        pill.leaveTimer = undefined;
        pill.el.classList.remove('leaving');
        changed = true;
      }
      const attention = s.state === 'attention';
      pill.el.classList.toggle('working', !attention);
      pill.el.classList.toggle('attention', attention);
      if (pill.el.title !== title) pill.el.title = title;
      changed = setText(pill.name, name) || changed;
      changed = setText(pill.track, detail) || changed;
      const sig = rate ? `${rate.num}|${rate.unit}|${rate.tier}|${rate.warming ? 1 : 0}` : '';
      if (sig !== pill.rateSig) {
        pill.rateSig = sig;
        pill.rate.hidden = !rate;
        pill.el.classList.toggle('has-rate', Boolean(rate));
        if (rate) {
          pill.rate.className = `ai-rate ${rate.tier}${rate.warming ? ' is-warming' : ''}`;
          pill.rateNum.textContent = rate.num;
          pill.rateUnit.textContent = rate.unit;
          pill.rateUnit.hidden = !rate.unit;
          pill.rate.title = rate.title;
        }
        changed = true;
      }
      const mode = computeAiPillLayoutMode({ viewportW: vw, hasRate: Boolean(rate), detailText: detail, multiCount: active.length });
      if (pill.el.classList.contains('is-stacked') !== mode.stacked) {
        pill.el.classList.toggle('is-stacked', mode.stacked);
        changed = true;
      }
      // Measuring a few pills too many costs nothing; missing one leaves its text cut.
      if (changed) marquee.add(pill);
      if (pill.close.hidden === attention) {
        pill.close.hidden = !attention;
        changed = true;
      }
      const showBadge = attention && !rate;
      if (pill.badge.hidden === showBadge) changed = true;
      pill.badge.hidden = !showBadge;
      if (showBadge) {
        const b = attentionBadge(s);
        changed = setText(pill.badge, b.text) || changed;
        pill.badge.classList.toggle('is-done', b.done);
      }
    }
    const activeIds = new Set(active.map((s) => s.id));
    for (const [id, pill] of pills) {
      if (activeIds.has(id)) continue;
      if (barHovered && S.prefs.aiEnabled) continue;
      startPillLeave(id, pill, !S.prefs.aiEnabled);
    }
    if (pills.size === 0) {
      hideBar();
      layoutTopHud(false);
    } else if (changed || marquee.size > 0) {
      if (changed) S.ai.barAnimUntil = now() + AI_BAR_WAKE_MS;
      loop.wakeFrame();
      layoutTopHud(changed);
      if (marqueeFrame === null) marqueeFrame = win.requestAnimationFrame(runMarquees);
    }
  }

  /** A detail longer than its single-row pill runs as a marquee; measured once laid out. */
  function runMarquees() {
    marqueeFrame = null;
    for (const pill of marquee) {
      const over = pill.el.classList.contains('is-stacked') ? 0 : Math.ceil(pill.track.scrollWidth - pill.detail.clientWidth);
      pill.detail.classList.toggle('scrolling', over > 2);
      if (over > 2) {
        pill.detail.style.setProperty('--ai-scroll-x', `${-(over + 6)}px`);
        pill.detail.style.setProperty('--ai-scroll-dur', `${Math.min(13, Math.max(5.5, 4.6 + over / 28)).toFixed(2)}s`);
      }
    }
    marquee.clear();
    layoutTopHud(false);
  }

  function hideBar() {
    bar.hidden = true;
    bar.classList.remove('is-yielded', 'suppressed');
  }

  /** @param {string} id @param {Pill} pill @param {boolean} [now_] leave at once */
  function startPillLeave(id, pill, now_ = false) {
    const finish = () => {
      pill.el.remove();
      pills.delete(id);
      if (pills.size === 0) hideBar();
      layoutTopHud(false);
      hooks.syncHitShape();
    };
    if (now_) {
      clearTimeout(pill.enterTimer);
      clearTimeout(pill.leaveTimer);
      finish();
      return;
    }
    if (pill.leaveTimer !== undefined) return;
    clearTimeout(pill.enterTimer);
    S.ai.barAnimUntil = now() + AI_BAR_WAKE_MS;
    pill.el.classList.remove('entering');
    pill.el.classList.add('leaving');
    pill.leaveTimer = setTimeout(finish, AI_PILL_LEAVE_MS);
    loop.wakeFrame();
  }

  bar.addEventListener('pointerenter', () => { barHovered = true; });
  bar.addEventListener('pointerleave', () => {
    barHovered = false;
    renderAiBar();
  });

  // --- the bubble ------------------------------------------------------------------------------

  const isPetBubbleVisible = () => !bubble.hidden && bubble.classList.contains('show');

  /** @param {BubbleOptions} [options] */
  function showPetBubble({ text = '', sender = '', tone = 'info', durationMs = BUBBLE_DEFAULT_MS, kind = 'external' } = {}) {
    if (!text || S.ai.passwordShield) return;
    clearTimeout(bubbleShowTimer);
    clearTimeout(bubbleHideTimer);
    bubbleKind = kind || 'external';
    if (bubbleKind === 'external') lastExternalAt = now();
    const shown = bubbleContent({ text: String(text), sender, privacy: S.prefs.privacy });
    bubble.className = `pet-bubble ${bubbleTone(tone)}`;
    bubble.title = shown.title;
    const body = doc.createElement('div');
    body.className = 'pb-body';
    if (shown.sender) {
      const who = doc.createElement('span');
      who.className = 'pb-sender';
      who.textContent = shown.sender;
      body.append(who);
    }
    const words = doc.createElement('span');
    words.className = 'pb-text';
    words.textContent = shown.text;
    body.append(words);
    bubble.replaceChildren(body);
    if (bubble.hidden) {
      bubble.hidden = false;
      void bubble.offsetWidth;  // start the entry transition from the hidden look
    }
    bubble.classList.add('show');
    layoutTopHud(false);
    win.requestAnimationFrame(() => {
      layoutTopHud(false);
      hooks.syncHitShape();
    });
    const ms = Number(durationMs);
    if (ms > 0) bubbleHideTimer = setTimeout(hidePetBubble, ms);
    loop.wakeFrame();
  }

  function hidePetBubble() {
    clearTimeout(bubbleShowTimer);
    clearTimeout(bubbleHideTimer);
    bubbleKind = null;
    if (bubble.hidden) return;
    bubble.classList.remove('show');
    layoutTopHud(false);
    hooks.syncHitShape();
    setTimeout(hooks.syncHitShape, 260);
    bubbleHideTimer = setTimeout(() => {
      if (bubble.classList.contains('show')) return;
      bubble.hidden = true;
      layoutTopHud(false);
      hooks.syncHitShape();
    }, BUBBLE_FADE_MS);
  }

  bubble.addEventListener('click', (e) => {
    e.stopPropagation();
    // Clicking a break reminder away is the user saying the break was taken.
    if (bubbleKind === 'break') hooks.acknowledgeBreak?.();
    hidePetBubble();
  });

  // --- placement -------------------------------------------------------------------------------

  function getActiveSkinId() {
    return S.pet.activeCustomPet ? 'custom' : skinIdAt(S.pet.skinIndex);
  }

  /** @param {boolean} forceSyncHit */
  function layoutTopHud(forceSyncHit) {
    const bubbleOn = !bubble.hidden;
    const barOn = !bar.hidden && pills.size > 0;
    if (!bubbleOn && !barOn) {
      bar.classList.remove('is-yielded', 'suppressed');
      lastBarTop = null;
      lastBubbleTop = null;
      return;
    }
    const vp = viewport();
    const head = headPoint() ?? { x: (S.stage.offX ?? 0) + 250 * S.stage.uiScale, y: (S.stage.offY ?? 0) + 102 * S.stage.uiScale };
    const safe = computePetSafeTopY({
      skinId: getActiveSkinId(), accessory: S.workshop.customTheme?.accessory ?? 'none',
      customHeadwear: S.pet.activeCustomPet?.parts?.accessory ?? 'none',
      stageOffY: S.stage.offY ?? 0, stageH: S.stage.stageH, stageScale: S.stage.uiScale, headPointY: head.y,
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
      bubble.style.left = `${hz.left}px`;
      bubble.style.top = `${layout.bubbleTop}px`;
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
    const next = active === true;
    if (next !== S.ai.passwordShield) {
      S.ai.passwordShield = next;
      if (next) {
        hooks.releaseAllLiveKeys();
        hooks.hideKeyBadge();
        hidePetBubble();
      }
    }
    loop.wakeFrame();
  }

  return {
    applyAiStatuses, resetAiStatuses, setAgentStatus, celebrate, onMonitorSwitched, getAiPerf, renderAiBar, triggerLocalDismiss, spawnAiHeadStars,
    showPetBubble, hidePetBubble, isPetBubbleVisible, layoutTopHud, positionPetBubble: () => layoutTopHud(false),
    scheduleHudHitSync, setPasswordShield, getActiveSkinId,
    bubbleKind: () => bubbleKind,
    rateCount: () => [...pills.values()].filter((p) => !p.rate.hidden).length,
  };
}

/** @typedef {ReturnType<typeof createAiHud>} AiHud */
