// @ts-check
// The capybara pack: mint jelly pointers with tangerine accents, and the capybara with a
// tangerine on its head, unhurried in every state.
import {
  beatingStar, beatingTicks, drawBlush, drawCharmMini, drawEyes, drawMouth, drawThemedStar, ellipse, hoppingPin,
  leaningStagings, makeFrameRenderer, personBadge, plushGroup, questionBadge, risingHeart, stageScenes, TICK_GOLD,
  TICK_PINK, twinStars,
} from './scene-kit.js';

/** @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme */
/** @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D */

/** @type {CursorTheme} */
export const CAPY_CURSOR_THEME = Object.freeze({
  style: 'citrus', charm: 'tangerine', ink: '#5C3114', white: '#FFFFFF', top: '#F2FFF0', mid: '#B6F2B2',
  bot: '#74D872', accent: '#FFA216', accentHi: '#FFC954', coral: '#FF847A', sparkle: '#FFE266',
});

const T = CAPY_CURSOR_THEME;
const FUR = '#C08A5C';
const SNOUT = '#A5724A';

/** @type {import('./scene-kit.js').Species} */
const CAPYBARA = {
  ink: T.ink, fur: FUR, shade: '#A87550', outline: 1.55,
  body: { rx: 17, ry: 13.5, cy: -14 }, head: { rx: 14.5, ry: 12, cy: -34 },
  shoulder: { dx: 11, y: -20 }, armLength: 9, armRadius: 3.4, paw: { rx: 4.2, ry: 3.6 }, pawFill: '#B07A4E',
  feet: { dx: 8, rx: 5.6, ry: 3.6 },
  back: () => [
    { path: ellipse(-10.5, -44, 3.8, 3.4), fill: '#A87550' },
    { path: ellipse(10.5, -44, 3.8, 3.4), fill: '#A87550' },
  ],
  inner(ctx) {
    // The long snout that makes a capybara, with its nostrils.
    ctx.save();
    ctx.beginPath();
    ctx.ellipse(0, -29.5, 9.6, 6.6, 0, 0, Math.PI * 2);
    ctx.fillStyle = SNOUT;
    ctx.fill();
    ctx.fillStyle = T.ink;
    for (const side of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(side * 3, -31.6, 1.2, 0.8, side * 0.4, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.restore();
  },
  face(ctx, pose) {
    drawEyes(ctx, pose.eyes ?? 'open', 0, -38.5, 7.4, 1.9, T.ink);
    drawBlush(ctx, 0, -34, 10.2, 2.4, '#FF9E7A');
    drawMouth(ctx, pose.mouth ?? 'smile', 0, -25.6, 4.4, T.ink);
  },
  top(ctx) {
    drawCharmMini(ctx, T, 0, -47.5, 1.25, -0.15);
  },
};

/** A five-petal citrus blossom. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} r @param {number} rot */
function drawCitrusBlossom(ctx, x, y, r, rot) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  /** @type {import('./scene-kit.js').PlushPart[]} */
  const petals = [];
  for (let i = 0; i < 5; i++) {
    const a = (i / 5) * Math.PI * 2 - Math.PI / 2;
    petals.push({ path: ellipse(Math.cos(a) * r * 0.62, Math.sin(a) * r * 0.62, r * 0.5, r * 0.36, a), fill: '#FFFBEF' });
  }
  plushGroup(ctx, T.ink, 0.9, petals);
  plushGroup(ctx, T.ink, 0.9, [{ path: ellipse(0, 0, r * 0.34, r * 0.34), fill: T.accent }]);
  ctx.restore();
}

/** A small laptop on the ground, its screen glowing. @param {Ctx2D} ctx @param {number} x @param {number} y @param {number} glow */
function drawLaptop(ctx, x, y, glow) {
  ctx.save();
  ctx.translate(x, y);
  plushGroup(ctx, T.ink, 1.2, [
    { path: (c) => { c.beginPath(); c.rect(-12, -15, 24, 14); }, fill: '#E6F2FF' },
    { path: (c) => { c.beginPath(); c.rect(-15, -1.5, 30, 3.5); }, fill: '#D1D9E6' },
  ]);
  ctx.fillStyle = glow > 0.5 ? T.mid : T.top;
  ctx.fillRect(-9.5, -12.5, 19, 9);
  ctx.fillStyle = T.ink;
  for (let i = 0; i < 3; i++) ctx.fillRect(-7.5, -11 + i * 2.6, 6 + ((i * 5 + Math.round(glow * 4)) % 9), 1.1);
  ctx.restore();
}

const SCENES = stageScenes(T, 'capybara', CAPYBARA, {
  normal: {
    pose: (d) => ({
      x: 82, y: 121 - 1.5 * d.bounce, s: 0.95, rot: 0.03 * d.wave, arms: [0.25, 2.4 + 0.35 * d.wave],
      eyes: d.f === 4 || d.f === 5 ? 'happy' : 'open',
    }),
    after: beatingTicks(106, 32, 0.35, TICK_GOLD),
  },
  help: { pose: (d) => ({ x: 80, y: 121, s: 0.92, look: d.wave, arms: [0.2, 0.2] }), after: questionBadge(T, 102, 34, 2.4, 0.1) },
  working: {
    pose: (d) => ({ x: 80, y: 121 - 1.5 * d.bounce, s: 0.92, arms: [0.3, 0.9], glasses: true, glint: d.f / 7, mouth: 'smile' }),
    after: (ctx, d) => drawCitrusBlossom(ctx, 103, 32, 10 * (0.92 + 0.08 * d.bounce), d.phase / 2),
  },
  busy: {
    pose: (d) => ({ x: 64, y: 96, s: 0.76, rot: 0.04 * d.wave, squash: 0.03 * d.bounce, arms: [0.15, 0.15], eyes: 'calm', mouth: 'flat' }),
    after(ctx, d) {
      ctx.save();
      ctx.fillStyle = T.ink;
      ctx.font = 'bold 8px sans-serif';
      ctx.globalAlpha = 0.5 + 0.5 * d.bounce;
      ctx.fillText('z', 76, 52 - 2 * d.bounce);
      ctx.restore();
    },
  },
  precision: {
    pose: (d) => ({ x: 86, y: 121, s: 0.9, rot: -0.1 - 0.03 * d.bounce, look: -1, arms: [1.9 + 0.2 * d.wave, 0.3] }),
    after: beatingStar(T, 104, 30, 6),
  },
  text: {
    pose: (d) => ({
      x: 86, y: 110, s: 0.86, arms: [-0.7 + 0.25 * d.bounce, -0.7 + 0.25 * Math.abs(Math.cos(d.phase))],
      eyes: d.f === 5 || d.f === 6 ? 'calm' : 'open', look: -0.5,
    }),
    after: (ctx, d) => drawLaptop(ctx, 86, 122, d.bounce),
  },
  handwriting: {
    pose: () => ({ x: 86, y: 121, s: 0.9, rot: -0.12, arms: [1.2, 0.2], eyes: 'sparkle', look: -0.6 }),
    after: beatingTicks(106, 34, 0.4, TICK_GOLD),
  },
  unavailable: {
    pose: (d) => ({ x: 86, y: 121, s: 0.9, rot: 0.04 * d.wave, arms: [0.3, 1.8], eyes: 'startled', mouth: 'o' }),
    after: beatingTicks(106, 34, 0.3, TICK_PINK),
  },
  vertical: {
    pose: (d) => ({ x: 80, y: 121, s: 0.92, squash: -0.06 * d.wave, arms: [2.9 - 0.2 * d.bounce, 2.9 - 0.2 * d.bounce], eyes: 'happy' }),
    after: beatingTicks(106, 32, 0.3, TICK_GOLD),
  },
  horizontal: {
    behind: true,
    pose: (d) => ({
      x: 68 + 1.71 * d.wave, y: 95, s: 0.8, rot: -0.06 * d.wave, arms: [1.4, 1.4],
      legs: d.f % 2 === 0 ? 'stepA' : 'stepB', eyes: 'happy', mouth: 'open',
    }),
  },
  ...leaningStagings({ s: 0.9, rot: [-0.14, 0.1], sway: 0.04, reach: 2.3 }, (ctx, turn) => drawThemedStar(ctx, 104, 30, 6, turn, T.sparkle, T.ink)),
  move: {
    pose: (d) => ({ x: 86, y: 121 - 1.5 * d.bounce, s: 0.9, arms: [0.3, 2.2 + 0.6 * d.wave], mouth: 'open' }),
    after: beatingTicks(106, 32, 0.35, TICK_PINK),
  },
  alternate: {
    pose: (d) => ({ x: 86, y: 121 - 3 * d.bounce, s: 0.88, arms: [2.7, 2.7], eyes: 'sparkle', mouth: 'laugh', legs: d.bounce > 0.5 ? 'tuck' : 'stand' }),
    after: twinStars(T, [64, 66], [112, 62], 5),
  },
  link: {
    pose: (d) => ({ x: 86, y: 121, s: 0.9, arms: [0.3, 2.3 + 0.4 * d.wave], eyes: 'sparkle', mouth: 'cat', look: -0.5 }),
    after: beatingTicks(106, 34, 0.35, TICK_PINK),
  },
  pin: {
    before: hoppingPin(T, 'capybara'),
    pose: (d) => ({ x: 90, y: 121, s: 0.88, look: -1, arms: [0.9, 0.25], eyes: d.bounce > 0.7 ? 'sparkle' : 'open' }),
  },
  person: {
    before: personBadge(T),
    pose: (d) => ({ x: 88, y: 121, s: 0.88, arms: [0.3, 2.4 + 0.3 * d.wave], eyes: 'happy', mouth: 'laugh' }),
    after: risingHeart(T),
  },
});

export const drawCapybaraCursorFrame = makeFrameRenderer(SCENES);
