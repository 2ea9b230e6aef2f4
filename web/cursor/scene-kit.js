// @ts-check
// What the four pack renderers share: the frame contract, the animation drivers, the placement
// of every state's pointer shape (the anchors at rest are the hotspots), and the plush figure
// that each renderer dresses as its own mascot. A renderer is a theme, a mascot, its props and
// a staging per state; this module turns that into the frame function the builder calls.
import {
  INTEGRATED_HOTSPOTS, drawCharmMini, drawThemedArrow, drawThemedBadge, drawThemedCrosshair, drawThemedDoubleArrow,
  drawThemedIBeam, drawThemedMoveArrows, drawThemedPen, drawThemedPointingHand, drawThemedProhibition,
  drawThemedSpinRing, drawThemedStar, drawThemedTicks, drawThemedUpArrow, renderStickerFrame,
} from './cursor-kit.js';

/**
 * @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D
 * @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme
 * @typedef {'capybara' | 'rilakkuma' | 'hellokitty' | 'usagi'} PackId
 * @typedef {{f: number, phase: number, wave: number, bounce: number, tick: number}} Drivers
 * @typedef {{shape: 'arrow', x: number, y: number, scale: number}
 *   | {shape: 'ring', x: number, y: number, r: number, frame: number}
 *   | {shape: 'crosshair', x: number, y: number, arm: number, pulse: number}
 *   | {shape: 'ibeam', x: number, y: number, half: number, charmRotation: number, caret: number}
 *   | {shape: 'pen', x: number, y: number, wobble: number, press: number, phase: number}
 *   | {shape: 'prohibition', x: number, y: number, r: number, rotation: number}
 *   | {shape: 'double', x: number, y: number, angle: number, half: number}
 *   | {shape: 'move', x: number, y: number, span: number}
 *   | {shape: 'up', x: number, y: number, stem: number}
 *   | {shape: 'hand', x: number, y: number, tap: number, burst: number}} Placement
 * @typedef {(ctx: Ctx2D, d: Drivers) => void} Scene
 * @typedef {(ctx: Ctx2D, stateId: string, frame: number, side?: number) => void} FrameRenderer
 */

const TAU = Math.PI * 2;

/** Every state loops in 8 frames. */
export const LOOP_FRAMES = 8;

/** The frame index a renderer draws: modulo 8, for negative indices too; not a number is 0. @param {number} frame */
export function loopFrame(frame) {
  const n = Math.trunc(Number(frame));
  if (!Number.isFinite(n)) return 0;
  return ((n % LOOP_FRAMES) + LOOP_FRAMES) % LOOP_FRAMES;
}

/** The animation drivers of a frame: phase, wave, bounce and tick scale. @param {number} frame @returns {Drivers} */
export function frameDrivers(frame) {
  const f = loopFrame(frame);
  const phase = (f / LOOP_FRAMES) * TAU;
  return {
    f, phase, wave: Math.sin(phase), bounce: Math.abs(Math.sin(phase)),
    tick: 0.65 + 0.35 * (0.5 + 0.5 * Math.sin(2 * phase)),
  };
}

/** The 17 state ids the scenes cover. */
export const STATE_IDS = Object.freeze(Object.keys(INTEGRATED_HOTSPOTS));

/**
 * Where and how a state's pointer is drawn in a frame. At rest (frame 0: wave and bounce 0)
 * every anchor is the state's hotspot; in other frames the sliding, hopping, shaking and
 * tapping anchors move a few units while the hotspot stays.
 * @param {PackId} pack @param {string} stateId @param {Drivers} d @returns {Placement}
 */
export function pointerPlacement(pack, stateId, d) {
  const capy = pack === 'capybara';
  const usagi = pack === 'usagi';
  const s2 = Math.sin(2 * d.phase);
  switch (stateId) {
    case 'normal': return { shape: 'arrow', x: 10, y: 8, scale: 1.0 };
    case 'help': case 'working': case 'pin': case 'person': return { shape: 'arrow', x: 10, y: 8, scale: 0.98 };
    case 'busy': return { shape: 'ring', x: 64, y: 64, r: capy ? 44 : 43, frame: d.f };
    case 'precision':
      return {
        shape: 'crosshair', x: 38, y: 44, arm: 21 + (capy ? 1.0 : 0.8) * d.wave,
        pulse: 0.9 + (capy ? 0.25 : 0.22) * d.bounce,
      };
    case 'text': {
      const half = capy ? 44 : pack === 'hellokitty' ? 43 : 42;
      const charmRotation = capy ? 0.45 + 0.25 * d.wave : usagi ? 0.4 * d.wave : 0.08 * d.wave;
      return { shape: 'ibeam', x: 30, y: 60, half, charmRotation, caret: d.f % 4 < 2 ? 1 : 0 };
    }
    case 'handwriting':
      return { shape: 'pen', x: 10, y: 10, wobble: 0.11 * s2, press: 1.4 * Math.abs(s2), phase: d.f / LOOP_FRAMES };
    case 'unavailable': {
      const shake = (usagi ? 2.0 : 1.8) * s2;
      const rotation = capy ? 0.09 * s2 : usagi ? 0.06 * shake : 0.05 * shake;
      return { shape: 'prohibition', x: 38 + shake, y: 44, r: capy ? 20.5 : 20, rotation };
    }
    case 'vertical': return { shape: 'double', x: 30, y: 62, angle: Math.PI / 2, half: 43 + 2.8 * d.wave };
    case 'horizontal': {
      const c = Math.cos(d.phase);
      if (capy) return { shape: 'double', x: 64 + 1.71 * d.wave, y: 86, angle: 0, half: 44 + 2 * c };
      if (pack === 'rilakkuma') return { shape: 'double', x: 64 + 1.4 * d.wave, y: 86, angle: 0, half: 44 + 2 * c };
      if (pack === 'hellokitty') return { shape: 'double', x: 64 + 1.4 * d.wave, y: 96, angle: 0, half: 45 + 2 * c };
      // At rest the half length is 31.8, so the usagi arrow spans 14..78 around its hotspot.
      return { shape: 'double', x: 46 + 0.875 * d.wave, y: 62, angle: 0, half: 30 + 1.8 * c };
    }
    case 'diagonal1': case 'diagonal2':
      return {
        shape: 'double', x: 38, y: 44, angle: stateId === 'diagonal1' ? Math.PI / 4 : -Math.PI / 4,
        half: (capy ? 25 : 26) + 2.2 * d.wave,
      };
    case 'move': return { shape: 'move', x: 38, y: 44, span: 21.5 + 1.8 * d.wave };
    case 'alternate': {
      const j = d.bounce;
      if (pack === 'rilakkuma') return { shape: 'up', x: 42, y: 14 - 2.2 * j, stem: 44.5 };
      return { shape: 'up', x: 34, y: 14 - (usagi ? 2.6 : 2.2) * j, stem: 44.5 };
    }
    case 'link':
      return { shape: 'hand', x: 32, y: 12, tap: 1.4 * Math.max(0, s2), burst: d.f === 2 || d.f === 3 ? 1 : 0 };
    default: return { shape: 'arrow', x: 10, y: 8, scale: 0.98 };
  }
}

/** The placement's anchor: where its tip or centre is drawn. @param {Placement} p @returns {[number, number]} */
export function placementAnchor(p) {
  if (p.shape === 'hand') return [p.x, p.y + p.tap];
  if (p.shape === 'pen') return [p.x, p.y + p.press];
  return [p.x, p.y];
}

/** @param {Ctx2D} ctx @param {CursorTheme} t @param {Placement} p */
export function drawPlacement(ctx, t, p) {
  switch (p.shape) {
    case 'arrow': return drawThemedArrow(ctx, t, p.x, p.y, p.scale);
    case 'ring': return drawThemedSpinRing(ctx, t, p.x, p.y, p.r, p.frame);
    case 'crosshair': return drawThemedCrosshair(ctx, t, p.x, p.y, p.arm, p.pulse);
    case 'ibeam': return drawThemedIBeam(ctx, t, p.x, p.y, p.half, p.charmRotation, p.caret);
    case 'pen': return drawThemedPen(ctx, t, p.x, p.y, p.wobble, p.press, p.phase);
    case 'prohibition': return drawThemedProhibition(ctx, t, p.x, p.y, p.r, p.rotation);
    case 'double': return drawThemedDoubleArrow(ctx, t, p.x, p.y, p.angle, p.half);
    case 'move': return drawThemedMoveArrows(ctx, t, p.x, p.y, p.span);
    case 'up': return drawThemedUpArrow(ctx, t, p.x, p.y, p.stem);
    case 'hand': return drawThemedPointingHand(ctx, t, p.x, p.y, p.tap, p.burst);
    default: return undefined;
  }
}

/**
 * The pin badge of the pin state: it hops, squashing as it lands.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {PackId} pack @param {Drivers} d @param {number} x @param {number} y
 */
export function drawHoppingPin(ctx, t, pack, d, x, y) {
  const h = d.bounce;
  const scale = h < 0.25 ? 0.88 : 1 + 0.08 * h;
  drawThemedBadge(ctx, t, x, y, 'pin', -5.2 * h, (pack === 'usagi' ? 0.14 : 0.12) * d.wave, scale);
}

// --- the plush figure ----------------------------------------------------------------------

/**
 * @typedef {{path: (ctx: Ctx2D) => void, fill: string | CanvasGradient}} PlushPart
 */

/**
 * Parts drawn as one plush piece: a single ink outline around all of them, behind every fill.
 * @param {Ctx2D} ctx @param {string} ink @param {number} width @param {PlushPart[]} parts
 */
export function plushGroup(ctx, ink, width, parts) {
  ctx.save();
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.strokeStyle = ink;
  ctx.fillStyle = ink;
  ctx.lineWidth = width * 2;
  for (const part of parts) {
    part.path(ctx);
    ctx.fill();
    ctx.stroke();
  }
  for (const part of parts) {
    part.path(ctx);
    ctx.fillStyle = part.fill;
    ctx.fill();
  }
  ctx.restore();
}

/** @param {number} x @param {number} y @param {number} rx @param {number} ry @param {number} [rot] @returns {(ctx: Ctx2D) => void} */
export const ellipse = (x, y, rx, ry, rot = 0) => (ctx) => {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rot, 0, TAU);
};

/** A limb: a capsule from (x0, y0) to (x1, y1) of radius r. @param {number} x0 @param {number} y0 @param {number} x1 @param {number} y1 @param {number} r @returns {(ctx: Ctx2D) => void} */
export const capsule = (x0, y0, x1, y1, r) => (ctx) => {
  const a = Math.atan2(y1 - y0, x1 - x0);
  ctx.beginPath();
  ctx.arc(x0, y0, r, a + Math.PI / 2, a - Math.PI / 2);
  ctx.arc(x1, y1, r, a - Math.PI / 2, a + Math.PI / 2);
  ctx.closePath();
};

/**
 * @typedef {'open' | 'happy' | 'calm' | 'sparkle' | 'startled' | 'wink' | 'sleepy'} EyeKind
 * @typedef {'smile' | 'open' | 'laugh' | 'o' | 'flat' | 'cat' | 'none'} MouthKind
 */

/**
 * A pair of eyes at (±dx, y) of size r.
 * @param {Ctx2D} ctx @param {EyeKind} kind @param {number} x @param {number} y @param {number} dx @param {number} r @param {string} ink
 */
export function drawEyes(ctx, kind, x, y, dx, r, ink) {
  ctx.save();
  ctx.lineCap = 'round';
  ctx.strokeStyle = ink;
  ctx.fillStyle = ink;
  for (const side of [-1, 1]) {
    const ex = x + side * dx;
    const k = kind === 'wink' && side === 1 ? 'happy' : kind === 'wink' ? 'open' : kind;
    ctx.lineWidth = Math.max(1.2, r * 0.75);
    if (k === 'happy') {
      ctx.beginPath();
      ctx.arc(ex, y + r * 0.5, r * 1.05, 1.15 * Math.PI, 1.85 * Math.PI);
      ctx.stroke();
    } else if (k === 'calm' || k === 'sleepy') {
      ctx.beginPath();
      ctx.arc(ex, y - r * 0.4, r * 1.0, 0.15 * Math.PI, 0.85 * Math.PI);
      ctx.stroke();
    } else if (k === 'startled') {
      ctx.beginPath();
      ctx.ellipse(ex, y, r * 1.25, r * 1.35, 0, 0, TAU);
      ctx.fillStyle = '#FFFFFF';
      ctx.fill();
      ctx.lineWidth = Math.max(1, r * 0.5);
      ctx.stroke();
      ctx.beginPath();
      ctx.ellipse(ex, y + 0.2 * r, r * 0.5, r * 0.55, 0, 0, TAU);
      ctx.fillStyle = ink;
      ctx.fill();
    } else {
      ctx.beginPath();
      ctx.ellipse(ex, y, r * 0.85, r * 1.05, 0, 0, TAU);
      ctx.fillStyle = ink;
      ctx.fill();
      ctx.fillStyle = '#FFFFFF';
      if (k === 'sparkle') {
        drawSparkleGlint(ctx, ex - r * 0.2, y - r * 0.3, r * 0.75);
        ctx.beginPath();
        ctx.arc(ex + r * 0.35, y + r * 0.45, r * 0.2, 0, TAU);
        ctx.fill();
      } else {
        ctx.beginPath();
        ctx.arc(ex - r * 0.28, y - r * 0.4, r * 0.34, 0, TAU);
        ctx.fill();
      }
    }
  }
  ctx.restore();
}

/** A tiny four-point glint. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} r */
function drawSparkleGlint(ctx, x, y, r) {
  ctx.beginPath();
  for (let i = 0; i < 8; i++) {
    const a = -Math.PI / 2 + (i / 8) * TAU;
    const rr = i % 2 === 0 ? r : 0.35 * r;
    if (i === 0) ctx.moveTo(x + Math.cos(a) * rr, y + Math.sin(a) * rr);
    else ctx.lineTo(x + Math.cos(a) * rr, y + Math.sin(a) * rr);
  }
  ctx.closePath();
  ctx.fill();
}

/**
 * A mouth centred at (x, y), `w` wide.
 * @param {Ctx2D} ctx @param {MouthKind} kind @param {number} x @param {number} y @param {number} w @param {string} ink @param {string} [inside]
 */
export function drawMouth(ctx, kind, x, y, w, ink, inside = '#E86A6A') {
  if (kind === 'none') return;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = ink;
  ctx.lineWidth = Math.max(1.1, w * 0.22);
  ctx.beginPath();
  if (kind === 'smile') {
    ctx.arc(x, y - w * 0.35, w * 0.5, 0.2 * Math.PI, 0.8 * Math.PI);
    ctx.stroke();
  } else if (kind === 'cat') {
    ctx.arc(x - w * 0.25, y - w * 0.1, w * 0.25, 0.05 * Math.PI, 0.95 * Math.PI);
    ctx.moveTo(x + w * 0.5, y - w * 0.1);
    ctx.arc(x + w * 0.25, y - w * 0.1, w * 0.25, 0.05 * Math.PI, 0.95 * Math.PI);
    ctx.stroke();
  } else if (kind === 'flat') {
    ctx.moveTo(x - w * 0.35, y);
    ctx.lineTo(x + w * 0.35, y);
    ctx.stroke();
  } else {
    // open, laugh and o: a filled mouth with a tongue.
    const rx = kind === 'o' ? w * 0.28 : w * 0.5;
    const ry = kind === 'laugh' ? w * 0.5 : w * 0.32;
    if (kind === 'laugh') {
      ctx.moveTo(x - rx, y - ry * 0.3);
      ctx.quadraticCurveTo(x, y - ry * 0.55, x + rx, y - ry * 0.3);
      ctx.quadraticCurveTo(x + rx * 0.8, y + ry, x, y + ry);
      ctx.quadraticCurveTo(x - rx * 0.8, y + ry, x - rx, y - ry * 0.3);
    } else {
      ctx.ellipse(x, y, rx, ry, 0, 0, TAU);
    }
    ctx.closePath();
    ctx.fillStyle = ink;
    ctx.fill();
    ctx.stroke();
    ctx.beginPath();
    ctx.ellipse(x, y + ry * 0.45, rx * 0.55, ry * 0.4, 0, 0, TAU);
    ctx.fillStyle = inside;
    ctx.fill();
  }
  ctx.restore();
}

/** Two blush ovals. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} dx @param {number} r @param {string} colour */
export function drawBlush(ctx, x, y, dx, r, colour) {
  ctx.save();
  ctx.fillStyle = colour;
  ctx.globalAlpha *= 0.75;
  for (const side of [-1, 1]) {
    ctx.beginPath();
    ctx.ellipse(x + side * dx, y, r, r * 0.62, 0, 0, TAU);
    ctx.fill();
  }
  ctx.restore();
}

/** A small heart. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} r @param {string} fill @param {string} ink */
export function drawHeart(ctx, x, y, r, fill, ink) {
  ctx.save();
  ctx.translate(x, y);
  ctx.beginPath();
  ctx.moveTo(0, r * 0.9);
  ctx.bezierCurveTo(-r * 1.4, -r * 0.1, -r * 0.7, -r * 1.2, 0, -r * 0.45);
  ctx.bezierCurveTo(r * 0.7, -r * 1.2, r * 1.4, -r * 0.1, 0, r * 0.9);
  ctx.closePath();
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = ink;
  ctx.lineWidth = 1.6;
  ctx.lineJoin = 'round';
  ctx.stroke();
  ctx.restore();
}

/**
 * How a figure stands in a scene. Arm angles are radians from hanging down (0) through
 * straight out (pi/2) to straight up (pi); negative angles reach in front of the body.
 * @typedef {{
 *   x: number, y: number, s?: number, rot?: number, squash?: number,
 *   arms?: [number, number], eyes?: EyeKind, mouth?: MouthKind, look?: number,
 *   legs?: 'stand' | 'stepA' | 'stepB' | 'tuck', glasses?: boolean, glint?: number,
 * }} Pose
 */

/**
 * A species as the plush figure draws it, on a grid where the feet stand at (0, 0) and the
 * head is about 50 units up.
 * @typedef {{
 *   ink: string, fur: string, shade: string, outline?: number, bodyFill?: string, armFill?: string,
 *   body: {rx: number, ry: number, cy: number}, head: {rx: number, ry: number, cy: number},
 *   shoulder: {dx: number, y: number}, armLength: number, armRadius: number, paw: {rx: number, ry: number},
 *   pawFill?: string, pawShade?: string, feet: {dx: number, rx: number, ry: number},
 *   back?: (pose: Pose) => PlushPart[],
 *   inner?: (ctx: Ctx2D, pose: Pose) => void,
 *   face: (ctx: Ctx2D, pose: Pose) => void,
 *   top?: (ctx: Ctx2D, pose: Pose) => void,
 * }} Species
 */

/**
 * Draws a plush figure in a pose: back parts, then body and head as one outlined piece, the
 * inner patches and the face, then the arms in front, then what sits on top (bows, fruit).
 * @param {Ctx2D} ctx @param {Species} sp @param {Pose} pose
 */
export function drawPlushFigure(ctx, sp, pose) {
  const s = pose.s ?? 1;
  const w = sp.outline ?? 1.5;
  ctx.save();
  ctx.translate(pose.x, pose.y);
  ctx.rotate(pose.rot ?? 0);
  const squash = pose.squash ?? 0;
  ctx.scale(s * (1 + squash * 0.5), s * (1 - squash));
  const legs = pose.legs ?? 'stand';
  const lift = (/** @type {number} */ side) =>
    legs === 'stepA' ? (side < 0 ? -3 : 0) : legs === 'stepB' ? (side < 0 ? 0 : -3) : legs === 'tuck' ? -2 : 0;
  /** @type {PlushPart[]} */
  const back = [...(sp.back ? sp.back(pose) : [])];
  for (const side of [-1, 1]) back.push({ path: ellipse(side * sp.feet.dx, -sp.feet.ry + lift(side), sp.feet.rx, sp.feet.ry), fill: sp.fur });
  plushGroup(ctx, sp.ink, w, back);
  plushGroup(ctx, sp.ink, w, [
    { path: ellipse(0, sp.body.cy, sp.body.rx, sp.body.ry), fill: sp.bodyFill ?? sp.fur },
    { path: ellipse(0, sp.head.cy, sp.head.rx, sp.head.ry), fill: sp.fur },
  ]);
  if (sp.inner) sp.inner(ctx, pose);
  ctx.save();
  ctx.translate((pose.look ?? 0) * 2.2, 0);
  sp.face(ctx, pose);
  ctx.restore();
  const [left, right] = pose.arms ?? [0.25, 0.25];
  for (const [side, angle] of /** @type {[number, number][]} */ ([[-1, left], [1, right]])) {
    const sx = side * sp.shoulder.dx;
    const sy = sp.shoulder.y;
    const px = sx + side * Math.sin(angle) * sp.armLength;
    const py = sy + Math.cos(angle) * sp.armLength;
    plushGroup(ctx, sp.ink, w * 0.85, [
      { path: capsule(sx, sy, px, py, sp.armRadius), fill: sp.armFill ?? sp.fur },
      { path: ellipse(px, py, sp.paw.rx, sp.paw.ry, angle * side * 0.3), fill: sp.pawFill ?? sp.fur },
    ]);
    if (sp.pawShade) {
      ctx.save();
      ctx.beginPath();
      ctx.ellipse(px, py + sp.paw.ry * 0.35, sp.paw.rx * 0.6, sp.paw.ry * 0.4, 0, 0, TAU);
      ctx.fillStyle = sp.pawShade;
      ctx.fill();
      ctx.restore();
    }
  }
  if (pose.glasses) drawSunglasses(ctx, sp, pose);
  if (sp.top) sp.top(ctx, pose);
  ctx.restore();
}

/** Round sunglasses over the eyes with a glint that slides across. @param {Ctx2D} ctx @param {Species} sp @param {Pose} pose */
function drawSunglasses(ctx, sp, pose) {
  const y = sp.head.cy - 1;
  const dx = sp.head.rx * 0.42;
  ctx.save();
  ctx.translate((pose.look ?? 0) * 2.2, 0);
  ctx.fillStyle = '#2B2B3A';
  ctx.strokeStyle = sp.ink;
  ctx.lineWidth = 1.6;
  for (const side of [-1, 1]) {
    ctx.beginPath();
    ctx.ellipse(side * dx, y, 5.4, 4.2, 0, 0, TAU);
    ctx.fill();
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.moveTo(-dx + 5, y - 1);
  ctx.quadraticCurveTo(0, y - 3, dx - 5, y - 1);
  ctx.stroke();
  const g = pose.glint ?? 0;
  ctx.strokeStyle = '#FFFFFF';
  ctx.lineWidth = 1.4;
  for (const side of [-1, 1]) {
    const gx = side * dx - 3 + 6 * g;
    ctx.beginPath();
    ctx.moveTo(gx - 1.2, y + 2);
    ctx.lineTo(gx + 1.2, y - 2);
    ctx.stroke();
  }
  ctx.restore();
}

// --- the renderer ----------------------------------------------------------------------

/**
 * The frame function of a pack: the sticker frame of the state's scene in a frame (modulo 8);
 * a state id outside the 17 draws the person scene.
 * @param {Record<string, Scene>} scenes @returns {FrameRenderer}
 */
export function makeFrameRenderer(scenes) {
  return (ctx, stateId, frame, side = 128) => {
    const scene = Object.hasOwn(scenes, stateId) ? scenes[stateId] : scenes.person;
    const d = frameDrivers(frame);
    renderStickerFrame(ctx, side, (g) => scene?.(g, d), '#FFFFFF');
  };
}

/**
 * A state's scene: what lies behind the pointer (a mascot the pointer passes in front of, a
 * companion), the pointer, then the mascot and extras in front.
 * @param {CursorTheme} theme @param {PackId} pack @param {string} stateId
 * @param {{behind?: Scene, front?: Scene}} parts @returns {Scene}
 */
export function pointerScene(theme, pack, stateId, parts) {
  return (ctx, d) => {
    parts.behind?.(ctx, d);
    drawPlacement(ctx, theme, pointerPlacement(pack, stateId, d));
    parts.front?.(ctx, d);
  };
}

// --- props and colours several packs share -------------------------------------------------

/** The attention ticks' two colours, the same in every pack. */
export const TICK_GOLD = '#F5B82E';
export const TICK_PINK = '#FF7B9C';

/**
 * A wand at (x, y), turned by `rot`: a stick `length` long and `width` wide, and the theme's star
 * on its tip, larger by `growth` at full glow.
 * @param {Ctx2D} ctx @param {CursorTheme} t @param {number} x @param {number} y @param {number} rot @param {number} glow
 * @param {{width: number, length: number, outline: number, fill: string, star: number, growth: number}} wand
 */
export function drawStarWand(ctx, t, x, y, rot, glow, wand) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  const stick = (/** @type {Ctx2D} */ c) => {
    c.beginPath();
    c.rect(-wand.width / 2, -wand.length, wand.width, wand.length);
  };
  plushGroup(ctx, t.ink, wand.outline, [{ path: stick, fill: wand.fill }]);
  drawThemedStar(ctx, 0, -(wand.length + 3), wand.star + wand.growth * glow, 0, t.sparkle, t.ink);
  ctx.restore();
}

// --- staging: a mascot and its props around the pointer ------------------------------------

/**
 * How a state stages the mascot: its pose in the frame, in front of the pointer or behind it;
 * what is drawn before it (a badge it stands by) and after it (props, friends, ornaments).
 * @typedef {{pose: (d: Drivers) => Pose, behind?: boolean, before?: Scene, after?: Scene | Scene[]}} Staging
 */

/**
 * A pack's scenes from its mascot and one staging per state: behind the pointer the mascot when
 * it stands there; in front the `before` steps, the mascot, then the `after` steps.
 * @param {CursorTheme} theme @param {PackId} pack @param {Species} species @param {Record<string, Staging>} stagings
 * @returns {Record<string, Scene>}
 */
export function stageScenes(theme, pack, species, stagings) {
  /** @type {Record<string, Scene>} */
  const scenes = {};
  for (const [stateId, st] of Object.entries(stagings)) {
    const after = st.after === undefined ? [] : [st.after].flat();
    /** @type {Scene} */
    const mascot = (ctx, d) => drawPlushFigure(ctx, species, st.pose(d));
    scenes[stateId] = pointerScene(theme, pack, stateId, {
      behind: st.behind ? mascot : undefined,
      front(ctx, d) {
        st.before?.(ctx, d);
        if (!st.behind) mascot(ctx, d);
        for (const step of after) step(ctx, d);
      },
    });
  }
  return scenes;
}

/**
 * The two diagonal stagings: the mascot leans into the pointer, reaching up on its side, and an
 * ornament turns with the frame (one way, then the other).
 * @param {{s: number, rot: [number, number], sway: number, reach: number}} lean
 *   scale; rest tilt of diagonal1 and diagonal2; tilt swing with the wave; the raised arm's angle
 * @param {(ctx: Ctx2D, rotation: number) => void} ornament drawn at the frame's turn
 * @returns {{diagonal1: Staging, diagonal2: Staging}}
 */
export function leaningStagings(lean, ornament) {
  const [rot1, rot2] = lean.rot;
  return {
    diagonal1: {
      pose: (d) => ({ x: 86, y: 121, s: lean.s, rot: rot1 - lean.sway * d.wave, arms: [lean.reach, 0.4], look: -1 }),
      after: (ctx, d) => ornament(ctx, d.phase / 4),
    },
    diagonal2: {
      pose: (d) => ({ x: 86, y: 121, s: lean.s, rot: rot2 + lean.sway * d.wave, arms: [0.4, lean.reach], look: 1 }),
      after: (ctx, d) => ornament(ctx, -d.phase / 4),
    },
  };
}

/** Attention ticks whose size beats with the frame. @param {number} x @param {number} y @param {number} rotation @param {string} colour @returns {Scene} */
export const beatingTicks = (x, y, rotation, colour) => (ctx, d) => drawThemedTicks(ctx, x, y, rotation, colour, d.tick);

/** The theme's star, its size beating with the frame. @param {CursorTheme} t @param {number} x @param {number} y @param {number} r @returns {Scene} */
export const beatingStar = (t, x, y, r) => (ctx, d) => drawThemedStar(ctx, x, y, r * d.tick, 0, t.sparkle, t.ink);

/**
 * Two stars cheering on either side, turning against each other, one growing as the other shrinks.
 * @param {CursorTheme} t @param {[number, number]} first @param {[number, number]} second @param {number} r @returns {Scene}
 */
export const twinStars = (t, [ax, ay], [bx, by], r) => (ctx, d) => {
  drawThemedStar(ctx, ax, ay, r * d.tick, d.phase / 4, t.sparkle, t.ink);
  drawThemedStar(ctx, bx, by, r * (1.3 - d.tick), -d.phase / 4, t.sparkle, t.ink);
};

/**
 * The question badge, bobbing and swaying by the given amounts.
 * @param {CursorTheme} t @param {number} x @param {number} y @param {number} bob @param {number} sway @returns {Scene}
 */
export const questionBadge = (t, x, y, bob, sway) => (ctx, d) =>
  drawThemedBadge(ctx, t, x, y, 'question', bob * d.wave, sway * d.wave);

/** The clock badge, its hand going round once a loop. @param {CursorTheme} t @param {number} x @param {number} y @returns {Scene} */
export const clockBadge = (t, x, y) => (ctx, d) => drawThemedBadge(ctx, t, x, y, 'clock', 1.6 * d.wave, d.phase);

/** The person state's badge beside the arrow. @param {CursorTheme} t @returns {Scene} */
export const personBadge = (t) => (ctx, d) => drawThemedBadge(ctx, t, 64, 70, 'person', 1.5 * d.wave, 0, 0.9);

/** The pin state's hopping badge. @param {CursorTheme} t @param {PackId} pack @returns {Scene} */
export const hoppingPin = (t, pack) => (ctx, d) => drawHoppingPin(ctx, t, pack, d, 56, 56);

/**
 * A keepsake floating up over the loop and fading to half: `draw` puts it at height y.
 * @param {(ctx: Ctx2D, d: Drivers, y: number) => void} draw @returns {Scene}
 */
export const risingKeepsake = (draw) => (ctx, d) => {
  ctx.save();
  ctx.globalAlpha = 1 - 0.5 * (d.f / 8);
  draw(ctx, d, 40 - (d.f / 8) * 10);
  ctx.restore();
};

/** The rising pink heart of the person state. @param {CursorTheme} t @returns {Scene} */
export const risingHeart = (t) => risingKeepsake((ctx, _d, y) => drawHeart(ctx, 108, y, 5, '#FF8FAB', t.ink));

export { drawCharmMini, drawThemedBadge, drawThemedStar, drawThemedTicks };
