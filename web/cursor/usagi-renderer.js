// @ts-check
// The usagi pack: custard pointers with heavier comic outlines and star studs, the cream rabbit
// with long ears and a loud laugh, waving its star wand and a sky-blue book.
import {
  beatingStar, beatingTicks, clockBadge, drawBlush, drawEyes, drawMouth, drawStarWand, drawThemedStar, ellipse,
  hoppingPin, leaningStagings, makeFrameRenderer, personBadge, plushGroup, questionBadge, risingKeepsake, stageScenes,
  TICK_GOLD, TICK_PINK, twinStars,
} from './scene-kit.js';

/** @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme */
/** @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D */

/** @type {CursorTheme} */
export const USAGI_CURSOR_THEME = Object.freeze({
  style: 'comic', charm: 'star', ink: '#4E2F1D', white: '#FFFFFF', top: '#FFFBE6', mid: '#FFE68A',
  bot: '#F8BA50', accent: '#F2988F', accentHi: '#FFE68A', coral: '#EC867D', sparkle: '#FED564',
});

const T = USAGI_CURSOR_THEME;
const FUR = '#FFF6DC';

/** @type {import('./scene-kit.js').Species} */
const RABBIT = {
  ink: T.ink, fur: FUR, shade: '#F1E2BE', outline: 1.7,
  body: { rx: 14, ry: 13.5, cy: -13.5 }, head: { rx: 14.5, ry: 12.5, cy: -33 },
  shoulder: { dx: 10.5, y: -20 }, armLength: 9, armRadius: 3.4, paw: { rx: 4, ry: 3.6 },
  feet: { dx: 7, rx: 5.4, ry: 3.6 },
  back: (pose) => {
    const flop = (pose.squash ?? 0) * 2;
    return [
      { path: ellipse(-6, -53 + flop, 4.4, 12.5, -0.14), fill: FUR },
      { path: ellipse(6, -53 + flop, 4.4, 12.5, 0.14), fill: FUR },
    ];
  },
  inner(ctx) {
    ctx.save();
    ctx.fillStyle = '#FFC7C0';
    for (const side of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(side * 6, -53, 1.9, 8.5, side * 0.14, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.restore();
  },
  face(ctx, pose) {
    drawEyes(ctx, pose.eyes ?? 'open', 0, -34.5, 6.6, 1.8, T.ink);
    drawMouth(ctx, pose.mouth ?? 'open', 0, -28.4, 4.6, T.ink);
    drawBlush(ctx, 0, -30.5, 9.6, 2.4, '#FF9E98');
  },
};

/** The star wand, swung. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} rot @param {number} glow */
const starWand = (ctx, x, y, rot, glow) =>
  drawStarWand(ctx, T, x, y, rot, glow, { width: 3, length: 20, outline: 1.2, fill: '#8FD3F4', star: 6, growth: 1.5 });

/** The sky-blue book, open. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} flip */
function book(ctx, x, y, flip) {
  ctx.save();
  ctx.translate(x, y);
  plushGroup(ctx, T.ink, 1.2, [
    { path: (c) => { c.beginPath(); c.moveTo(0, -2); c.lineTo(-13, -6); c.lineTo(-13, 6); c.lineTo(0, 9); c.closePath(); }, fill: '#8FD3F4' },
    { path: (c) => { c.beginPath(); c.moveTo(0, -2); c.lineTo(13, -6 + flip); c.lineTo(13, 6 + flip); c.lineTo(0, 9); c.closePath(); }, fill: '#BDE7FA' },
  ]);
  ctx.restore();
}

/** "!" shouted. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} s */
function shout(ctx, x, y, s) {
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(s, s);
  plushGroup(ctx, T.ink, 1.1, [
    { path: (c) => { c.beginPath(); c.moveTo(-2.2, -10); c.lineTo(2.2, -10); c.lineTo(1, 2); c.lineTo(-1, 2); c.closePath(); }, fill: T.coral ?? T.accent },
    { path: ellipse(0, 6, 1.8, 1.8), fill: T.coral ?? T.accent },
  ]);
  ctx.restore();
}

const SCENES = stageScenes(T, 'usagi', RABBIT, {
  normal: {
    pose: (d) => ({ x: 84, y: 121 - 2 * d.bounce, s: 0.9, rot: 0.04 * d.wave, arms: [0.3, 2.4 + 0.4 * d.wave], eyes: d.f === 2 ? 'happy' : 'open', mouth: 'laugh' }),
    after: beatingTicks(106, 30, 0.35, TICK_GOLD),
  },
  help: {
    pose: (d) => ({ x: 82, y: 121, s: 0.9, look: d.wave, rot: 0.06 * d.wave, arms: [0.2, 1.9], mouth: 'o' }),
    after: questionBadge(T, 104, 32, 2.4, 0.14),
  },
  working: {
    pose: (d) => ({ x: 82, y: 121, s: 0.9, arms: [0.3, 2.1 + 0.3 * d.wave], eyes: 'sparkle' }),
    after: [(ctx, d) => starWand(ctx, 98, 100, 0.4 + 0.3 * d.wave, d.bounce), clockBadge(T, 106, 30)],
  },
  busy: { pose: (d) => ({ x: 64, y: 97, s: 0.72, rot: 0.05 * d.wave, arms: [0.15, 0.15], eyes: 'sleepy', mouth: 'flat', squash: 0.04 * d.bounce }) },
  precision: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, rot: -0.1, look: -1, arms: [1.8 + 0.2 * d.wave, 0.3], mouth: 'o' }),
    after: beatingStar(T, 104, 30, 5.5),
  },
  text: {
    pose: (d) => ({ x: 86, y: 112, s: 0.84, arms: [-0.6 + 0.3 * d.bounce, -0.6 + 0.3 * d.bounce], eyes: d.f === 6 ? 'happy' : 'open', mouth: 'laugh' }),
    after: (ctx, d) => book(ctx, 86, 110, 2 * d.wave),
  },
  handwriting: { pose: () => ({ x: 86, y: 121, s: 0.88, rot: -0.12, arms: [1.3, 0.2], eyes: 'sparkle' }), after: beatingTicks(104, 32, 0.4, TICK_GOLD) },
  unavailable: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, rot: 0.05 * d.wave, arms: [1.7, 1.7], eyes: 'startled', mouth: 'laugh' }),
    after: (ctx, d) => shout(ctx, 106, 34, 0.9 + 0.15 * d.bounce),
  },
  vertical: {
    pose: (d) => ({ x: 82, y: 121, s: 0.9, squash: -0.06 * d.wave, arms: [2.9, 2.9], eyes: 'happy', mouth: 'laugh' }),
    after: beatingTicks(106, 30, 0.3, TICK_GOLD),
  },
  horizontal: {
    pose: (d) => ({
      x: 96 + 0.875 * d.wave, y: 121, s: 0.86, rot: -0.05 * d.wave, arms: [1.6, 1.4],
      legs: d.f % 2 ? 'stepB' : 'stepA', eyes: 'sparkle', mouth: 'laugh',
    }),
  },
  ...leaningStagings({ s: 0.88, rot: [-0.14, 0.12], sway: 0.04, reach: 2.2 }, (ctx, turn) => drawThemedStar(ctx, 104, 30, 6, turn, T.sparkle, T.ink)),
  move: {
    pose: (d) => ({ x: 86, y: 121 - 2 * d.bounce, s: 0.88, arms: [0.3, 2.0 + 0.7 * d.wave], mouth: 'laugh' }),
    after: [(ctx, d) => starWand(ctx, 108, 96, 0.5 * d.wave, d.bounce), beatingTicks(104, 28, 0.35, TICK_PINK)],
  },
  alternate: {
    pose: (d) => ({ x: 86, y: 121 - 3.5 * d.bounce, s: 0.86, arms: [2.7, 2.7], eyes: 'sparkle', mouth: 'laugh', legs: d.bounce > 0.5 ? 'tuck' : 'stand' }),
    after: twinStars(T, [62, 68], [114, 58], 5),
  },
  link: { pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [0.3, 2.3 + 0.4 * d.wave], eyes: 'wink', mouth: 'laugh' }), after: beatingTicks(104, 32, 0.35, TICK_PINK) },
  pin: { before: hoppingPin(T, 'usagi'), pose: () => ({ x: 90, y: 121, s: 0.86, look: -1, arms: [0.8, 0.25], mouth: 'o' }) },
  person: {
    before: personBadge(T),
    pose: (d) => ({ x: 88, y: 121, s: 0.86, arms: [0.3, 2.3 + 0.3 * d.wave], eyes: 'happy', mouth: 'laugh' }),
    // A star rises where the other packs send a heart.
    after: risingKeepsake((ctx, d, y) => drawThemedStar(ctx, 108, y, 5.5, d.phase / 4, T.sparkle, T.ink)),
  },
});

export const drawUsagiCursorFrame = makeFrameRenderer(SCENES);
