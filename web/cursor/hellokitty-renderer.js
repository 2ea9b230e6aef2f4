// @ts-check
// The hellokitty pack: pink pointers with petal curves and bow studs, the white kitten with
// her red bow, yellow nose and whiskers, and a small teddy bear beside her.
import {
  beatingStar, beatingTicks, clockBadge, drawBlush, drawCharmMini, drawEyes, drawMouth, drawStarWand, drawThemedStar,
  ellipse, hoppingPin, leaningStagings, makeFrameRenderer, personBadge, plushGroup, questionBadge, risingHeart,
  stageScenes, TICK_GOLD, TICK_PINK, twinStars,
} from './scene-kit.js';

/** @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme */
/** @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D */

/** @type {CursorTheme} */
export const KITTY_CURSOR_THEME = Object.freeze({
  style: 'sakura', charm: 'bow', ink: '#2E181E', white: '#FFFFFF', top: '#FFF0F5', mid: '#FFC2D8',
  bot: '#F4729C', accent: '#E81E35', accentHi: '#FFD646', coral: '#F2334D', sparkle: '#FFD646',
  bowRed: '#E81E35',
});

const T = KITTY_CURSOR_THEME;

/** A triangle ear path. @param {number} side @returns {(ctx: Ctx2D) => void} */
const ear = (side) => (ctx) => {
  ctx.beginPath();
  ctx.moveTo(side * 6, -44);
  ctx.quadraticCurveTo(side * 13, -56, side * 15.5, -53);
  ctx.quadraticCurveTo(side * 17.5, -46, side * 16.5, -39);
  ctx.closePath();
};

/** @type {import('./scene-kit.js').Species} */
const KITTY = {
  ink: T.ink, fur: '#FFFFFF', shade: '#F3E6EA', outline: 1.45, bodyFill: '#FF8FB1',
  body: { rx: 13.5, ry: 13, cy: -13.5 }, head: { rx: 18.5, ry: 13.5, cy: -35 },
  shoulder: { dx: 10, y: -20 }, armLength: 9, armRadius: 3.3, paw: { rx: 4, ry: 3.6 },
  feet: { dx: 6.5, rx: 5.2, ry: 3.6 },
  back: () => [{ path: ear(-1), fill: '#FFFFFF' }, { path: ear(1), fill: '#FFFFFF' }],
  face(ctx, pose) {
    drawEyes(ctx, pose.eyes ?? 'open', 0, -35.5, 8.6, 1.7, T.ink);
    ctx.save();
    ctx.beginPath();
    ctx.ellipse(0, -31.6, 2.3, 1.6, 0, 0, Math.PI * 2);
    ctx.fillStyle = '#FFD646';
    ctx.fill();
    ctx.strokeStyle = T.ink;
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.lineWidth = 1.2;
    ctx.lineCap = 'round';
    for (const side of [-1, 1]) {
      for (const [y0, y1] of [[-33.5, -35], [-31, -31], [-28.8, -27.4]]) {
        ctx.beginPath();
        ctx.moveTo(side * 13.5, /** @type {number} */ (y0));
        ctx.lineTo(side * 20.5, /** @type {number} */ (y1));
        ctx.stroke();
      }
    }
    ctx.restore();
    // A mouth only when she reacts out loud.
    drawMouth(ctx, pose.mouth ?? 'none', 0, -27.6, 4, T.ink);
    drawBlush(ctx, 0, -31, 12.5, 2, '#FFB3C6');
  },
  top(ctx) {
    // The bow over her left ear (our right).
    ctx.save();
    ctx.translate(12, -47);
    ctx.rotate(0.3);
    plushGroup(ctx, T.ink, 1.2, [
      { path: ellipse(-5.2, 0, 5.4, 4.2, 0.3), fill: T.bowRed ?? T.accent },
      { path: ellipse(5.2, 0, 5.4, 4.2, -0.3), fill: T.bowRed ?? T.accent },
    ]);
    plushGroup(ctx, T.ink, 1.2, [{ path: ellipse(0, 0, 2.8, 2.8), fill: T.bowRed ?? T.accent }]);
    ctx.restore();
  },
};

/**
 * The teddy bear friend, sitting at (x, y).
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} s @param {number} [tilt]
 */
function teddy(ctx, x, y, s, tilt = 0) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(tilt);
  ctx.scale(s, s);
  plushGroup(ctx, T.ink, 1.3, [
    { path: ellipse(-6, -20, 3, 3), fill: '#B98155' },
    { path: ellipse(6, -20, 3, 3), fill: '#B98155' },
    { path: ellipse(0, -6.5, 7.5, 7), fill: '#B98155' },
    { path: ellipse(0, -16, 7.5, 6.5), fill: '#B98155' },
  ]);
  ctx.fillStyle = '#E8C9A8';
  ctx.beginPath();
  ctx.ellipse(0, -14, 3.2, 2.4, 0, 0, Math.PI * 2);
  ctx.fill();
  drawEyes(ctx, 'open', 0, -17.5, 3, 0.9, T.ink);
  ctx.fillStyle = T.ink;
  ctx.beginPath();
  ctx.ellipse(0, -14.8, 1.1, 0.8, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
}

/** A candy wand with a star on its tip. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} rot @param {number} glow */
const wand = (ctx, x, y, rot, glow) =>
  drawStarWand(ctx, T, x, y, rot, glow, { width: 2.8, length: 18, outline: 1.1, fill: '#FFC2D8', star: 5, growth: 1.2 });

const SCENES = stageScenes(T, 'hellokitty', KITTY, {
  normal: {
    pose: (d) => ({ x: 82, y: 121, s: 0.9, rot: 0.03 * d.wave, arms: [0.25, 2.3 + 0.35 * d.wave], eyes: d.f === 5 ? 'wink' : 'open' }),
    after: [(ctx, d) => teddy(ctx, 110, 121, 0.7, 0.05 * d.wave), beatingTicks(104, 30, 0.35, TICK_PINK)],
  },
  help: { pose: (d) => ({ x: 82, y: 121, s: 0.9, look: d.wave, rot: 0.05 * d.wave, arms: [0.2, 1.8] }), after: questionBadge(T, 102, 32, 2.2, 0.12) },
  working: {
    pose: () => ({ x: 84, y: 121, s: 0.9, arms: [0.3, 2.0], eyes: 'calm' }),
    after: [(ctx, d) => wand(ctx, 98, 96, 0.35 + 0.1 * d.wave, d.bounce), clockBadge(T, 104, 30)],
  },
  busy: {
    pose: (d) => ({ x: 64, y: 97, s: 0.72, rot: 0.05 * d.wave, arms: [0.15, 0.15], eyes: 'sleepy', squash: 0.03 * d.bounce }),
    after: (ctx) => teddy(ctx, 80, 97, 0.5, 0.2),
  },
  precision: { pose: (d) => ({ x: 86, y: 121, s: 0.88, rot: -0.08, look: -1, arms: [1.8 + 0.2 * d.wave, 0.3] }), after: beatingStar(T, 104, 30, 5.5) },
  // Peeking out from behind the pearl wand of the I-beam.
  text: {
    behind: true,
    pose: (d) => ({ x: 62 + 2 * d.wave, y: 121, s: 0.82, rot: -0.15, arms: [0.3, 1.6], look: -1, eyes: d.f === 4 ? 'wink' : 'open' }),
    after: (ctx, d) => teddy(ctx, 104, 121, 0.75, 0.06 * d.wave),
  },
  handwriting: { pose: () => ({ x: 86, y: 121, s: 0.88, rot: -0.1, arms: [1.2, 0.2], eyes: 'sparkle' }), after: beatingTicks(104, 32, 0.4, TICK_GOLD) },
  unavailable: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [0.3, 1.7 + 0.1 * d.wave], eyes: 'startled', mouth: 'o' }),
    after: beatingTicks(104, 32, 0.3, TICK_PINK),
  },
  vertical: { pose: (d) => ({ x: 82, y: 121, s: 0.9, squash: -0.05 * d.wave, arms: [2.8, 2.8], eyes: 'happy' }), after: beatingTicks(104, 30, 0.3, TICK_PINK) },
  horizontal: {
    behind: true,
    pose: (d) => ({ x: 66 + 1.4 * d.wave, y: 104, s: 0.78, rot: -0.05 * d.wave, arms: [1.5, 1.5], legs: d.f % 2 ? 'stepB' : 'stepA', eyes: 'happy' }),
    after: (ctx, d) => drawCharmMini(ctx, T, 104, 30, 1.4, 0.2 * d.wave),
  },
  ...leaningStagings({ s: 0.88, rot: [-0.12, 0.1], sway: 0.03, reach: 2.2 }, (ctx, turn) => drawThemedStar(ctx, 104, 30, 5.5, turn, T.sparkle, T.ink)),
  move: {
    pose: (d) => ({ x: 84, y: 121 - 1.5 * d.bounce, s: 0.88, arms: [0.3, 2.0 + 0.6 * d.wave] }),
    after: [(ctx, d) => teddy(ctx, 110, 121, 0.62, 0.1 * d.wave), beatingTicks(104, 30, 0.35, TICK_PINK)],
  },
  alternate: {
    pose: (d) => ({ x: 88, y: 121 - 2.5 * d.bounce, s: 0.86, arms: [2.6, 2.6], eyes: 'sparkle', mouth: 'open', legs: d.bounce > 0.5 ? 'tuck' : 'stand' }),
    after: twinStars(T, [64, 70], [114, 58], 4.6),
  },
  link: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [0.3, 2.3 + 0.4 * d.wave], eyes: 'wink' }),
    after: [(ctx, d) => wand(ctx, 108, 100, -0.3 + 0.15 * d.wave, d.bounce), beatingTicks(104, 30, 0.35, TICK_PINK)],
  },
  pin: { before: hoppingPin(T, 'hellokitty'), pose: () => ({ x: 90, y: 121, s: 0.86, look: -1, arms: [0.8, 0.25] }) },
  person: {
    before: personBadge(T),
    pose: (d) => ({ x: 88, y: 121, s: 0.86, arms: [0.3, 2.3 + 0.3 * d.wave], eyes: 'happy', mouth: 'smile' }),
    after: risingHeart(T),
  },
});

export const drawHelloKittyCursorFrame = makeFrameRenderer(SCENES);
