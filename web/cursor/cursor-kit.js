// @ts-check
// The cursor drawing kit: the sticker-frame compositor that turns a scene drawn on a 128-unit
// grid into a frame of any size with a white rim around everything drawn; the pointer shapes of
// the cursor roles in a pack's theme; a few ornaments; and the shared hotspot table.
// Each shape's default anchor is the hotspot of the role it draws, so the cursor's active point
// sits on the drawn tip or centre. Every drawing function saves the context and restores it.

/**
 * @typedef {CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D} Ctx2D
 * @typedef {HTMLCanvasElement | OffscreenCanvas} AnyCanvas
 * @typedef {{
 *   style?: 'citrus' | 'honey' | 'sakura' | 'comic', charm?: 'tangerine' | 'honey' | 'bow' | 'star',
 *   ink: string, white?: string, top: string, mid: string, bot: string, accent: string,
 *   accentHi?: string, coral?: string, sparkle?: string, bowRed?: string,
 * }} CursorTheme
 * @typedef {(ctx: Ctx2D) => void} SceneFn
 */

export const GRID = 128;
const TAU = Math.PI * 2;

/**
 * The points every role's pointer shape is anchored at on the 128 grid, [hotX, hotY]: the
 * hotspots of the cursor files.
 * @type {Readonly<Record<string, readonly [number, number]>>}
 */
export const INTEGRATED_HOTSPOTS = Object.freeze({
  normal: [10, 8], help: [10, 8], working: [10, 8], busy: [64, 64], precision: [38, 44], text: [30, 60],
  handwriting: [10, 10], unavailable: [38, 44], vertical: [30, 62], horizontal: [64, 86], diagonal1: [38, 44],
  diagonal2: [38, 44], move: [38, 44], alternate: [34, 14], link: [32, 12], pin: [10, 8], person: [10, 8],
});

// --- the sticker frame ---------------------------------------------------------------------

/** @typedef {{canvas: AnyCanvas, ctx: Ctx2D}} Buffer */
/** @type {Map<number, {scene: Buffer, rim: Buffer} | null>} */
const stickerBuffers = new Map();

/**
 * An offscreen canvas through the page document, else the standalone kind; none without either.
 * @param {number} side @returns {Buffer | null}
 */
export function makeBufferCanvas(side) {
  /** @type {AnyCanvas | null} */
  let canvas = null;
  const doc = globalThis.document;
  if (doc && typeof doc.createElement === 'function') {
    const c = doc.createElement('canvas');
    c.width = side;
    c.height = side;
    canvas = c;
  } else if (typeof globalThis.OffscreenCanvas === 'function') {
    canvas = new OffscreenCanvas(side, side);
  }
  const ctx = canvas ? /** @type {Ctx2D | null} */ (canvas.getContext('2d')) : null;
  return canvas && ctx ? { canvas, ctx } : null;
}

/** @param {number} k */
function buffersFor(k) {
  if (!stickerBuffers.has(k)) {
    const scene = makeBufferCanvas(k);
    const rim = scene && makeBufferCanvas(k);
    stickerBuffers.set(k, scene && rim ? { scene, rim } : null);
  }
  return stickerBuffers.get(k) ?? null;
}

/**
 * Draws one frame of `side` pixels at the context's origin: the scene (drawn on the 128 grid)
 * with a solid rim of about 2.75 grid units all round, on a transparent background.
 * @param {Ctx2D} ctx @param {number} side @param {SceneFn} scene @param {string} [rim]
 */
export function renderStickerFrame(ctx, side, scene, rim = '#FFFFFF') {
  const k = Math.max(16, Math.round(side));
  const pair = buffersFor(k);
  ctx.save();
  ctx.clearRect(0, 0, side, side);
  if (!pair) {
    // No offscreen canvas here: the scene alone, at the right scale.
    ctx.scale(side / GRID, side / GRID);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    scene(ctx);
    ctx.restore();
    return;
  }
  const s = k / GRID;
  const sb = pair.scene.ctx;
  sb.setTransform(1, 0, 0, 1, 0, 0);
  sb.globalCompositeOperation = 'source-over';
  sb.globalAlpha = 1;
  sb.clearRect(0, 0, k, k);
  sb.save();
  sb.scale(s, s);
  sb.lineCap = 'round';
  sb.lineJoin = 'round';
  scene(sb);
  sb.restore();

  const rb = pair.rim.ctx;
  rb.setTransform(1, 0, 0, 1, 0, 0);
  rb.globalAlpha = 1;
  rb.globalCompositeOperation = 'source-over';
  rb.clearRect(0, 0, k, k);
  rb.drawImage(pair.scene.canvas, 0, 0);
  rb.globalCompositeOperation = 'source-in';
  rb.fillStyle = rim;
  rb.fillRect(0, 0, k, k);
  rb.globalCompositeOperation = 'source-over';

  // The 16 outer copies make the rim's edge; the 8 inner ones close the gaps between them.
  const R = Math.max(1.4, 2.75 * s);
  const r = 0.52 * R;
  for (let i = 0; i < 8; i++) {
    const a = (i / 8) * TAU;
    ctx.drawImage(pair.rim.canvas, Math.cos(a) * r, Math.sin(a) * r, side, side);
  }
  for (let i = 0; i < 16; i++) {
    const a = (i / 16) * TAU;
    ctx.drawImage(pair.rim.canvas, Math.cos(a) * R, Math.sin(a) * R, side, side);
  }
  ctx.drawImage(pair.scene.canvas, 0, 0, side, side);
  ctx.restore();
}

// --- theme helpers -------------------------------------------------------------------------

/** @param {CursorTheme} t */
const styleOf = (t) => t.style ?? 'citrus';
/** @param {CursorTheme} t */
const whiteOf = (t) => t.white ?? '#FFFFFF';
/** An outline's width: the comic style draws every outline a little heavier. @param {CursorTheme} t @param {number} base */
export const lineWidthOf = (t, base) => base + (styleOf(t) === 'comic' ? 0.35 : 0);

/** @param {Ctx2D} ctx @param {CursorTheme} t @param {number} x0 @param {number} y0 @param {number} x1 @param {number} y1 */
export function bodyGradient(ctx, t, x0, y0, x1, y1) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1);
  g.addColorStop(0, t.top);
  g.addColorStop(0.55, t.mid);
  g.addColorStop(1, t.bot);
  return g;
}

/** Fills the current path, then outlines it in ink. @param {Ctx2D} ctx @param {CursorTheme} t @param {string | CanvasGradient} fill @param {number} width */
function fillAndOutline(ctx, t, fill, width) {
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = t.ink;
  ctx.lineWidth = lineWidthOf(t, width);
  ctx.stroke();
}

/** @param {Ctx2D} ctx @param {string} colour @param {number} width @param {number[]} pts x0,y0,x1,y1 */
function line(ctx, colour, width, ...pts) {
  ctx.beginPath();
  ctx.moveTo(/** @type {number} */ (pts[0]), /** @type {number} */ (pts[1]));
  for (let i = 2; i + 1 < pts.length; i += 2) ctx.lineTo(/** @type {number} */ (pts[i]), /** @type {number} */ (pts[i + 1]));
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.lineCap = 'round';
  ctx.stroke();
}

/** @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} rx @param {number} ry @param {number} [rot] */
function ellipsePath(ctx, x, y, rx, ry, rot = 0) {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rot, 0, TAU);
}

/**
 * A rounded-rectangle path; corners are quadratic curves of radius min(r, w/2, h/2).
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} w @param {number} h @param {number} r
 */
export function roundedRectPath(ctx, x, y, w, h, r) {
  const q = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + q, y);
  ctx.lineTo(x + w - q, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + q);
  ctx.lineTo(x + w, y + h - q);
  ctx.quadraticCurveTo(x + w, y + h, x + w - q, y + h);
  ctx.lineTo(x + q, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - q);
  ctx.lineTo(x, y + q);
  ctx.quadraticCurveTo(x, y, x + q, y);
  ctx.closePath();
}

/**
 * A closed path through `pts` ([x, y, cornerRadius]) whose corners are cut by quadratic curves;
 * `bulge` bends every edge outwards by that many units (petal-like edges).
 * @param {Ctx2D} ctx @param {number[][]} pts @param {number} [bulge]
 */
export function roundedPolygon(ctx, pts, bulge = 0) {
  const n = pts.length;
  /** @param {number} i @returns {[number, number, number]} */
  const at = (i) => {
    const p = /** @type {number[]} */ (pts[((i % n) + n) % n]);
    return [/** @type {number} */ (p[0]), /** @type {number} */ (p[1]), p[2] ?? 0];
  };
  /** The point `d` units from corner i towards corner j (at most half the edge). @param {number} i @param {number} j @param {number} d */
  const toward = (i, j, d) => {
    const [ax, ay] = at(i);
    const [bx, by] = at(j);
    const len = Math.hypot(bx - ax, by - ay) || 1;
    const t = Math.min(d, len / 2) / len;
    return [ax + (bx - ax) * t, ay + (by - ay) * t];
  };
  // Which side is outside follows the path's turning direction.
  let area = 0;
  for (let i = 0; i < n; i++) {
    const [ax, ay] = at(i);
    const [bx, by] = at(i + 1);
    area += ax * by - bx * ay;
  }
  const outward = area > 0 ? 1 : -1;
  ctx.beginPath();
  /** @type {number[]} */
  let last = [];
  for (let i = 0; i <= n; i++) {
    const [px, py, r] = at(i);
    const [sx, sy] = /** @type {[number, number]} */ (toward(i, i - 1, r));
    const [ex, ey] = /** @type {[number, number]} */ (toward(i, i + 1, r));
    if (i === 0) {
      ctx.moveTo(sx, sy);
    } else if (bulge) {
      const [lx, ly] = /** @type {[number, number]} */ (last);
      const dx = sx - lx, dy = sy - ly;
      const len = Math.hypot(dx, dy) || 1;
      ctx.quadraticCurveTo((lx + sx) / 2 + (outward * dy / len) * bulge, (ly + sy) / 2 - (outward * dx / len) * bulge, sx, sy);
    } else {
      ctx.lineTo(sx, sy);
    }
    if (i === n) break;
    if (r > 0) ctx.quadraticCurveTo(px, py, ex, ey);
    else ctx.lineTo(px, py);
    last = r > 0 ? [ex, ey] : [px, py];
  }
  ctx.closePath();
}

// --- ornaments -----------------------------------------------------------------------------

/**
 * A four-pointed star: 8 corners alternating r and 0.42 r, the first pointing up.
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} r @param {number} rotation
 * @param {string} [fill] @param {string} [ink]
 */
export function drawThemedStar(ctx, x, y, r, rotation, fill = '#FFE35A', ink = '#4E2F1D') {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rotation);
  ctx.beginPath();
  for (let i = 0; i < 8; i++) {
    const a = -Math.PI / 2 + (i / 8) * TAU;
    const rr = i % 2 === 0 ? r : 0.42 * r;
    if (i === 0) ctx.moveTo(Math.cos(a) * rr, Math.sin(a) * rr);
    else ctx.lineTo(Math.cos(a) * rr, Math.sin(a) * rr);
  }
  ctx.closePath();
  ctx.lineJoin = 'round';
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = ink;
  ctx.lineWidth = 1.7;
  ctx.stroke();
  ctx.restore();
}

/**
 * Three short strokes fanning upwards: a burst of attention.
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} rotation @param {string} [colour] @param {number} [scale]
 */
export function drawThemedTicks(ctx, x, y, rotation, colour = '#FF7B9C', scale = 1) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rotation);
  ctx.scale(scale, scale);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2.6;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.moveTo(0, -10); ctx.lineTo(0, -4);
  ctx.moveTo(-7, -7); ctx.lineTo(-3.5, -3);
  ctx.moveTo(7, -7); ctx.lineTo(3.5, -3);
  ctx.stroke();
  ctx.restore();
}

/**
 * A bow in the theme's red at the origin: two loops `dx` out to each side and the knot, each
 * filled and outlined in the stroke style already set.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} dx @param {number} rx @param {number} ry
 * @param {number} knot @param {number} width
 */
function drawBow(ctx, t, dx, rx, ry, knot, width) {
  ctx.fillStyle = t.bowRed ?? t.accent;
  ctx.lineWidth = width;
  for (const side of [-1, 1]) {
    ellipsePath(ctx, dx * side, 0, rx, ry, 0.25 * side);
    ctx.fill();
    ctx.stroke();
  }
  ellipsePath(ctx, 0, 0, knot, knot);
  ctx.fill();
  ctx.stroke();
}

/**
 * The small emblem on pointer tails, cuffs and hubs, by the theme's style.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} x @param {number} y @param {number} scale
 */
export function drawStyleStud(ctx, t, x, y, scale) {
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(scale, scale);
  ctx.strokeStyle = t.ink;
  const style = styleOf(t);
  if (style === 'sakura') {
    drawBow(ctx, t, 2.8, 2.5, 2.0, 1.5, 1.6);
  } else if (style === 'honey') {
    ctx.beginPath();
    for (let i = 0; i < 6; i++) {
      const a = (-30 + 60 * i) * (Math.PI / 180);
      if (i === 0) ctx.moveTo(Math.cos(a) * 3.8, Math.sin(a) * 3.8);
      else ctx.lineTo(Math.cos(a) * 3.8, Math.sin(a) * 3.8);
    }
    ctx.closePath();
    ctx.fillStyle = t.accentHi ?? '#FFE066';
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ellipsePath(ctx, -1.1, -1.1, 1.0, 1.0);
    ctx.fillStyle = whiteOf(t);
    ctx.fill();
  } else if (style === 'comic') {
    drawThemedStar(ctx, 0, 0, 4.4, 0, t.sparkle ?? t.accentHi ?? '#FFE35A', t.ink);
  } else {
    ellipsePath(ctx, 0, 0, 3.6, 3.0);
    ctx.fillStyle = t.accent;
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ellipsePath(ctx, 1.5, -2.5, 2.2, 1.1, -0.45);
    ctx.fillStyle = '#5FB03D';
    ctx.fill();
    ctx.lineWidth = 1.1;
    ctx.stroke();
  }
  ctx.restore();
}

/**
 * The theme's charm, small: a tangerine, a honey pot, a bow or a star.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} cx @param {number} cy @param {number} [scale] @param {number} [rotation]
 */
export function drawCharmMini(ctx, t, cx, cy, scale = 1, rotation = 0) {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.rotate(rotation);
  ctx.scale(scale, scale);
  ctx.strokeStyle = t.ink;
  const charm = t.charm ?? 'star';
  if (charm === 'tangerine') {
    ellipsePath(ctx, 0, 1, 5.2, 4.4);
    ctx.fillStyle = t.accent;
    ctx.fill();
    ctx.lineWidth = 1.9;
    ctx.stroke();
    ellipsePath(ctx, -1.8, -0.4, 1.6, 1.1, -0.5);
    ctx.fillStyle = t.accentHi ?? '#FFC954';
    ctx.fill();
    ellipsePath(ctx, 1.9, -3.6, 2.6, 1.2, -0.45);
    ctx.fillStyle = '#5FB03D';
    ctx.fill();
    ctx.lineWidth = 1.4;
    ctx.stroke();
  } else if (charm === 'honey') {
    roundedRectPath(ctx, -4.8, -2.6, 9.6, 8.2, 2.6);
    ctx.fillStyle = t.accent;
    ctx.fill();
    ctx.lineWidth = 1.9;
    ctx.stroke();
    roundedRectPath(ctx, -5.2, -5.2, 10.4, 3.0, 1.2);
    ctx.fillStyle = t.accentHi ?? '#FFE875';
    ctx.fill();
    ctx.stroke();
  } else if (charm === 'bow') {
    drawBow(ctx, t, 3.6, 3.2, 2.6, 2.0, 1.8);
  } else {
    drawThemedStar(ctx, 0, 0, 5.2, 0, t.sparkle ?? t.accentHi ?? '#FFE35A', t.ink);
  }
  ctx.restore();
}

/**
 * A round mitten paw with a shaded lower crescent; no arm.
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} [rotation]
 * @param {{fill?: string, shade?: string, ink?: string, rx?: number, ry?: number, lineWidth?: number}} [style]
 */
export function drawCleanMittenPaw(ctx, x, y, rotation = 0, style = {}) {
  const { fill = '#FFFFFF', shade = '#E8DFD2', ink = '#4A2610', rx = 5.8, ry = 4.6, lineWidth = 2.4 } = style;
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rotation);
  ellipsePath(ctx, 0, 0, rx, ry);
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = ink;
  ctx.lineWidth = lineWidth;
  ctx.stroke();
  ctx.save();
  ellipsePath(ctx, 0, 0, Math.max(0.1, rx - 1.1), Math.max(0.1, ry - 1.1));
  ctx.clip();
  ellipsePath(ctx, 0.4, 0.56 * ry, 0.9 * rx, 0.56 * ry);
  ctx.fillStyle = shade;
  ctx.fill();
  ctx.restore();
  ctx.restore();
}

// --- pointer shapes ------------------------------------------------------------------------

/**
 * The normal pointer, its tip at (tipX, tipY).
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [tipX] @param {number} [tipY] @param {number} [scale]
 */
export function drawThemedArrow(ctx, t, tipX = 10, tipY = 8, scale = 1.0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(tipX, tipY);
  ctx.scale(scale, scale);
  // The tip keeps a hair of rounding only, so it stays on the hotspot.
  const honey = style === 'honey';
  const p = honey ? 1.06 : 1;
  const c = honey ? 1.9 : 1;
  roundedPolygon(ctx, [
    [0, 0, 0.5],
    [2 * p - (honey ? 0.6 : 0), 35 * p, 2.2 * c],
    [13.8, 30.8 * p, 1.6 * c],
    [21.4, 47.4 * p - (honey ? 1 : 0), 2.6 * c],
    [32.2 * p - (honey ? 0.8 : 0), 46.9 * p - (honey ? 1.4 : 0), 2.6 * c],
    [25.6, 24.8 * p, 1.5 * c],
    [35.2 * p, 23.0 * p, 2.4 * c],
    [2.6, 0.9, 0.6],
  ], style === 'sakura' ? 1.5 : 0);
  fillAndOutline(ctx, t, bodyGradient(ctx, t, 2, 2, 34, 46), 3.0);
  const gloss = style === 'comic' ? 2.4 : 2.0;
  line(ctx, whiteOf(t), gloss, 4.2, 5.2, 5.0, 27.5);
  line(ctx, whiteOf(t), gloss, 6.6, 5.4, 24.6, 15.8);
  if (style === 'sakura') drawStyleStud(ctx, t, 26.8, 41.0, 0.72);
  else if (style === 'honey') {
    line(ctx, t.accent ?? '#D97B22', 2.4, 21.0, 36.2, 29.8, 32.0);
    drawStyleStud(ctx, t, 26.8, 41.2, 0.68);
  } else if (style === 'comic') drawStyleStud(ctx, t, 26.8, 41.0, 0.76);
  else drawStyleStud(ctx, t, 26.8, 41.2, 0.72);
  ctx.restore();
}

/**
 * The link hand, the index fingertip at (tipX, tipY + tap); a click burst above 0.25 shows ticks.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [tipX] @param {number} [tipY] @param {number} [tap] @param {number} [burst]
 */
export function drawThemedPointingHand(ctx, t, tipX = 32, tipY = 12, tap = 0, burst = 0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(tipX, tipY + tap);
  ctx.beginPath();
  ctx.moveTo(-5.5, 18);
  ctx.lineTo(-5.5, 5.5);
  ctx.quadraticCurveTo(-5.5, 0, 0, 0);
  ctx.quadraticCurveTo(5.5, 0, 5.5, 5.5);
  ctx.lineTo(5.5, 17.5);
  ctx.quadraticCurveTo(8.2, 13.8, 10.8, 17.2);
  ctx.quadraticCurveTo(14.0, 15.6, 16.4, 19.8);
  ctx.quadraticCurveTo(20.2, 18.6, 21.8, 23.4);
  ctx.quadraticCurveTo(23.4, 31.5, 19.6, 37.0);
  ctx.lineTo(12.2, 42);
  ctx.lineTo(12.2, 50);
  ctx.lineTo(-9, 50);
  ctx.lineTo(-9, 42);
  ctx.quadraticCurveTo(-11.5, 39.5, -13.5, 36.5);
  ctx.quadraticCurveTo(-19.6, 31.2, -18.4, 26.4);
  ctx.quadraticCurveTo(-16.4, 22.2, -11.2, 24.6);
  ctx.lineTo(-5.5, 28.5);
  ctx.closePath();
  fillAndOutline(ctx, t, bodyGradient(ctx, t, -10, 0, 14, 44), 2.8);
  roundedRectPath(ctx, -8.5, 42.5, 20.2, 6.8, 2.6);
  const cuff = style === 'sakura' ? (t.bowRed ?? t.accent)
    : style === 'honey' ? (t.accentHi ?? '#FFE066')
      : style === 'comic' ? (t.accentHi ?? '#FFE35A')
        : (t.accentHi ?? t.mid);
  fillAndOutline(ctx, t, cuff, 2.0);
  drawStyleStud(ctx, t, 1.6, 45.9, 0.62);
  ctx.strokeStyle = t.ink;
  ctx.lineWidth = 1.5;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.moveTo(5.6, 19.5); ctx.lineTo(5.8, 24);
  ctx.moveTo(10.9, 19.6); ctx.lineTo(11.1, 25);
  ctx.moveTo(16.4, 22.2); ctx.lineTo(16.6, 27);
  ctx.stroke();
  line(ctx, whiteOf(t), 2.0, -2.2, 5.8, -2.2, 17.5);
  if (burst > 0.25) {
    const c = t.coral ?? t.accent;
    drawThemedTicks(ctx, -11, -3, -0.45, c, 0.78);
    drawThemedTicks(ctx, 11, -3, 0.45, c, 0.78);
  }
  ctx.restore();
}

/**
 * The text I-beam centred on (cx, cy); a typing pip above it while the caret shows, else a charm.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [cx] @param {number} [cy] @param {number} [h]
 * @param {number} [charmRotation] @param {number} [caret]
 */
export function drawThemedIBeam(ctx, t, cx = 30, cy = 60, h = 44, charmRotation = 0.2, caret = 0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(cx, cy);
  const sw = 4.6;
  const serif = 14;
  ctx.beginPath();
  ctx.moveTo(-serif + 1.6, -h);
  ctx.lineTo(serif - 1.6, -h);
  ctx.quadraticCurveTo(serif, -h, serif, -h + 1.6);
  ctx.quadraticCurveTo(serif, -h + 3.4, serif - 1.8, -h + 3.6);
  if (style === 'sakura') ctx.bezierCurveTo(sw + 1, -h + 3.0, sw - 0.6, -h + 7, sw, -h + serif);
  else ctx.quadraticCurveTo(sw, -h + 3.8, sw, -h + serif);
  ctx.lineTo(sw, h - serif);
  if (style === 'sakura') ctx.bezierCurveTo(sw - 0.6, h - 7, sw + 1, h - 3.0, serif - 1.8, h - 3.6);
  else ctx.quadraticCurveTo(sw, h - 3.8, serif - 1.8, h - 3.6);
  ctx.quadraticCurveTo(serif, h - 3.4, serif, h - 1.6);
  ctx.quadraticCurveTo(serif, h, serif - 1.6, h);
  ctx.lineTo(-serif + 1.6, h);
  ctx.quadraticCurveTo(-serif, h, -serif, h - 1.6);
  ctx.quadraticCurveTo(-serif, h - 3.4, -serif + 1.8, h - 3.6);
  if (style === 'sakura') ctx.bezierCurveTo(-sw - 1, h - 3.0, -sw + 0.6, h - 7, -sw, h - serif);
  else ctx.quadraticCurveTo(-sw, h - 3.8, -sw, h - serif);
  ctx.lineTo(-sw, -h + serif);
  if (style === 'sakura') ctx.bezierCurveTo(-sw + 0.6, -h + 7, -sw - 1, -h + 3.0, -serif + 1.8, -h + 3.6);
  else ctx.quadraticCurveTo(-sw, -h + 3.8, -serif + 1.8, -h + 3.6);
  ctx.quadraticCurveTo(-serif, -h + 3.4, -serif, -h + 1.6);
  ctx.quadraticCurveTo(-serif, -h, -serif + 1.6, -h);
  ctx.closePath();
  fillAndOutline(ctx, t, bodyGradient(ctx, t, -10, -h, 10, h), 2.8);
  line(ctx, whiteOf(t), style === 'comic' ? 2.2 : 1.9, -1.8, -h + 13, -1.8, h - 13);
  const band = style === 'sakura' ? (t.bowRed ?? t.accent) : style === 'honey' ? (t.accentHi ?? t.accent)
    : style === 'comic' ? (t.coral ?? t.accent) : t.accent;
  for (const y of [-h + 15.5, h - 18.5]) {
    roundedRectPath(ctx, -5.6, y, 11.2, 3.2, 1.4);
    fillAndOutline(ctx, t, band, 1.4);
  }
  // The midpoint marks leave the hotspot itself to the stem.
  ctx.strokeStyle = t.ink;
  ctx.lineWidth = 1.6;
  ctx.beginPath();
  ctx.moveTo(-6.5, 0); ctx.lineTo(-2.5, 0);
  ctx.moveTo(2.5, 0); ctx.lineTo(6.5, 0);
  ctx.stroke();
  if (caret > 0.1) drawThemedStar(ctx, 14, -h - 2, 4.4, charmRotation, t.sparkle ?? t.accentHi ?? '#FFE35A', t.ink);
  else drawCharmMini(ctx, t, -13, -h + 1, 0.72, 0.4 * charmRotation);
  ctx.restore();
}

/**
 * The precision crosshair: a ring, four bars and a centre dot (a star in the comic style).
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [cx] @param {number} [cy] @param {number} [arm] @param {number} [pulse]
 */
export function drawThemedCrosshair(ctx, t, cx = 38, cy = 44, arm = 23, pulse = 1.0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(cx, cy);
  ellipsePath(ctx, 0, 0, 0.62 * arm, 0.62 * arm);
  ctx.strokeStyle = t.ink;
  ctx.lineWidth = lineWidthOf(t, 4.8);
  ctx.stroke();
  ctx.strokeStyle = style === 'sakura' ? t.top : t.mid;
  ctx.lineWidth = 2.3;
  ctx.stroke();
  const w = 7.4;
  for (let i = 0; i < 4; i++) {
    ctx.save();
    ctx.rotate((i * Math.PI) / 2);
    const len = Math.max(0.1, arm - 7.5);
    roundedRectPath(ctx, 7.5, -w / 2, len, w, 0.48 * w);
    fillAndOutline(ctx, t, bodyGradient(ctx, t, 7.5, -w / 2, 7.5, w / 2), 2.5);
    if (len > 4) line(ctx, whiteOf(t), 1.3, 9.5, -w / 2 + 2, 7.5 + len - 2, -w / 2 + 2);
    ctx.restore();
  }
  if (style === 'comic') {
    drawThemedStar(ctx, 0, 0, 4.2 * pulse, 0, t.sparkle ?? t.accentHi ?? '#FFE35A', t.ink);
  } else {
    ellipsePath(ctx, 0, 0, 3.1 * pulse, 3.1 * pulse);
    ctx.fillStyle = style === 'sakura' ? (t.bowRed ?? t.coral ?? t.accent) : (t.coral ?? t.accent);
    ctx.fill();
    ctx.strokeStyle = t.ink;
    ctx.lineWidth = 1.7;
    ctx.stroke();
  }
  ctx.restore();
}

/**
 * The no-entry sign.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [cx] @param {number} [cy] @param {number} [r] @param {number} [rotation]
 */
export function drawThemedProhibition(ctx, t, cx = 38, cy = 44, r = 21, rotation = 0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(cx, cy);
  ctx.rotate(rotation);
  const red = style === 'sakura' ? (t.bowRed ?? '#E62845') : style === 'honey' ? (t.coral ?? '#E8685A') : (t.coral ?? '#FF7670');
  const ring = ctx.createLinearGradient(-r, -r, r, r);
  ring.addColorStop(0, '#FFD8D6');
  ring.addColorStop(0.55, red);
  ring.addColorStop(1, '#D84A48');
  ellipsePath(ctx, 0, 0, r, r);
  fillAndOutline(ctx, t, ring, 2.8);
  ellipsePath(ctx, 0, 0, 0.62 * r, 0.62 * r);
  fillAndOutline(ctx, t, t.top ?? '#FFF8F6', 2.5);
  ctx.beginPath();
  ctx.arc(0, 0, 0.81 * r, 1.08 * Math.PI, 1.46 * Math.PI);
  ctx.strokeStyle = whiteOf(t);
  ctx.lineWidth = 1.8;
  ctx.stroke();
  ctx.save();
  ctx.rotate(-Math.PI / 4);
  roundedRectPath(ctx, -0.72 * r, -3.5, 1.44 * r, 7, 3.5);
  fillAndOutline(ctx, t, ring, 2.4);
  line(ctx, whiteOf(t), 1.3, -0.45 * r, -1.5, 0.45 * r, -1.5);
  ctx.restore();
  ctx.restore();
}

/**
 * A resize double arrow through (cx, cy), turned by `angle`, its points `halfLength` out.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} cx @param {number} cy @param {number} [angle] @param {number} [halfLength]
 */
export function drawThemedDoubleArrow(ctx, t, cx, cy, angle = 0, halfLength = 44) {
  const style = styleOf(t);
  const L = halfLength;
  const hl = Math.min(18, 0.44 * L);
  const hw = Math.min(13.5, 0.34 * L);
  const sw = style === 'honey' ? 5.3 : 4.9;
  const neck = L - hl;
  ctx.save();
  ctx.translate(cx, cy);
  ctx.rotate(angle);
  const cr = style === 'honey' ? 2.2 : 1.3;
  roundedPolygon(ctx, [
    [-L, 0, 0.4], [-neck, -hw, cr], [-neck, -sw, 0.8], [neck, -sw, 0.8], [neck, -hw, cr],
    [L, 0, 0.4], [neck, hw, cr], [neck, sw, 0.8], [-neck, sw, 0.8], [-neck, hw, cr],
  ], style === 'sakura' ? 0.9 : 0);
  fillAndOutline(ctx, t, bodyGradient(ctx, t, 0, -hw, 0, hw), 2.8);
  if (neck > 10) {
    const c = style === 'sakura' ? (t.bowRed ?? t.accent) : style === 'comic' ? (t.coral ?? t.accent) : t.accent;
    for (const x of [-(neck - 5), neck - 5]) line(ctx, c, 2.1, x, -sw + 1.2, x, sw - 1.2);
  }
  line(ctx, whiteOf(t), style === 'comic' ? 2.1 : 1.8, -neck + 1, -2, neck - 1, -2);
  ctx.restore();
}

/**
 * The move pointer: a horizontal and a vertical double arrow and a hub with the style's stud.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [cx] @param {number} [cy] @param {number} [span]
 */
export function drawThemedMoveArrows(ctx, t, cx = 38, cy = 44, span = 23) {
  drawThemedDoubleArrow(ctx, t, cx, cy, 0, span);
  drawThemedDoubleArrow(ctx, t, cx, cy, Math.PI / 2, span);
  ctx.save();
  ctx.translate(cx, cy);
  ellipsePath(ctx, 0, 0, 7.2, 7.2);
  fillAndOutline(ctx, t, bodyGradient(ctx, t, -8, -8, 8, 8), 2.2);
  ctx.restore();
  drawStyleStud(ctx, t, cx, cy, 0.72);
}

/**
 * The alternate-select arrow pointing up, its tip at (tipX, tipY).
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [tipX] @param {number} [tipY] @param {number} [stemLength]
 */
export function drawThemedUpArrow(ctx, t, tipX = 34, tipY = 14, stemLength = 44.5) {
  const L = stemLength;
  ctx.save();
  ctx.translate(tipX, tipY);
  roundedPolygon(ctx, [
    [0, 0, 0.5], [18.5, 20.5, 1.2], [18.5, 22.8, 0.8], [7.4, 22.8, 0.8], [7.4, L, 3.3],
    [-7.4, L, 3.3], [-7.4, 22.8, 0.8], [-18.5, 22.8, 0.8], [-18.5, 20.5, 1.2],
  ], styleOf(t) === 'sakura' ? 1.1 : 0);
  fillAndOutline(ctx, t, bodyGradient(ctx, t, -18, 0, 18, L), 2.9);
  line(ctx, whiteOf(t), styleOf(t) === 'comic' ? 2.2 : 1.9, -2.5, 7.5, -2.5, L - 6);
  drawStyleStud(ctx, t, 0, L - 8.5, 0.72);
  ctx.restore();
}

/**
 * The handwriting pen, its nib at (nibX, nibY + press), tilted by `wobble`, with a trail of dots.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [nibX] @param {number} [nibY]
 * @param {number} [wobble] @param {number} [press] @param {number} [phase]
 */
export function drawThemedPen(ctx, t, nibX = 10, nibY = 10, wobble = 0, press = 0, phase = 0) {
  const style = styleOf(t);
  ctx.save();
  ctx.translate(nibX, nibY + press);
  ctx.rotate(wobble);
  ctx.fillStyle = t.coral ?? t.accent;
  for (let i = 0; i < 3; i++) {
    const tt = (((phase + 0.35 * i) % 1) + 1) % 1;
    ellipsePath(ctx, -2 + 4.8 * i + 1.1 * Math.sin(TAU * tt), 11 + 1.4 * i, 1.8 - 0.3 * i, 1.8 - 0.3 * i);
    ctx.fill();
  }
  ctx.rotate(0.285 * Math.PI);
  ctx.beginPath();
  ctx.moveTo(0, 0);
  ctx.lineTo(14.5, -5.8);
  ctx.lineTo(14.5, 5.8);
  ctx.closePath();
  fillAndOutline(ctx, t, t.top ?? '#FFF8EC', 2.6);
  ctx.beginPath();
  ctx.moveTo(0, 0);
  ctx.lineTo(5.6, -2.24);
  ctx.lineTo(5.6, 2.24);
  ctx.closePath();
  ctx.fillStyle = t.ink;
  ctx.fill();
  roundedRectPath(ctx, 13.5, -6.5, 5.5, 13, 1.6);
  fillAndOutline(ctx, t, t.accentHi ?? '#FFD466', 2.5);
  roundedRectPath(ctx, 18.5, -6.2, 34, 12.4, 2.4);
  fillAndOutline(ctx, t, bodyGradient(ctx, t, 18.5, -6.2, 18.5, 6.2), 2.7);
  if (style === 'sakura' || style === 'comic') {
    ctx.fillStyle = style === 'sakura' ? (t.bowRed ?? t.accent) : (t.coral ?? t.accent);
    ctx.fillRect(25, -5.4, 5.2, 10.8);
  }
  line(ctx, whiteOf(t), 1.8, 22, -2.8, 48.5, -2.8);
  roundedRectPath(ctx, 51.5, -6, 8.2, 12, 4);
  fillAndOutline(ctx, t, style === 'sakura' ? (t.bowRed ?? t.accent) : (t.coral ?? t.accent), 2.6);
  ctx.restore();
}

/**
 * The busy ring: twelve beads on a track, the lead bead (frame mod 12) with a charm on it and
 * three trail beads behind it in its clockwise travel.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} [cx] @param {number} [cy] @param {number} [r] @param {number} [frame]
 */
export function drawThemedSpinRing(ctx, t, cx = 64, cy = 64, r = 46, frame = 0) {
  ctx.save();
  ctx.translate(cx, cy);
  ellipsePath(ctx, 0, 0, r, r);
  ctx.strokeStyle = t.ink;
  ctx.lineWidth = styleOf(t) === 'comic' ? 8.0 : 7.4;
  ctx.stroke();
  ctx.strokeStyle = t.top;
  ctx.lineWidth = 4.2;
  ctx.stroke();
  const lead = ((Math.round(frame) % 12) + 12) % 12;
  const trail = new Set([(lead + 11) % 12, (lead + 10) % 12, (lead + 9) % 12]);
  /** @param {number} i */
  const beadAt = (i) => {
    const a = (i / 12) * TAU - Math.PI / 2;
    return [Math.cos(a) * r, Math.sin(a) * r];
  };
  for (let i = 0; i < 12; i++) {
    const [x, y] = /** @type {[number, number]} */ (beadAt(i));
    const isLead = i === lead;
    const isTrail = trail.has(i);
    const br = isLead ? 6.4 : isTrail ? 4.9 : 3.3;
    ellipsePath(ctx, x, y, br, br);
    ctx.fillStyle = isLead ? t.accent : isTrail ? t.mid : t.bot;
    ctx.fill();
    ctx.strokeStyle = t.ink;
    ctx.lineWidth = 1.9;
    ctx.stroke();
    if (isLead || isTrail) {
      ellipsePath(ctx, x - 0.28 * br, y - 0.28 * br, 0.28 * br, 0.28 * br);
      ctx.fillStyle = whiteOf(t);
      ctx.fill();
    }
  }
  const [lx, ly] = /** @type {[number, number]} */ (beadAt(lead));
  drawCharmMini(ctx, t, lx, ly, 0.84, 0.25 * Math.sin((frame / 8) * TAU));
  ctx.restore();
}

/**
 * A round badge beside the arrow: "question", "clock", "pin" or "person".
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} cx @param {number} cy
 * @param {'question' | 'clock' | 'pin' | 'person'} kind @param {number} [bob] @param {number} [rotation] @param {number} [scale]
 */
export function drawThemedBadge(ctx, t, cx, cy, kind, bob = 0, rotation = 0, scale = 1) {
  ctx.save();
  ctx.translate(cx, cy + bob);
  ctx.rotate(kind === 'clock' ? 0.08 * Math.sin(2 * rotation) : rotation);
  ctx.scale(scale, scale);
  ctx.lineCap = 'round';
  if (kind === 'question' || kind === 'person') {
    ellipsePath(ctx, 0, 0, 12.2, 12.2);
    fillAndOutline(ctx, t, bodyGradient(ctx, t, -12, -12, 12, 12), 2.6);
    ctx.beginPath();
    ctx.arc(0, 0, 9.2, 1.1 * Math.PI, 1.48 * Math.PI);
    ctx.strokeStyle = whiteOf(t);
    ctx.lineWidth = 1.8;
    ctx.stroke();
    if (kind === 'question') {
      ctx.beginPath();
      ctx.arc(0, -2.5, 4.3, 0.9 * Math.PI, 2.15 * Math.PI);
      ctx.quadraticCurveTo(0, 0.6, 0, 4.4);
      ctx.strokeStyle = t.ink;
      ctx.lineWidth = 2.8;
      ctx.stroke();
      ellipsePath(ctx, 0, 7.6, 1.5, 1.5);
      ctx.fillStyle = t.ink;
      ctx.fill();
    } else {
      ctx.beginPath();
      ctx.arc(0, 8.2, 6.4, 1.12 * Math.PI, 1.88 * Math.PI);
      ctx.closePath();
      fillAndOutline(ctx, t, whiteOf(t), 2.0);
      ellipsePath(ctx, 0, -3.2, 3.6, 3.6);
      fillAndOutline(ctx, t, whiteOf(t), 2.0);
    }
  } else if (kind === 'clock') {
    ellipsePath(ctx, 0, 0, 12.5, 12.5);
    fillAndOutline(ctx, t, t.top ?? '#FFFDF7', 2.6);
    ellipsePath(ctx, 0, 0, 9.2, 9.2);
    ctx.strokeStyle = t.mid;
    ctx.lineWidth = 2.2;
    ctx.stroke();
    const m = 2 * rotation - Math.PI / 2;
    const hAngle = -Math.PI / 6;
    ctx.beginPath();
    ctx.moveTo(0, 0); ctx.lineTo(Math.cos(m) * 5.8, Math.sin(m) * 5.8);
    ctx.moveTo(0, 0); ctx.lineTo(Math.cos(hAngle) * 4.0, Math.sin(hAngle) * 4.0);
    ctx.strokeStyle = t.ink;
    ctx.lineWidth = 2.4;
    ctx.stroke();
    ellipsePath(ctx, 0, 0, 1.7, 1.7);
    ctx.fillStyle = t.accent;
    ctx.fill();
  } else {
    ctx.beginPath();
    ctx.moveTo(0, 13);
    ctx.bezierCurveTo(-4, 8, -11.5, 3.5, -11.5, -3);
    ctx.arc(0, -3, 11.5, Math.PI, 0);
    ctx.bezierCurveTo(11.5, 3.5, 4, 8, 0, 13);
    ctx.closePath();
    fillAndOutline(ctx, t, t.coral ?? t.accent, 2.6);
    ellipsePath(ctx, 0, -2.5, 4.2, 4.2);
    fillAndOutline(ctx, t, whiteOf(t), 2.0);
  }
  ctx.restore();
}
