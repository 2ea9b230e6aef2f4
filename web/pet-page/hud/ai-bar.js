// @ts-check
// The AI status bar above the pet's head: one pill per tool that works or waits for the user,
// entering and leaving with a transition, its detail running as a marquee when it is longer than
// the pill. Tool names and details go in as text, never HTML.
import {
  AI_BAR_WAKE_MS, AI_PILL_ENTER_MS, AI_PILL_LEAVE_MS, attentionBadge, describeToolRate, formatAiDetail,
} from './ai-status-rules.js';
import { computeAiPillLayoutMode } from '../stage/hud-layout.js';
import { getAiToolColor } from '../../shared/ai-tools.js';

/** @typedef {import('../../shared/types.js').PrefsState} PrefsState */
/** @typedef {import('./ai-status-rules.js').AiToolStatus} AiToolStatus */
/**
 * @typedef {{el: HTMLElement, name: HTMLElement, detail: HTMLElement, track: HTMLElement, rate: HTMLElement,
 *   rateNum: HTMLElement, rateUnit: HTMLElement, rateSig: string, badge: HTMLElement, close: HTMLElement,
 *   enterTimer: ReturnType<typeof setTimeout> | undefined, leaveTimer: ReturnType<typeof setTimeout> | undefined}} Pill
 */

/**
 * The bar on `bar`. It reads the user's switches (`prefs`) and the shown `statuses`; the user's
 * dismissal and focus of a tool, the bar's animation window, the HUD's layout, the hit shape and
 * the frame go out through the callbacks.
 * @param {{doc: Document, win: Window, bar: HTMLElement, prefs: Readonly<PrefsState>, statuses: () => AiToolStatus[],
 *   now: () => number, onDismiss: (id: string) => void, onFocus: (id: string) => void, onAnimate: (until: number) => void,
 *   layoutTopHud: (forceSyncHit: boolean) => void, syncHitShape: () => void, wakeFrame: () => void}} o
 */
export function createAiBar({ doc, win, bar, prefs, statuses, now, onDismiss, onFocus, onAnimate, layoutTopHud, syncHitShape, wakeFrame }) {
  /** @type {Map<string, Pill>} */
  const pills = new Map();
  let barHovered = false;
  /** @type {Set<Pill>} pills whose detail may run as a marquee, measured on the next frame */
  const marquee = new Set();
  /** @type {number | null} */
  let marqueeFrame = null;
  const viewport = () => ({ w: win.innerWidth || 560, h: win.innerHeight || 636 });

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
      onDismiss(s.id);
    });
    root.addEventListener('click', () => {
      if (!root.classList.contains('attention')) return;
      onDismiss(s.id);
      onFocus(s.id);
    });
    return { el: root, name, detail, track, rate, rateNum, rateUnit, rateSig: '', badge, close, enterTimer: undefined, leaveTimer: undefined };
  }

  /** @param {HTMLElement} e @param {string} text @returns {boolean} changed */
  const setText = (e, text) => {
    if (e.textContent === text) return false;
    e.textContent = text;
    return true;
  };

  /** Shows the working and waiting tools, each in its pill. */
  function renderAiBar() {
    const active = prefs.aiEnabled ? statuses().filter((s) => s.state === 'working' || s.state === 'attention') : [];
    if (active.length > 0) bar.hidden = false;
    const multi = active.length > 1;
    let changed = bar.classList.contains('multi') !== multi;
    bar.classList.toggle('multi', multi);
    const vw = viewport().w;
    for (const s of active) {
      const name = s.name || s.id;
      const detail = formatAiDetail(s, prefs.privacy);
      const rate = describeToolRate(s);
      const hint = rate && !rate.warming ? ` · ${rate.title}` : '';
      const title = prefs.privacy ? `点击切回 ${name}${hint}` : `${name} · ${detail}${hint}\n点击切回 ${name}`;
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
      if (barHovered && prefs.aiEnabled) continue;
      startPillLeave(id, pill, !prefs.aiEnabled);
    }
    if (pills.size === 0) {
      hideBar();
      layoutTopHud(false);
    } else if (changed || marquee.size > 0) {
      if (changed) onAnimate(now() + AI_BAR_WAKE_MS);
      wakeFrame();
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
      syncHitShape();
    };
    if (now_) {
      clearTimeout(pill.enterTimer);
      clearTimeout(pill.leaveTimer);
      finish();
      return;
    }
    if (pill.leaveTimer !== undefined) return;
    clearTimeout(pill.enterTimer);
    onAnimate(now() + AI_BAR_WAKE_MS);
    pill.el.classList.remove('entering');
    pill.el.classList.add('leaving');
    pill.leaveTimer = setTimeout(finish, AI_PILL_LEAVE_MS);
    wakeFrame();
  }

  bar.addEventListener('pointerenter', () => { barHovered = true; });
  bar.addEventListener('pointerleave', () => {
    barHovered = false;
    renderAiBar();
  });

  return {
    renderAiBar,
    /** The pill of `id` leaves. @param {string} id */
    leave(id) {
      const pill = pills.get(id);
      if (pill) startPillLeave(id, pill);
    },
    count: () => pills.size,
    rateCount: () => [...pills.values()].filter((p) => !p.rate.hidden).length,
  };
}
