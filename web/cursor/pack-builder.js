// @ts-check
// Turns a pack into the record the native installer receives: every state rendered frame by
// frame at the bitmap side, each frame a PNG in Base64, hotspots scaled to that side. Renderer
// modules load on first use and stay for the page's life.
import { CURSOR_STATES, getPackById, resolveCursorSize } from './cursor-packs.js';

/**
 * @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D
 * @typedef {import('./cursor-kit.js').AnyCanvas} AnyCanvas
 * @typedef {import('./scene-kit.js').FrameRenderer} FrameRenderer
 * @typedef {import('./cursor-packs.js').CursorState} CursorState
 * @typedef {{
 *   id: string, winKey: string, hotX: number, hotY: number,
 *   strip1xPng: null, strip2xPng: null, framesPng: string[],
 * }} CursorStateInput
 * @typedef {{
 *   packId: string, packName: string, sizeId: string, sizePx: number, bitmapPx: number,
 *   frameCount: number, frameDurationMs: number, states: CursorStateInput[],
 * }} CursorPackPayload
 * @typedef {(done: number, total: number, state: CursorState) => void} BuildProgress
 * @typedef {{
 *   devicePixelRatio?: number,
 *   createCanvas?: (width: number, height: number) => AnyCanvas,
 *   encodePng?: (canvas: AnyCanvas) => string | Promise<string>,
 *   yieldToPage?: () => Promise<void>,
 *   loadRenderer?: (packId: string) => Promise<FrameRenderer>,
 * }} BuildSeams
 */

/** Pack id -> its renderer module and frame function. */
export const RENDERER_LOADERS = Object.freeze({
  capybara: { module: './capybara-renderer.js', fn: 'drawCapybaraCursorFrame', load: () => import('./capybara-renderer.js') },
  rilakkuma: { module: './rilakkuma-renderer.js', fn: 'drawRilakkumaCursorFrame', load: () => import('./rilakkuma-renderer.js') },
  hellokitty: { module: './hellokitty-renderer.js', fn: 'drawHelloKittyCursorFrame', load: () => import('./hellokitty-renderer.js') },
  usagi: { module: './usagi-renderer.js', fn: 'drawUsagiCursorFrame', load: () => import('./usagi-renderer.js') },
});

/** @type {Map<string, FrameRenderer>} */
const loadedRenderers = new Map();

/**
 * The frame function of a pack, imported on first use; an id outside the four loads usagi.
 * @param {string} packId @returns {Promise<FrameRenderer>}
 */
export async function loadCursorRenderer(packId) {
  const key = Object.hasOwn(RENDERER_LOADERS, packId) ? /** @type {keyof typeof RENDERER_LOADERS} */ (packId) : 'usagi';
  const cached = loadedRenderers.get(key);
  if (cached) return cached;
  const entry = RENDERER_LOADERS[key];
  const module = /** @type {Record<string, unknown>} */ (await entry.load());
  const fn = module[entry.fn];
  if (typeof fn !== 'function') throw new Error(`${entry.module} has no ${entry.fn}`);
  const renderer = /** @type {FrameRenderer} */ (fn);
  loadedRenderers.set(key, renderer);
  return renderer;
}

/** A new offscreen canvas: through the page document, else the standalone kind. @param {number} width @param {number} height @returns {AnyCanvas} */
export function createScratchCanvas(width, height) {
  const doc = globalThis.document;
  if (doc && typeof doc.createElement === 'function') {
    const c = doc.createElement('canvas');
    c.width = width;
    c.height = height;
    return c;
  }
  if (typeof globalThis.OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  throw new Error('no canvas to draw cursor frames on');
}

/** Shrinks a canvas to nothing so its pixels go at once. @param {AnyCanvas | null | undefined} canvas */
export function releaseScratchCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

/**
 * The bitmap side B for a cursor size: the display's pixel ratio (1 when missing, held to
 * 1..2) applied, never below the size and never above 256.
 * @param {number} px @param {number | undefined} dpr
 */
export function bitmapSideFor(px, dpr) {
  const ratio = Number.isFinite(dpr) ? Math.min(2, Math.max(1, /** @type {number} */ (dpr))) : 1;
  return Math.min(256, Math.max(px, Math.round(px * ratio)));
}

/** Halves up, as the native side expects. @param {number} v */
const roundHalfUp = (v) => Math.floor(v + 0.5);

/**
 * A hotspot of the 128 grid at bitmap side B: nearest pixel (halves up), held to 0..B-1.
 * @param {number} hx @param {number} hy @param {number} side @returns {{hotX: number, hotY: number}}
 */
export function scaleHotspot(hx, hy, side) {
  /** @param {number} v */
  const one = (v) => Math.min(side - 1, Math.max(0, roundHalfUp((v / 128) * side)));
  return { hotX: one(hx), hotY: one(hy) };
}

/** @param {AnyCanvas} canvas @returns {Promise<string>} the PNG as a data address */
async function pngDataUrl(canvas) {
  if ('toDataURL' in canvas && typeof canvas.toDataURL === 'function') return canvas.toDataURL('image/png');
  const blob = await /** @type {OffscreenCanvas} */ (canvas).convertToBlob({ type: 'image/png' });
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/png;base64,${btoa(text)}`;
}

/**
 * The frames of one state as Base64 PNG texts, frame 0 first. A canvas made here is released at
 * the end, also on failure; a given one is left to its owner.
 * @param {FrameRenderer} renderer @param {string} stateId @param {number} side @param {number} [frameCount]
 * @param {AnyCanvas | null} [scratch] @param {BuildSeams} [seams]
 * @returns {Promise<string[]>}
 */
export async function renderStateFramesPngBase64(renderer, stateId, side, frameCount = 8, scratch = null, seams = {}) {
  const canvas = scratch ?? (seams.createCanvas ?? createScratchCanvas)(side, side);
  try {
    if (canvas.width !== side || canvas.height !== side) {
      canvas.width = side;
      canvas.height = side;
    }
    const ctx = /** @type {Ctx2D | null} */ (canvas.getContext('2d'));
    if (!ctx) throw new Error('no 2D context to draw cursor frames on');
    /** @type {string[]} */
    const frames = [];
    for (let f = 0; f < frameCount; f++) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, side, side);
      renderer(ctx, stateId, f, side);
      const url = await (seams.encodePng ?? pngDataUrl)(canvas);
      frames.push(url.slice(url.indexOf(',') + 1));
    }
    return frames;
  } finally {
    if (!scratch) releaseScratchCanvas(canvas);
  }
}

/** One turn of the page's event loop. @returns {Promise<void>} */
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Builds the record for `apply_cursor_pack`: 17 states in grid order, each with its frames at
 * the bitmap side and its hotspot scaled to it.
 * @param {string} packId @param {unknown} sizeOrPx a size id or pixels
 * @param {BuildProgress} [onProgress] @param {BuildSeams} [seams]
 * @returns {Promise<CursorPackPayload>}
 */
export async function buildCursorPackPayloadAsync(packId, sizeOrPx, onProgress, seams = {}) {
  const pack = getPackById(packId);
  const renderer = await (seams.loadRenderer ?? loadCursorRenderer)(pack.id);
  const size = resolveCursorSize(sizeOrPx);
  const frameCount = pack.frameCount || 8;
  const frameDurationMs = pack.frameDurationMs || 135;
  const dpr = seams.devicePixelRatio ?? globalThis.devicePixelRatio ?? 1;
  const side = bitmapSideFor(size.px, dpr);
  const scratch = (seams.createCanvas ?? createScratchCanvas)(side, side);
  try {
    /** @type {CursorStateInput[]} */
    const states = [];
    for (let i = 0; i < CURSOR_STATES.length; i++) {
      const state = /** @type {CursorState} */ (CURSOR_STATES[i]);
      const spot = pack.hotspots[state.id] ?? { hotX: 0, hotY: 0 };
      const { hotX, hotY } = scaleHotspot(spot.hotX, spot.hotY, side);
      const framesPng = await renderStateFramesPngBase64(renderer, state.id, side, frameCount, scratch, seams);
      states.push({ id: state.id, winKey: state.winKey, hotX, hotY, strip1xPng: null, strip2xPng: null, framesPng });
      onProgress?.(i + 1, CURSOR_STATES.length, state);
      if (i < CURSOR_STATES.length - 1) await (seams.yieldToPage ?? nextTurn)();
    }
    return {
      packId: pack.id, packName: pack.name, sizeId: size.id, sizePx: size.px, bitmapPx: side,
      frameCount, frameDurationMs, states,
    };
  } finally {
    releaseScratchCanvas(scratch);
  }
}
