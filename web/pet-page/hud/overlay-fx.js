// @ts-check
// The small 2D effects over the pet: hearts, stars, puffs of annoyance and the marks above its
// head, in stage units. Spawning takes a random source and drawing a 2D context, so node can
// run both with fakes.

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').Point} Point */
/** @typedef {import('../../shared/types.js').Particle} Particle */
/** @typedef {import('../../shared/types.js').MoodState} MoodState */
/** @typedef {Pick<CanvasRenderingContext2D, 'save' | 'restore' | 'translate' | 'scale' | 'rotate' | 'beginPath'
 *   | 'closePath' | 'moveTo' | 'lineTo' | 'bezierCurveTo' | 'quadraticCurveTo' | 'arc' | 'ellipse' | 'roundRect'
 *   | 'fill' | 'stroke' | 'fillText' | 'createRadialGradient' | 'getTransform'>
 *   & {globalAlpha: number, fillStyle: any, strokeStyle: any, lineWidth: number, lineCap: CanvasLineCap,
 *   lineJoin: CanvasLineJoin, font: string}} Ctx2D */

export const MAX_STARS = 18;
export const MAX_PUFFS = 16;
const DEFAULT_HEAD = Object.freeze({ x: 250, y: 96 });

/** @param {() => number} random @param {number} lo @param {number} hi */
const between = (random, lo, hi) => lo + random() * (hi - lo);

/** @param {number} x @param {number} y @param {number} vx @param {number} vy @param {number} size @param {number} rot @returns {Particle} */
const particle = (x, y, vx, vy, size, rot) => ({ x, y, vx, vy, size, rot, t: 0 });

/**
 * @param {{anim: S['anim']}} parts @param {number} n @param {Point | null} head head point in stage units
 * @param {() => number} random
 */
export function spawnHearts(parts, n, head, random) {
  const cx = head ? head.x : 250;
  const cy = head ? head.y - 6 : 104;
  for (let i = 0; i < n; i++) {
    parts.anim.hearts.push(particle(cx + between(random, -45, 45), cy + between(random, 0, 24), 0, -between(random, 22, 36), 1, 0));
  }
}

/**
 * @param {{anim: S['anim']}} parts @param {number} x @param {number} y a point in stage units @param {number} n
 * @param {() => number} random
 */
export function spawnStars(parts, x, y, n, random) {
  for (let i = 0; i < n; i++) {
    const dir = -Math.PI / 2 + between(random, -1.05, 1.05);
    const speed = between(random, 28, 72);
    parts.anim.stars.push(particle(
      x + between(random, -7, 7), y + between(random, -5, 5),
      Math.cos(dir) * speed, Math.sin(dir) * speed - 10,
      between(random, 3.4, 5.8), between(random, 0, Math.PI),
    ));
  }
  if (parts.anim.stars.length > MAX_STARS) parts.anim.stars.splice(0, parts.anim.stars.length - MAX_STARS);
}

/**
 * Puffs come in pairs, one each side of the head.
 * @param {{anim: S['anim']}} parts @param {number} n @param {Point | null} head head point in stage units
 * @param {() => number} random
 */
export function spawnPuffs(parts, n, head, random) {
  const cx = head ? head.x : 250;
  const cy = head ? head.y + 4 : 92;
  for (let i = 0; i < n; i++) {
    const side = i % 2 === 0 ? -1 : 1;
    parts.anim.puffs.push(particle(
      cx + side * between(random, 28, 42), cy + between(random, 0, 10),
      side * between(random, 22, 36), -between(random, 24, 38),
      between(random, 5.5, 8.3), 0,
    ));
  }
  if (parts.anim.puffs.length > MAX_PUFFS) parts.anim.puffs.splice(0, parts.anim.puffs.length - MAX_PUFFS);
}

const MARK_OFFSETS = Object.freeze({
  anger: { doll: [56, 12], figure: [54, 14], other: [48, 14] },
  waiting: { doll: [54, 10], figure: [54, 14], other: [46, 10] },
  shield: { doll: [52, 10], figure: [54, 14], other: [44, 10] },
});
const FIGURE_IDS = new Set(['usagi', 'hellokitty', 'rilakkuma', 'capybara']);

/** @param {'anger' | 'waiting' | 'shield'} mark @param {string | undefined} liveId @returns {number[]} [dx, dy] */
export function markOffset(mark, liveId) {
  const table = MARK_OFFSETS[mark];
  if (liveId === 'doll') return table.doll;
  return liveId && FIGURE_IDS.has(liveId) ? table.figure : table.other;
}

/** @param {Ctx2D} ctx @param {Particle[]} hearts */
export function drawHearts(ctx, hearts) {
  for (const h of hearts) {
    ctx.save();
    ctx.globalAlpha = (1 - h.t) * 0.92;
    ctx.translate(h.x, h.y);
    const s = 0.9 + 0.7 * h.t;
    ctx.scale(s, s);
    ctx.beginPath();
    ctx.moveTo(0, 5);
    ctx.bezierCurveTo(-8, -2, -6, -9, 0, -4.4);
    ctx.bezierCurveTo(6, -9, 8, -2, 0, 5);
    ctx.closePath();
    ctx.fillStyle = 'rgba(255,128,160,0.95)';
    ctx.fill();
    ctx.restore();
  }
}

/** @param {Ctx2D} ctx @param {Particle[]} stars */
export function drawStars(ctx, stars) {
  for (const s of stars) {
    const r = s.size * (1 - 0.45 * s.t);
    ctx.save();
    ctx.globalAlpha = (1 - s.t) * 0.95;
    ctx.translate(s.x, s.y);
    ctx.rotate(s.rot + 1.4 * s.t);
    ctx.beginPath();
    for (let i = 0; i < 8; i++) {
      const rr = i % 2 === 0 ? r : r * 0.36;
      const a = (i * Math.PI) / 4;
      if (i === 0) ctx.moveTo(rr * Math.cos(a), rr * Math.sin(a));
      else ctx.lineTo(rr * Math.cos(a), rr * Math.sin(a));
    }
    ctx.closePath();
    ctx.fillStyle = 'rgba(255,212,72,0.98)';
    ctx.fill();
    ctx.restore();
  }
}

/** @param {Ctx2D} ctx @param {Particle[]} puffs */
export function drawPuffs(ctx, puffs) {
  for (const p of puffs) {
    const alpha = Math.sin(Math.min(1, 4 * p.t) * (Math.PI / 2)) * Math.pow(1 - p.t, 0.72);
    if (alpha <= 0.01) continue;
    const r = p.size * (0.88 + 0.85 * p.t);
    ctx.save();
    ctx.globalAlpha = alpha * 0.96;
    ctx.translate(p.x, p.y);
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, Math.PI * 2);
    ctx.moveTo(-0.54 * r + 0.7 * r, 0.16 * r);
    ctx.arc(-0.54 * r, 0.16 * r, 0.7 * r, 0, Math.PI * 2);
    ctx.moveTo(0.54 * r + 0.66 * r, 0.14 * r);
    ctx.arc(0.54 * r, 0.14 * r, 0.66 * r, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(255, 255, 255, 0.98)';
    ctx.fill();
    ctx.strokeStyle = 'rgba(255, 128, 110, 0.65)';
    ctx.lineWidth = 1.6;
    ctx.stroke();
    ctx.restore();
  }
}

/** How strongly the anger mark shows for a mood; 0 hides it. @param {MoodState} mood */
export function angerAmount(mood) {
  const amount = Math.max(mood.strike, Math.max(0, (mood.grumpy - 0.55) / 0.45) * 0.78);
  return amount > 0.04 ? amount : 0;
}

/**
 * @param {Ctx2D} ctx @param {MoodState} mood @param {Point | null} head @param {string | undefined} liveId
 * @param {number} t page clock in seconds
 */
export function drawAngerMark(ctx, mood, head, liveId, t) {
  const amount = angerAmount(mood);
  if (!amount) return;
  const [dx, dy] = markOffset('anger', liveId);
  const sign = mood.dir < 0 ? -1 : 1;
  const x = head ? head.x + sign * dx : 306;
  const y = head ? head.y + dy : 96;
  const pulse = 1 + Math.sin(11 * t) * 0.09 * amount;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale((0.9 + 0.34 * amount) * pulse, (0.9 + 0.34 * amount) * pulse);
  ctx.rotate(0.18 * sign);
  ctx.globalAlpha = Math.min(1, 1.2 * amount);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (const [color, width] of /** @type {const} */ ([['rgba(255, 255, 255, 0.9)', 5.6], ['#ff4757', 3.3]])) {
    ctx.strokeStyle = color;
    ctx.lineWidth = width;
    for (let i = 0; i < 4; i++) {
      ctx.save();
      ctx.rotate((i * Math.PI) / 2);
      ctx.beginPath();
      ctx.moveTo(4, -9.5);
      ctx.quadraticCurveTo(4.5, -4.5, 9.5, -4);
      ctx.stroke();
      ctx.restore();
    }
  }
  ctx.restore();
}

/** @param {Point | null} head @param {number[]} offset @returns {Point} */
const markPoint = (head, [dx, dy]) => (head ? { x: head.x + dx, y: head.y + dy } : { x: DEFAULT_HEAD.x + dx, y: DEFAULT_HEAD.y + dy });

/** @param {Ctx2D} ctx @param {Point | null} head @param {string | undefined} liveId @param {number} t */
export function drawWaitingMark(ctx, head, liveId, t) {
  const p = markPoint(head, markOffset('waiting', liveId));
  const s = 1 + Math.sin(7.5 * t) * 0.08;
  ctx.save();
  ctx.translate(p.x, p.y + Math.sin(6.5 * t) * 3.5);
  ctx.scale(s, s);
  ctx.rotate(0.14);
  disc(ctx, 12, 'rgba(255, 255, 255, 0.94)');
  disc(ctx, 9.6, '#f59e0b');
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  ctx.roundRect(-1.8, -5.6, 3.6, 7.0, 1.8);
  ctx.fill();
  disc(ctx, 1.85, '#ffffff', 0, 4.1);
  ctx.restore();
}

/** @param {Ctx2D} ctx @param {Point | null} head @param {string | undefined} liveId @param {number} t */
export function drawShieldMark(ctx, head, liveId, t) {
  const p = markPoint(head, markOffset('shield', liveId));
  ctx.save();
  ctx.translate(p.x, p.y + Math.sin(4.2 * t) * 2.2);
  disc(ctx, 12.5, 'rgba(255, 255, 255, 0.95)');
  disc(ctx, 10.2, '#3b82f6');
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1.9;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.arc(0, -2.0, 3.1, Math.PI, 0);
  ctx.stroke();
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  ctx.roundRect(-4.6, -1.3, 9.2, 7.0, 2.0);
  ctx.fill();
  disc(ctx, 1.3, '#2563eb', 0, 2.1);
  ctx.restore();
}

/** @param {Ctx2D} ctx @param {number} r @param {string} color @param {number} [x] @param {number} [y] */
function disc(ctx, r, color, x = 0, y = 0) {
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
}

/**
 * The shadow of the window edge the pet hides behind, with sound waves to the nodding beat.
 * @param {Ctx2D} ctx @param {'left' | 'right'} side @param {boolean} hover @param {number} beat
 */
export function drawEdgeShadow(ctx, side, hover, beat) {
  const left = side === 'left';
  const x = left ? 0 : 560;
  const a = hover ? 0.24 : 0.19;
  ctx.save();
  ctx.translate(x, 265);
  ctx.scale(18 / 128, 1);
  const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 128);
  g.addColorStop(0, `rgba(15, 23, 42, ${a})`);
  g.addColorStop(0.55, `rgba(15, 23, 42, ${a * 0.45})`);
  g.addColorStop(1, 'rgba(15, 23, 42, 0)');
  ctx.fillStyle = g;
  ctx.beginPath();
  // The half that opens toward the screen: the right half at the left edge.
  ctx.arc(0, 0, 128, -Math.PI / 2, Math.PI / 2, !left);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
  if (beat <= 0.45) return;
  const k = Math.min(1, Math.max(0, (beat - 0.45) / 0.55));
  const out = left ? 1 : -1;
  ctx.save();
  ctx.strokeStyle = `rgba(255, 255, 255, ${0.85 * k})`;
  ctx.lineWidth = 2;
  ctx.lineCap = 'round';
  const ox = left ? 12 : 548;
  for (const angle of [-0.42, 0, 0.42]) {
    const r0 = 5 + 4 * (1 - k);
    const r1 = 11 + 6 * (1 - k);
    ctx.beginPath();
    ctx.moveTo(ox + out * Math.cos(angle) * r0, 258 + Math.sin(angle) * r0);
    ctx.lineTo(ox + out * Math.cos(angle) * r1, 258 + Math.sin(angle) * r1);
    ctx.stroke();
  }
  ctx.restore();
}

/**
 * The debug read-out, in device pixels.
 * @param {Ctx2D} ctx @param {number} w @param {number} h @param {{a: number, d: number}} m
 */
export function drawDebugText(ctx, w, h, m) {
  ctx.save();
  ctx.font = '15px monospace';
  ctx.fillStyle = '#c00';
  ctx.fillText(`w=${w} h=${h}`, 12, 22);
  ctx.fillText(`M a=${m.a.toFixed(2)} d=${m.d.toFixed(2)}`, 12, 42);
  ctx.restore();
}
