// @ts-check
// The pet window's hit region: the window lets clicks through everywhere but over the pet and
// the HUD elements that show. The native side tests the region on every pointer move.

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {{left: number, top: number, right: number, bottom: number}} Box */

/** Where a pet hidden at an edge can still be clicked, in stage units. */
export const PEEK_STRIPS = Object.freeze({ left: [0, 64, 200, 450], right: [360, 64, 560, 450] });
/** HUD elements that take clicks while they show. */
export const HUD_ELEMENT_IDS = Object.freeze(['ai-bar', 'pet-bubble', 'update-toast', 'tip']);

/**
 * @param {{live: LivePet | null, hiddenAtEdge: 'left' | 'right' | null, hudBoxes: Box[],
 *   offX: number, offY: number, uiScale: number}} input
 * @returns {{live: boolean, ellipses: number[][], rects: number[][]}} in stage units, the head
 *   room above the stage with negative y
 */
export function buildHitShape({ live, hiddenAtEdge, hudBoxes, offX, offY, uiScale }) {
  const rects = hiddenAtEdge
    ? [[...PEEK_STRIPS[hiddenAtEdge]]]
    : (live?.hit?.rects ?? []).map((r) => [...r]);
  for (const b of hudBoxes) {
    if (b.right - b.left <= 1 || b.bottom - b.top <= 1) continue;
    rects.push([
      (b.left - offX) / uiScale - 4, (b.top - offY) / uiScale - 4,
      (b.right - offX) / uiScale + 4, (b.bottom - offY) / uiScale + 4,
    ]);
  }
  const ellipses = hiddenAtEdge ? [] : (live?.hit?.ellipses ?? []).map((e) => [...e]);
  return { live: Boolean(live), ellipses, rects };
}

/**
 * The boxes of the HUD elements that show (not hidden, laid out, not faded out).
 * @param {Document} doc @returns {Box[]}
 */
export function visibleHudBoxes(doc) {
  /** @type {Box[]} */
  const boxes = [];
  for (const id of HUD_ELEMENT_IDS) {
    const el = doc.getElementById(id);
    if (!el || el.hidden || el.classList.contains('suppressed')) continue;
    const r = el.getBoundingClientRect();
    boxes.push({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  }
  return boxes;
}
