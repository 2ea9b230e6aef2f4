// @ts-check
// Stage and HUD geometry of the pet page. Pure functions over numbers: no document, no WebGL,
// so the HUD placement can run them every frame and node can test them.

/** Stage size in stage units; every hit region and overlay effect is drawn in this space. */
export const BASE_W = 560;
export const BASE_H = 520;
export const MIN_SCALE = 0.35;
export const MAX_SCALE = 2;
/** Logical pixels above the stage where the AI bar and the bubble float; not scaled. */
export const HUD_HEADROOM = 116;
export const TOP_EDGE_PAD = 6;
export const BUBBLE_TAIL_GAP = 12;
export const AI_BAR_PET_GAP = 12;
export const HUD_STACK_GAP = 7;

/**
 * Fraction of the stage height above each pet's highest visible pixel (ears, hood and head
 * decorations included, with a little margin).
 * @type {Readonly<Record<string, number>>}
 */
export const SKIN_TOP_RATIO = Object.freeze({
  capybara: 0.242, usagi: 0.172, cat: 0.055, hellokitty: 0.272, rilakkuma: 0.278, didi: 0.278, doll: 0.368,
  custom: 0.17,
});
/** Stage units kept free above the pet's live head point. @type {Readonly<Record<string, number>>} */
export const SKIN_HEADPOINT_CLEARANCE = Object.freeze({
  capybara: 14, usagi: 54, cat: 62, hellokitty: 24, rilakkuma: 22, didi: 30, doll: 26, custom: 42,
});
/** Extra head room a theme accessory needs, in stage units. @type {Readonly<Record<string, number>>} */
export const ACCESSORY_EXTRA_BASE_PX = Object.freeze({ crown: 34, halo: 36, headphones: 22, visor: 4, none: 0 });

/** @param {number} v @param {number} lo @param {number} hi */
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
/** @param {number} v */
const round1 = (v) => Math.round(v * 10) / 10;
/** @param {unknown} v @param {number} fallback */
const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** @param {unknown} scale @returns {number} the window scale within its bounds; 1 for no number */
export function clampScale(scale) {
  if (typeof scale !== 'number' && (typeof scale !== 'string' || scale.trim() === '')) return 1;
  const v = Number(scale);
  if (!Number.isFinite(v)) return 1;
  return clamp(v, MIN_SCALE, MAX_SCALE);
}

/** @param {unknown} scale @returns {{width: number, height: number}} logical window size */
export function windowSizeForScale(scale) {
  const s = clampScale(scale);
  return { width: Math.round(BASE_W * s), height: Math.round(BASE_H * s) + HUD_HEADROOM };
}

/**
 * The stage inside a viewport: centred horizontally, standing on the bottom edge.
 * @param {unknown} viewportW @param {unknown} viewportH
 * @returns {{scale: number, stageW: number, stageH: number, offX: number, offY: number}}
 */
export function computeStageLayout(viewportW, viewportH) {
  const w = Math.max(1, Number(viewportW) || BASE_W);
  const h = Math.max(1, Number(viewportH) || BASE_H);
  const scale = Math.max(0.2, Math.min(w / BASE_W, h / BASE_H));
  const stageW = BASE_W * scale;
  const stageH = BASE_H * scale;
  return { scale, stageW, stageH, offX: (w - stageW) / 2, offY: Math.max(0, h - stageH) };
}

/**
 * The viewport y above which every HUD element's bottom edge must stay.
 * @param {{skinId?: string, accessory?: string, customHeadwear?: string, stageOffY?: number,
 *   stageH?: number, stageScale?: number, headPointY?: number | null}} [input]
 */
export function computePetSafeTopY(input = {}) {
  const id = String(input.skinId ?? 'capybara').toLowerCase();
  const ratio = SKIN_TOP_RATIO[id] ?? SKIN_TOP_RATIO.capybara;
  const clearance = SKIN_HEADPOINT_CLEARANCE[id] ?? SKIN_HEADPOINT_CLEARANCE.capybara;
  const stageOffY = num(input.stageOffY, 0);
  const stageH = num(input.stageH, BASE_H);
  const stageScale = num(input.stageScale, 1);
  let extra = ACCESSORY_EXTRA_BASE_PX[String(input.accessory ?? 'none')] ?? 0;
  const headwear = input.customHeadwear ?? 'none';
  if (id === 'custom' && headwear && headwear !== 'none') extra = Math.max(extra, 34);
  const extraPx = extra * stageScale;
  const staticTop = stageOffY + stageH * ratio - extraPx;
  const headY = input.headPointY;
  const dynamicTop = typeof headY === 'number' && Number.isFinite(headY)
    ? headY - clearance * stageScale - extraPx
    : staticTop;
  return Math.max(TOP_EDGE_PAD + 24, Math.min(staticTop, dynamicTop));
}

/**
 * Vertical places of the bubble and the AI bar above the pet's safe line.
 * @param {{viewportH?: number, safePetTopY?: number, bubbleVisible?: boolean, bubbleH?: number,
 *   aiBarVisible?: boolean, aiBarH?: number}} [input]
 * @returns {{bubbleTop: number, bubbleMaxHeight: number | null, aiBarTop: number, aiBarSuppressed: boolean}}
 */
export function computeHudVerticalLayout(input = {}) {
  const viewportH = num(input.viewportH, BASE_H + HUD_HEADROOM);
  const safe = num(input.safePetTopY, 180);
  const height = (/** @type {unknown} */ v) => (typeof v === 'number' && v >= 0 ? v : 0);
  const bh = height(input.bubbleH);
  const ah = height(input.aiBarH);
  const maxBubbleBottom = Math.max(30, Math.min(viewportH - 24, safe - BUBBLE_TAIL_GAP));
  const maxAiBottom = Math.max(30, Math.min(viewportH - 24, safe - AI_BAR_PET_GAP));
  let bubbleTop = TOP_EDGE_PAD;
  /** @type {number | null} */
  let bubbleMaxHeight = null;
  let aiBarTop = TOP_EDGE_PAD;
  let aiBarSuppressed = false;
  const effBh = bh || 36;
  const effAh = ah || 26;

  if (input.bubbleVisible && input.aiBarVisible) {
    const avail = Math.max(28, maxBubbleBottom - TOP_EDGE_PAD);
    if (effAh + HUD_STACK_GAP + effBh <= avail) {
      bubbleTop = maxBubbleBottom - effBh;
      aiBarTop = Math.max(TOP_EDGE_PAD, bubbleTop - HUD_STACK_GAP - effAh);
      bubbleMaxHeight = Math.max(36, maxBubbleBottom - (TOP_EDGE_PAD + effAh + HUD_STACK_GAP));
    } else if (avail - effAh - HUD_STACK_GAP >= 34) {
      // Not enough room to stack on the line: the bar takes the top, the bubble hangs below it.
      aiBarTop = TOP_EDGE_PAD;
      bubbleTop = TOP_EDGE_PAD + effAh + HUD_STACK_GAP;
      bubbleMaxHeight = Math.max(34, maxBubbleBottom - bubbleTop);
    } else {
      // A message the user should read wins over the status bar.
      aiBarSuppressed = true;
      bubbleMaxHeight = avail;
      bubbleTop = Math.max(TOP_EDGE_PAD, maxBubbleBottom - Math.min(effBh, avail));
    }
  } else if (input.bubbleVisible) {
    const avail = Math.max(28, maxBubbleBottom - TOP_EDGE_PAD);
    bubbleMaxHeight = avail;
    bubbleTop = Math.max(TOP_EDGE_PAD, maxBubbleBottom - Math.min(effBh, avail));
  } else if (input.aiBarVisible) {
    aiBarTop = Math.max(TOP_EDGE_PAD, maxAiBottom - effAh);
  }
  return {
    bubbleTop: round1(bubbleTop),
    bubbleMaxHeight: bubbleMaxHeight === null ? null : Math.floor(bubbleMaxHeight),
    aiBarTop: round1(aiBarTop),
    aiBarSuppressed,
  };
}

/**
 * The bubble's horizontal centre in the viewport and its tail's x from the bubble's left edge:
 * the bubble stays inside the viewport, the tail keeps pointing at the head.
 * @param {{viewportW?: number, bubbleW?: number, headX?: number}} [input]
 * @returns {{left: number, tailX: number}}
 */
export function computeBubbleHorizontalLayout(input = {}) {
  const vw = Math.max(120, num(input.viewportW, BASE_W));
  const bw = Math.min(vw - 12, Math.max(40, num(input.bubbleW, 160)));
  const headX = num(input.headX, BASE_W / 2);
  const pad = vw <= 300 ? 6 : 8;
  const lo = bw / 2 + pad;
  const left = clamp(headX, lo, Math.max(lo, vw - bw / 2 - pad));
  const tailMargin = Math.min(18, bw / 4);
  const tailX = clamp(headX - (left - bw / 2), tailMargin, Math.max(tailMargin, bw - tailMargin));
  return { left: round1(left), tailX: round1(tailX) };
}

/** @param {unknown} tps @returns {string} an AI pill's output rate, e.g. "128.5" or "1.2K" */
export function formatRateNum(tps) {
  const n = Math.max(0, Number(tps) || 0);
  return n >= 1000 ? `${(n / 1000).toFixed(1)}K` : n.toFixed(1);
}

/**
 * @param {{viewportW?: number, hasRate?: boolean, detailText?: string, multiCount?: number}} [input]
 * @returns {{stacked: boolean, maxDetailLines: number}}
 */
export function computeAiPillLayoutMode(input = {}) {
  const viewportW = num(input.viewportW, BASE_W);
  const multiCount = num(input.multiCount, 1);
  const detail = String(input.detailText ?? '').trim();
  const stacked = Boolean(input.hasRate) || viewportW <= 340 || multiCount > 1 || detail.length > 14;
  return { stacked, maxDetailLines: multiCount > 1 ? 1 : 2 };
}
