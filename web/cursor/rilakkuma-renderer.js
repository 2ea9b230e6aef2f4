// @ts-check
// The rilakkuma pack: honey-gradient pointers with plump outlines and hexagon studs, the lazy
// brown bear with its cream muzzle and belly, and the little yellow chick that keeps it company.
import {
  beatingStar, beatingTicks, clockBadge, drawBlush, drawCharmMini, drawEyes, drawMouth, ellipse, hoppingPin,
  leaningStagings, makeFrameRenderer, personBadge, plushGroup, questionBadge, risingHeart, stageScenes, TICK_GOLD,
  TICK_PINK, twinStars,
} from './scene-kit.js';

/** @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme */
/** @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D */

/** @type {CursorTheme} */
export const RILAKKUMA_CURSOR_THEME = Object.freeze({
  style: 'honey', charm: 'honey', ink: '#56341C', white: '#FFFFFF', top: '#FFF7D4', mid: '#FFE678',
  bot: '#F5A623', accent: '#D97E14', accentHi: '#FFE024', coral: '#EA3B4F', sparkle: '#FFE347',
});

const T = RILAKKUMA_CURSOR_THEME;
const FUR = '#C0874A';
const CREAM = '#FBE9C8';

/** @type {import('./scene-kit.js').Species} */
const BEAR = {
  ink: T.ink, fur: FUR, shade: '#A87038', outline: 1.6,
  body: { rx: 15.5, ry: 14, cy: -14 }, head: { rx: 15.5, ry: 13.5, cy: -35 },
  shoulder: { dx: 11, y: -21 }, armLength: 9.5, armRadius: 3.8, paw: { rx: 4.4, ry: 4 }, pawShade: CREAM,
  feet: { dx: 7.5, rx: 5.6, ry: 4 },
  back: () => [
    { path: ellipse(-12, -46.5, 6, 6), fill: FUR },
    { path: ellipse(12, -46.5, 6, 6), fill: FUR },
  ],
  inner(ctx) {
    ctx.save();
    ctx.fillStyle = CREAM;
    for (const side of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(side * 12, -46.5, 3.2, 3.2, 0, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.beginPath();
    ctx.ellipse(0, -12.5, 10, 9, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.beginPath();
    ctx.ellipse(0, -30.5, 6.8, 5.2, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  },
  face(ctx, pose) {
    drawEyes(ctx, pose.eyes ?? 'open', 0, -37.5, 7.6, 1.8, T.ink);
    ctx.save();
    ctx.fillStyle = T.ink;
    ctx.beginPath();
    ctx.ellipse(0, -32.4, 2.2, 1.6, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
    drawMouth(ctx, pose.mouth ?? 'cat', 0, -28.6, 4.6, T.ink);
    drawBlush(ctx, 0, -33, 11, 2.2, '#F7A08A');
  },
};

/**
 * The little yellow chick at (x, y) (its feet), looking one way.
 * @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} s @param {{hop?: number, flap?: number, eyes?: import('./scene-kit.js').EyeKind}} [o]
 */
function chick(ctx, x, y, s, o = {}) {
  const hop = o.hop ?? 0;
  const flap = o.flap ?? 0;
  ctx.save();
  ctx.translate(x, y - hop);
  ctx.scale(s, s);
  plushGroup(ctx, T.ink, 1.3, [
    { path: ellipse(0, -8, 9, 8), fill: '#FFE45C' },
    { path: ellipse(-8.5, -8 - flap * 2, 3.2, 2.2, -0.6 - flap * 0.5), fill: '#FFD23A' },
    { path: ellipse(8.5, -8 - flap * 2, 3.2, 2.2, 0.6 + flap * 0.5), fill: '#FFD23A' },
  ]);
  drawEyes(ctx, o.eyes ?? 'open', 0, -10, 3.6, 1.1, T.ink);
  ctx.beginPath();
  ctx.moveTo(-1.8, -7.4);
  ctx.lineTo(1.8, -7.4);
  ctx.lineTo(0, -5);
  ctx.closePath();
  ctx.fillStyle = '#F39A2B';
  ctx.fill();
  ctx.strokeStyle = T.ink;
  ctx.lineWidth = 0.9;
  ctx.stroke();
  ctx.restore();
}

/** A honey pot, its lid tipping. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} tip */
function honeyPot(ctx, x, y, tip) {
  ctx.save();
  ctx.translate(x, y);
  plushGroup(ctx, T.ink, 1.3, [{ path: ellipse(0, -6, 8, 7), fill: T.accent }]);
  ctx.save();
  ctx.rotate(tip);
  plushGroup(ctx, T.ink, 1.3, [{ path: (c) => { c.beginPath(); c.rect(-6.5, -15, 13, 3.4); }, fill: '#FFE875' }]);
  ctx.restore();
  ctx.fillStyle = '#FFF3B0';
  ctx.font = 'bold 5px sans-serif';
  ctx.fillText('HONEY', -7.8, -4);
  ctx.restore();
}

const SCENES = stageScenes(T, 'rilakkuma', BEAR, {
  normal: {
    pose: (d) => ({ x: 84, y: 121, s: 0.9, rot: 0.03 * d.wave, arms: [0.3, 2.2 + 0.3 * d.wave], eyes: d.f === 3 ? 'calm' : 'open' }),
    after: [(ctx, d) => chick(ctx, 110, 121, 0.75, { hop: 2 * d.bounce }), beatingTicks(104, 30, 0.35, TICK_GOLD)],
  },
  help: { pose: (d) => ({ x: 82, y: 121, s: 0.9, look: d.wave, arms: [0.25, 1.9], mouth: 'o' }), after: questionBadge(T, 102, 32, 2.2, 0.12) },
  working: {
    pose: (d) => ({ x: 82, y: 121, s: 0.9, arms: [-0.6, -0.6 + 0.2 * d.bounce], eyes: 'calm' }),
    after: [(ctx, d) => honeyPot(ctx, 82, 123, 0.2 * d.wave), clockBadge(T, 102, 32)],
  },
  busy: {
    pose: (d) => ({ x: 64, y: 97, s: 0.74, rot: 0.05 * d.wave, arms: [0.1, 0.1], eyes: 'sleepy', mouth: 'flat', squash: 0.03 * d.bounce }),
    after: (ctx) => chick(ctx, 78, 97, 0.55, { eyes: 'calm' }),
  },
  precision: { pose: (d) => ({ x: 86, y: 121, s: 0.88, rot: -0.08, look: -1, arms: [1.7 + 0.2 * d.wave, 0.3] }), after: beatingStar(T, 104, 30, 5.5) },
  text: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [0.3, 1.2 + 0.3 * d.wave], eyes: d.f === 6 ? 'calm' : 'open', look: -0.6 }),
    after: (ctx, d) => chick(ctx, 62, 121, 0.7, { hop: 1.5 * d.bounce, flap: d.bounce }),
  },
  handwriting: { pose: () => ({ x: 86, y: 121, s: 0.88, rot: -0.1, arms: [1.3, 0.2], eyes: 'happy' }), after: beatingTicks(104, 32, 0.4, TICK_GOLD) },
  unavailable: {
    pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [1.6, 1.6 + 0.1 * d.wave], eyes: 'startled', mouth: 'o' }),
    after: [(ctx, d) => chick(ctx, 112, 121, 0.6, { hop: 2.5 * d.bounce, flap: 1, eyes: 'startled' }), beatingTicks(104, 32, 0.3, TICK_PINK)],
  },
  vertical: { pose: (d) => ({ x: 82, y: 121, s: 0.9, squash: -0.05 * d.wave, arms: [2.9, 2.9], eyes: 'calm' }), after: beatingTicks(104, 30, 0.3, TICK_GOLD) },
  horizontal: {
    behind: true,
    pose: (d) => ({ x: 66 + 1.4 * d.wave, y: 95, s: 0.78, rot: -0.05 * d.wave, arms: [1.5, 1.5], legs: d.f % 2 ? 'stepB' : 'stepA', mouth: 'open' }),
    after: (ctx, d) => chick(ctx, 104 + 1.4 * d.wave, 118, 0.65, { hop: 2 * d.bounce, flap: d.bounce }),
  },
  ...leaningStagings({ s: 0.88, rot: [-0.12, 0.1], sway: 0.03, reach: 2.2 }, (ctx, turn) => drawCharmMini(ctx, T, 104, 30, 1.3, turn)),
  move: {
    pose: (d) => ({ x: 86, y: 121 - 1.5 * d.bounce, s: 0.88, arms: [0.3, 2.0 + 0.6 * d.wave] }),
    after: [(ctx, d) => chick(ctx, 112, 121, 0.6, { hop: 3 * d.bounce }), beatingTicks(104, 30, 0.35, TICK_PINK)],
  },
  alternate: {
    pose: (d) => ({ x: 90, y: 121 - 2.5 * d.bounce, s: 0.86, arms: [2.6, 2.6], eyes: 'happy', mouth: 'laugh', legs: d.bounce > 0.5 ? 'tuck' : 'stand' }),
    after: twinStars(T, [70, 70], [114, 60], 4.6),
  },
  link: { pose: (d) => ({ x: 86, y: 121, s: 0.88, arms: [0.3, 2.3 + 0.4 * d.wave], eyes: 'wink', mouth: 'open' }), after: beatingTicks(104, 32, 0.35, TICK_PINK) },
  pin: {
    before: hoppingPin(T, 'rilakkuma'),
    pose: () => ({ x: 90, y: 121, s: 0.86, look: -1, arms: [0.8, 0.25] }),
    after: (ctx, d) => chick(ctx, 64, 121, 0.6, { hop: 2 * d.bounce, flap: d.bounce }),
  },
  person: {
    before: personBadge(T),
    pose: (d) => ({ x: 88, y: 121, s: 0.86, arms: [0.3, 2.3 + 0.3 * d.wave], eyes: 'happy', mouth: 'laugh' }),
    after: risingHeart(T),
  },
});

export const drawRilakkumaCursorFrame = makeFrameRenderer(SCENES);
