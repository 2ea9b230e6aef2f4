// @ts-check
// The 2D canvases the engines paint textures on (key legends, sprites): one where the environment
// has them, none in node, where the textures are left out.

/** @typedef {(w: number, h: number) => (HTMLCanvasElement | OffscreenCanvas | null)} CanvasMaker */

/** A 2D canvas where the environment has one; null in node, where textures are left out. @type {CanvasMaker} */
export function makeCanvas2D(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  if (typeof document !== 'undefined') {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  }
  return null;
}

/** @param {HTMLCanvasElement | OffscreenCanvas | null} canvas the canvas's 2D context, if it has one */
export function context2d(canvas) {
  const ctx = canvas ? /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d')) : null;
  return ctx;
}
