// @ts-check
// The black cat's form and the rules that shape it each frame, kept apart from the engine so
// they run in node: the lofted body profile, the lean by shear (with the head kept round), the
// leg tubes and their reach, the tail and when it is rebuilt, the eyelids and the paw choice.
import * as THREE from 'three';
import { clamp, createPawChooser, smooth } from '../kit/family.js';

/** @typedef {import('../../shared/types.js').PawSide} PawSide */

export const CAT_COLORS = Object.freeze({
  fur: 0x141414, line: 0x8b8f86, sock: 0xf8f6ef, eye: 0xe2b93b, pupil: 0x0b0b0b, glint: 0xfff8e8, whisker: 0xf1eee2,
  shieldArm: 0x30302e, key: 0xfbfbf3, mod: 0xe4dfd0, accent: 0xf2b25c, pressed: 0xb9d36b, board: 0x22231f, ink: '#2a2c28',
});

/** Heights and [y, value] points of the body's profiles, cat space. */
export const CAT_GEO = Object.freeze({
  height: 2.45, topStart: 2.12,
  halfW: [[0, 0.74], [0.08, 0.78], [0.3, 0.86], [0.6, 0.88], [0.95, 0.82], [1.3, 0.74], [1.6, 0.66], [1.85, 0.6], [2.05, 0.57], [2.45, 0.5]],
  front: [[0, 0.46], [0.08, 0.5], [0.3, 0.57], [0.6, 0.61], [0.95, 0.59], [1.3, 0.55], [1.6, 0.53], [1.9, 0.49], [2.45, 0.43]],
  back: [[0, -1.04], [0.08, -1.1], [0.3, -1.22], [0.6, -1.28], [0.95, -1.15], [1.3, -0.93], [1.6, -0.7], [1.9, -0.5], [2.45, -0.37]],
  head: { y: 2.27, z: 0.17, rx: 0.7, ry: 0.57, rz: 0.6 },
  legRadius: 0.155, sockScale: 0.89,
  shoulder: { x: 0.25, y: 1.47, z: 0.19 }, rest: { x: 0.23, y: 0.11, z: 0.76 }, hover: { x: 0.46, y: 1.06, z: 0.9 },
});
export const HEAD_TOP = Object.freeze([0, 0.513, 0]);
/** How far a typing paw may reach across from its shoulder. */
export const TYPE_REACH = 1.05;
/** The tail is rebuilt only when its pose moves by this much. */
export const TAIL_STEP = 1 / 400;

/** @param {number} a @param {number} b @param {number} t */
const mix = (a, b, t) => a + (b - a) * t;

/**
 * A smooth (Catmull-Rom) curve through [y, value] points, held constant beyond the ends.
 * @param {readonly (readonly number[])[]} points @param {number} y
 */
export function profileAt(points, y) {
  const n = points.length;
  if (y <= points[0][0]) return points[0][1];
  if (y >= points[n - 1][0]) return points[n - 1][1];
  let i = 0;
  while (y > points[i + 1][0]) i++;
  const [y1, p1] = points[i], [y2, p2] = points[i + 1];
  const p0 = i > 0 ? points[i - 1][1] : p1, p3 = i + 2 < n ? points[i + 2][1] : p2;
  const t = (y - y1) / (y2 - y1);
  const t2 = t * t, t3 = t2 * t;
  return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

/**
 * The body's cross-section at height y: an ellipse, rounded into the seat below 0.12 and
 * closing into the neck above the top start. @param {number} y
 */
export function bodySection(y) {
  const base = Math.sqrt(Math.max(0, 1 - (1 - Math.min(1, Math.max(0, y) / 0.12)) ** 2));
  const top = 1 - 0.8 * smooth(CAT_GEO.topStart, CAT_GEO.height, y);
  const front = profileAt(CAT_GEO.front, y), back = profileAt(CAT_GEO.back, y);
  return { cz: (front + back) / 2, halfW: profileAt(CAT_GEO.halfW, y) * base * top, halfD: (front - back) / 2 * base * top };
}

/** The lofted body surface, both sides drawn by its material. @param {number} [around] @param {number} [up] */
export function bodyGeometry(around = 56, up = 44) {
  const pos = [], idx = [];
  for (let j = 0; j <= up; j++) {
    const y = (j / up) * CAT_GEO.height;
    const { cz, halfW, halfD } = bodySection(y);
    for (let i = 0; i <= around; i++) {
      const a = (i / around) * Math.PI * 2;
      pos.push(Math.sin(a) * halfW, y, cz + Math.cos(a) * halfD);
    }
  }
  for (let j = 0; j < up; j++) {
    for (let i = 0; i < around; i++) {
      const a = j * (around + 1) + i, b = a + around + 1;
      idx.push(a, a + 1, b, a + 1, b + 1, b);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geo.setIndex(idx);
  geo.computeVertexNormals();
  geo.computeBoundingSphere();
  return geo;
}

/**
 * The upper body's lean: x' = x + s·y, y' = q·y, z' = z + f·y with q = 1 − 0.35 f², so the
 * seat (y = 0) stays on the desk. @param {number} s side lean @param {number} f forward lean
 * @param {THREE.Matrix4} [out]
 */
export function leanShear(s, f, out = new THREE.Matrix4()) {
  const q = 1 - 0.35 * f * f;
  return out.set(1, s, 0, 0, 0, q, 0, 0, 0, f, 1, 0, 0, 0, 0, 1);
}

/**
 * Where the head sits on the leaning body: its centre carried by the shear, without the
 * shear's distortion, so the head stays round. @param {number} s @param {number} f
 * @param {{x: number, y: number, z: number}} centre @param {THREE.Vector3} [out]
 */
export function shearedPoint(s, f, centre, out = new THREE.Vector3()) {
  return out.set(centre.x + s * centre.y, (1 - 0.35 * f * f) * centre.y, centre.z + f * centre.y);
}

/**
 * A paw point pulled back towards the shoulder when it lies beyond the leg's reach, which
 * grows while the paws cover the eyes or grip the screen edge.
 * @param {THREE.Vector3} shoulder @param {THREE.Vector3} paw @param {number} shield @param {number} peek
 */
export function clampLegReach(shoulder, paw, shield, peek) {
  const reach = mix(1.66, 2.35, Math.max(shield, peek));
  const d = paw.distanceTo(shoulder);
  if (d > reach) paw.sub(shoulder).multiplyScalar(reach / d).add(shoulder);
  return paw;
}

/** A typing target's x kept within TYPE_REACH of its shoulder. @param {number} x @param {PawSide} side */
export function clampTypingX(x, side) {
  const sx = (side === 'L' ? -1 : 1) * CAT_GEO.shoulder.x;
  return clamp(x, sx - TYPE_REACH, sx + TYPE_REACH);
}

/**
 * The control point of a leg's Bézier from the shoulder to the tip: the elbow bows outward
 * when reaching for the desk, the leg hangs softly when the paw is below the shoulder.
 * @param {THREE.Vector3} sh @param {THREE.Vector3} tip @param {number} side −1 or 1 @param {number} cover max(shield, peek)
 * @param {number} pawY @param {THREE.Vector3} [out]
 */
export function legControl(sh, tip, side, cover, pawY, out = new THREE.Vector3()) {
  const dx = tip.x - sh.x, dz = tip.z - sh.z;
  const drop = sh.y - tip.y, far = Math.hypot(dx, dz);
  const slack = clamp(1 - drop / 1.25, 0, 1);
  const reach = smooth(0.32, 0.92, far) * (1 - cover);
  const lowNear = pawY < 0.5 && far < 0.6;
  const z = lowNear ? Math.max(tip.z + 0.32, sh.z + dz / 2 + 0.08 + 0.45 * slack + 0.14 * far + 0.12 * reach)
    : sh.z + dz / 2 + 0.08 + 0.45 * slack + 0.14 * far + 0.12 * reach;
  return out.set(sh.x + dx / 2 + side * (0.12 * slack + 0.05 * far + 0.22 * reach),
    tip.y + drop * (0.5 - 0.35 * slack) + 0.16 * far + 0.10 * reach, z);
}

/** Leg radius along its length t in 0..1. @param {number} t */
export const legRadius = (t) => CAT_GEO.legRadius * mix(1.6, 0.8, smooth(0, 0.8, t));

/**
 * The outline tube's radius: the line grows in from the middle of the leg down, from near the
 * shoulder while covering the eyes. @param {number} t @param {number} shield @param {number} outLift max(out, lifted)
 */
export function legOutlineRadius(t, shield, outLift) {
  const k = mix(smooth(0.3, 0.6, t), smooth(0.04, 0.30, t), shield);
  const w = mix(mix(0.03, 0.013, outLift), 0.038, shield);
  return legRadius(t) * (1 - 0.04 * (1 - k)) + w * k;
}

/**
 * A tube along a curve with a radius that varies along it; `into` reuses a geometry of the
 * same tessellation. @param {THREE.Curve<THREE.Vector3>} curve @param {(t: number) => number} radius
 * @param {number} segments @param {number} sides @param {THREE.BufferGeometry} [into]
 */
export function tubeGeometry(curve, radius, segments, sides, into) {
  const frames = curve.computeFrenetFrames(segments, false);
  const count = (segments + 1) * (sides + 1);
  const geo = into ?? new THREE.BufferGeometry();
  let pos = /** @type {THREE.BufferAttribute | undefined} */ (geo.getAttribute('position'));
  if (!pos || pos.count !== count) {
    pos = new THREE.BufferAttribute(new Float32Array(count * 3), 3);
    geo.setAttribute('position', pos);
    const idx = [];
    for (let j = 0; j < segments; j++) {
      for (let i = 0; i < sides; i++) {
        const a = j * (sides + 1) + i, b = a + sides + 1;
        idx.push(a, b, a + 1, b, b + 1, a + 1);
      }
    }
    geo.setIndex(idx);
  }
  const p = new THREE.Vector3();
  for (let j = 0; j <= segments; j++) {
    const t = j / segments;
    curve.getPointAt(t, p);
    const r = radius(t), N = frames.normals[j], B = frames.binormals[j];
    for (let i = 0; i <= sides; i++) {
      // Round the way three.js's own tubes go, so front faces look outward.
      const a = (i / sides) * Math.PI * 2, c = -Math.cos(a), s = Math.sin(a);
      pos.setXYZ(j * (sides + 1) + i, p.x + r * (c * N.x + s * B.x), p.y + r * (c * N.y + s * B.y), p.z + r * (c * N.z + s * B.z));
    }
  }
  pos.needsUpdate = true;
  geo.computeVertexNormals();
  geo.computeBoundingSphere();
  return geo;
}

const TAIL_UP = [[0.28, 0.38, -0.7], [0.8, 0.22, -0.6], [1.12, 0.32, -0.48], [1.27, 0.6, -0.4], [1.42, 0.82, -0.35], [1.62, 0.89, -0.33]];
const TAIL_DOWN = [[0.28, 0.38, -0.7], [0.82, 0.16, -0.6], [1.2, 0.12, -0.4], [1.4, 0.12, -0.08], [1.42, 0.12, 0.28], [1.26, 0.12, 0.52]];

/**
 * The tail's six points: up (sweeping out and curling) blended to down (wrapped round the
 * seat); the last two swing by the wag. @param {number} down 0..1 @param {number} wag
 */
export function tailPoints(down, wag) {
  const k = smooth(0, 1, down);
  return TAIL_UP.map((u, i) => {
    const d = TAIL_DOWN[i];
    const v = new THREE.Vector3(mix(u[0], d[0], k), mix(u[1], d[1], k), mix(u[2], d[2], k));
    if (i >= 4) {
      const tip = (i - 3) / 2;
      v.x += wag * 0.2 * tip * tip;
      v.y += Math.abs(wag) * 0.05 * tip;
    }
    return v;
  });
}

/** @param {number} t */
export const tailRadius = (t) => 0.118 * (1 + 0.7 * (1 - smooth(0, 0.16, t)) ** 2);

/** Whether the tail drawn at `drawn` must be rebuilt for `next`. @param {{down: number, wag: number} | null} drawn @param {{down: number, wag: number}} next */
export const tailNeedsRebuild = (drawn, next) =>
  !drawn || Math.abs(drawn.down - next.down) >= TAIL_STEP || Math.abs(drawn.wag - next.wag) >= TAIL_STEP;

/**
 * How shut the eyes want to be.
 * @param {{sleep: number, loafRest: number, groom: number, close: number, squint: number, shield: number,
 *   blinking: boolean, petted: boolean, celebrating: boolean}} f
 */
export function lidGoal(f) {
  return Math.max(f.sleep, f.loafRest, 0.78 * f.groom, f.close, 0.6 * f.squint, f.shield, f.blinking ? 1 : 0,
    f.petted ? 1 : 0, f.celebrating ? 0.92 : 0);
}

/** Eyelids shut fast and open slowly. @param {number} lid @param {number} goal @param {number} dt */
export function stepLid(lid, goal, dt) {
  return lid + (goal - lid) * Math.min(1, (goal > lid ? 34 : 16) * dt);
}

/**
 * The eye as drawn for lid c: iris height and its centre's drop, whether it shows as a thin
 * arc in the line colour (down for sleep and blinks, up when happy), and whether the pupil
 * and the glint still show. @param {number} c 0 open .. 1 shut @param {boolean} happy
 */
export function eyeShape(c, happy) {
  const shut = smooth(0, 0.8, c);
  const h = 0.158 * mix(1, happy ? 0.6 : 0.3, shut);
  const drop = happy ? 0.055 * smooth(0.35, 0.7, c) : (0.158 - h) * 0.5;
  const arc = c > 0.7;
  return { h, drop, arc, arcWidth: happy ? 0.82 : 0.92, lidOver: happy ? 'lower' : 'upper', pupil: c < 0.45, glint: c < 0.3 };
}

/** Blinks wait while grabbed or while the loaf rest weight is 0.35 or more. @param {boolean} grabbed @param {number} loafRest */
export const mayBlink = (grabbed, loafRest) => !grabbed && loafRest < 0.35;

/** The cat's paw choice: the family's, except that while mousing every key goes to paw "R". */
export function createCatPawChooser() {
  const family = createPawChooser();
  /** @param {string} label @param {boolean} mousing @returns {PawSide} */
  return (label, mousing) => (mousing ? 'R' : family(label));
}

/**
 * A patch of an eye laid on the head ellipsoid: a disc of rings x sides pushed onto the
 * surface a little above it, so it is never cut by the head.
 * @param {{cx: number, cy: number, hw: number, hh: number, turn: number, lift?: number}} o
 * @param {THREE.BufferGeometry} [into] @param {number} [rings] @param {number} [sides]
 */
export function eyePatch(o, into, rings = 6, sides = 32) {
  const { rx, ry, rz } = CAT_GEO.head;
  const geo = into ?? new THREE.BufferGeometry();
  const count = 1 + rings * sides;
  let pos = /** @type {THREE.BufferAttribute | undefined} */ (geo.getAttribute('position'));
  if (!pos) {
    pos = new THREE.BufferAttribute(new Float32Array(count * 3), 3);
    geo.setAttribute('position', pos);
    const idx = [];
    for (let i = 0; i < sides; i++) idx.push(0, 1 + i, 1 + ((i + 1) % sides));
    for (let r = 1; r < rings; r++) {
      for (let i = 0; i < sides; i++) {
        const a = 1 + (r - 1) * sides + i, b = 1 + (r - 1) * sides + ((i + 1) % sides);
        idx.push(a, a + sides, b, b, a + sides, b + sides);
      }
    }
    geo.setIndex(idx);
  }
  const c = Math.cos(o.turn), s = Math.sin(o.turn), lift = o.lift ?? 0.006;
  /** @param {number} i @param {number} u @param {number} v */
  const put = (i, u, v) => {
    const x = o.cx + u * c - v * s, y = o.cy + u * s + v * c;
    const q = 1 - (x / rx) ** 2 - (y / ry) ** 2;
    pos.setXYZ(i, x, y, rz * Math.sqrt(Math.max(0, q)) + lift);
  };
  put(0, 0, 0);
  for (let r = 1; r <= rings; r++) {
    for (let i = 0; i < sides; i++) {
      const a = (i / sides) * Math.PI * 2;
      put(1 + (r - 1) * sides + i, Math.cos(a) * o.hw * r / rings, Math.sin(a) * o.hh * r / rings);
    }
  }
  pos.needsUpdate = true;
  geo.computeBoundingSphere();
  return geo;
}
