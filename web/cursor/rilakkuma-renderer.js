// @ts-check
// The rilakkuma pack: honey-gradient pointers with plump outlines and hexagon studs, the lazy
// brown bear with its cream muzzle and belly, and the little yellow chick that keeps it company.
import { drawThemedTicks } from './cursor-kit.js';
import {
  drawBlush, drawCharmMini, drawEyes, drawHeart, drawHoppingPin, drawMouth, drawPlushFigure, drawThemedBadge,
  drawThemedStar, ellipse, makeFrameRenderer, plushGroup, pointerScene,
} from './scene-kit.js';

/** @typedef {import('./cursor-kit.js').CursorTheme} CursorTheme */
/** @typedef {import('./cursor-kit.js').Ctx2D} Ctx2D */
/** @typedef {import('./scene-kit.js').Pose} Pose */
/** @typedef {import('./scene-kit.js').Scene} Scene */

/** @type {CursorTheme} */
export const RILAKKUMA_CURSOR_THEME = Object.freeze({
  style: 'honey', charm: 'honey', ink: '#56341C', white: '#FFFFFF', top: '#FFF7D4', mid: '#FFE678',
  bot: '#F5A623', accent: '#D97E14', accentHi: '#FFE024', coral: '#EA3B4F', sparkle: '#FFE347',
});

const T = RILAKKUMA_CURSOR_THEME;
const FUR = '#C0874A';
const CREAM = '#FBE9C8';
const GOLD = '#F5B82E';
const PINK = '#FF7B9C';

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

/** @param {Ctx2D} ctx @param {Pose} pose */
const bear = (ctx, pose) => drawPlushFigure(ctx, BEAR, pose);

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

/** @type {Record<string, Scene>} */
const SCENES = {
  normal: pointerScene(T, 'rilakkuma', 'normal', {
    front(ctx, d) {
      bear(ctx, { x: 84, y: 121, s: 0.9, rot: 0.03 * d.wave, arms: [0.3, 2.2 + 0.3 * d.wave], eyes: d.f === 3 ? 'calm' : 'open' });
      chick(ctx, 110, 121, 0.75, { hop: 2 * d.bounce });
      drawThemedTicks(ctx, 104, 30, 0.35, GOLD, d.tick);
    },
  }),
  help: pointerScene(T, 'rilakkuma', 'help', {
    front(ctx, d) {
      bear(ctx, { x: 82, y: 121, s: 0.9, look: d.wave, arms: [0.25, 1.9], mouth: 'o' });
      drawThemedBadge(ctx, T, 102, 32, 'question', 2.2 * d.wave, 0.12 * d.wave);
    },
  }),
  working: pointerScene(T, 'rilakkuma', 'working', {
    front(ctx, d) {
      bear(ctx, { x: 82, y: 121, s: 0.9, arms: [-0.6, -0.6 + 0.2 * d.bounce], eyes: 'calm' });
      honeyPot(ctx, 82, 123, 0.2 * d.wave);
      drawThemedBadge(ctx, T, 102, 32, 'clock', 1.6 * d.wave, d.phase);
    },
  }),
  busy: pointerScene(T, 'rilakkuma', 'busy', {
    front(ctx, d) {
      bear(ctx, { x: 64, y: 97, s: 0.74, rot: 0.05 * d.wave, arms: [0.1, 0.1], eyes: 'sleepy', mouth: 'flat', squash: 0.03 * d.bounce });
      chick(ctx, 78, 97, 0.55, { eyes: 'calm' });
    },
  }),
  precision: pointerScene(T, 'rilakkuma', 'precision', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, rot: -0.08, look: -1, arms: [1.7 + 0.2 * d.wave, 0.3] });
      drawThemedStar(ctx, 104, 30, 5.5 * d.tick, 0, T.sparkle, T.ink);
    },
  }),
  text: pointerScene(T, 'rilakkuma', 'text', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, arms: [0.3, 1.2 + 0.3 * d.wave], eyes: d.f === 6 ? 'calm' : 'open', look: -0.6 });
      chick(ctx, 62, 121, 0.7, { hop: 1.5 * d.bounce, flap: d.bounce });
    },
  }),
  handwriting: pointerScene(T, 'rilakkuma', 'handwriting', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, rot: -0.1, arms: [1.3, 0.2], eyes: 'happy' });
      drawThemedTicks(ctx, 104, 32, 0.4, GOLD, d.tick);
    },
  }),
  unavailable: pointerScene(T, 'rilakkuma', 'unavailable', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, arms: [1.6, 1.6 + 0.1 * d.wave], eyes: 'startled', mouth: 'o' });
      chick(ctx, 112, 121, 0.6, { hop: 2.5 * d.bounce, flap: 1, eyes: 'startled' });
      drawThemedTicks(ctx, 104, 32, 0.3, PINK, d.tick);
    },
  }),
  vertical: pointerScene(T, 'rilakkuma', 'vertical', {
    front(ctx, d) {
      bear(ctx, { x: 82, y: 121, s: 0.9, squash: -0.05 * d.wave, arms: [2.9, 2.9], eyes: 'calm' });
      drawThemedTicks(ctx, 104, 30, 0.3, GOLD, d.tick);
    },
  }),
  horizontal: pointerScene(T, 'rilakkuma', 'horizontal', {
    behind(ctx, d) {
      bear(ctx, { x: 66 + 1.4 * d.wave, y: 95, s: 0.78, rot: -0.05 * d.wave, arms: [1.5, 1.5], legs: d.f % 2 ? 'stepB' : 'stepA', mouth: 'open' });
    },
    front(ctx, d) {
      chick(ctx, 104 + 1.4 * d.wave, 118, 0.65, { hop: 2 * d.bounce, flap: d.bounce });
    },
  }),
  diagonal1: pointerScene(T, 'rilakkuma', 'diagonal1', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, rot: -0.12 - 0.03 * d.wave, arms: [2.2, 0.4], look: -1 });
      drawCharmMini(ctx, T, 104, 30, 1.3, d.phase / 4);
    },
  }),
  diagonal2: pointerScene(T, 'rilakkuma', 'diagonal2', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, rot: 0.1 + 0.03 * d.wave, arms: [0.4, 2.2], look: 1 });
      drawCharmMini(ctx, T, 104, 30, 1.3, -d.phase / 4);
    },
  }),
  move: pointerScene(T, 'rilakkuma', 'move', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121 - 1.5 * d.bounce, s: 0.88, arms: [0.3, 2.0 + 0.6 * d.wave] });
      chick(ctx, 112, 121, 0.6, { hop: 3 * d.bounce });
      drawThemedTicks(ctx, 104, 30, 0.35, PINK, d.tick);
    },
  }),
  alternate: pointerScene(T, 'rilakkuma', 'alternate', {
    front(ctx, d) {
      bear(ctx, { x: 90, y: 121 - 2.5 * d.bounce, s: 0.86, arms: [2.6, 2.6], eyes: 'happy', mouth: 'laugh', legs: d.bounce > 0.5 ? 'tuck' : 'stand' });
      drawThemedStar(ctx, 70, 70, 4.6 * d.tick, d.phase / 4, T.sparkle, T.ink);
      drawThemedStar(ctx, 114, 60, 4.6 * (1.3 - d.tick), -d.phase / 4, T.sparkle, T.ink);
    },
  }),
  link: pointerScene(T, 'rilakkuma', 'link', {
    front(ctx, d) {
      bear(ctx, { x: 86, y: 121, s: 0.88, arms: [0.3, 2.3 + 0.4 * d.wave], eyes: 'wink', mouth: 'open' });
      drawThemedTicks(ctx, 104, 32, 0.35, PINK, d.tick);
    },
  }),
  pin: pointerScene(T, 'rilakkuma', 'pin', {
    front(ctx, d) {
      drawHoppingPin(ctx, T, 'rilakkuma', d, 56, 56);
      bear(ctx, { x: 90, y: 121, s: 0.86, look: -1, arms: [0.8, 0.25] });
      chick(ctx, 64, 121, 0.6, { hop: 2 * d.bounce, flap: d.bounce });
    },
  }),
  person: pointerScene(T, 'rilakkuma', 'person', {
    front(ctx, d) {
      drawThemedBadge(ctx, T, 64, 70, 'person', 1.5 * d.wave, 0, 0.9);
      bear(ctx, { x: 88, y: 121, s: 0.86, arms: [0.3, 2.3 + 0.3 * d.wave], eyes: 'happy', mouth: 'laugh' });
      ctx.save();
      ctx.globalAlpha = 1 - 0.5 * (d.f / 8);
      drawHeart(ctx, 108, 40 - (d.f / 8) * 10, 5, '#FF8FAB', T.ink);
      ctx.restore();
    },
  }),
};

export const drawRilakkumaCursorFrame = makeFrameRenderer(SCENES);
