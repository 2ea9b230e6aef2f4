// @ts-check
// The capybara's figure, all in code: a pear-shaped head with a wide snout, a one-piece upper
// body whose arms grow out of the torso without seams, stubby legs in shorts, mitten hands and
// a dome mouse. The body and the hands are signed distance fields meshed once by surface nets;
// head, ears, tangerine and mouse are deformed spheres; the legs are stacks of superellipse
// rings. The arms are regions of the body mesh that the body shader bends; the arm solver here
// turns a paw goal into that shader's few uniforms and places the hand.
//
// Exported API (coordinates: y up, +z towards the viewer; `side` -1 for L, +1 for R; `key` 'L'/'R'):
//   constants   HEAD_RX/RY/RZ, HEAD_CROWN_Y, EYE_CENTRE, EYE_TILT, BIND_SHOULDER, BIND_DIR,
//               BIND_ARM_SEG, TYPING_SHOULDER, CHEER_SHOULDER, CAPY_PALM_CENTER_OFFSET,
//               CAPY_HAND_TIP_OFFSET, TORSO_POS, TORSO_TILT_X, BASE_HEAD_PITCH, WAIST_PIVOT,
//               HEAD_CENTRE_UPPER, LEG_POS, CAPY_TESSELLATION (per tier), BODY_BOUND, HAND_BOUND
//   fields      evalCapybaraHeadPoint(ux, uy, uz, out?), evalCapybaraTorsoSDF(x, y, z),
//               evalCapybaraArmSDF(x, y, z, side), evalCapybaraBodyBlendK(y), evalCapybaraBodySDF,
//               evalCapybaraHandSDF, evalMouseShellUpperY(x, z), smin, smax
//   curves      evalCubicPoint, evalCubicTangent, evalCubicArcLength(c0, c1, c2, c3, steps = 32)
//   meshing     meshSignedDistance(field, grid): surface nets, smoothing, projection, normals;
//               buildCapybaraBodyMeshData(tier) (+ arm weights), buildCapybaraHandMeshData(tier)
//               (+ creases), mirrorMeshDataZ, evalCapybaraLegRing(v), buildCapybaraLegMeshData(tier):
//               mesh data is cached per tier and shared read-only; mappedSphere, tangerineGeometry
//   arm rig     solveCapybaraArm(input, out?) and createArmPose() (pure), computeCapybaraCoverTip,
//               computeCapybaraCoverCurve; poseCapybaraArm(model, key, input) writes a solved arm
//               into the model (body uniforms, pivot, hand); capybaraPalmWorld(model, key, out)
//   three.js    buildCapybaraModel(tier) -> the pet under its root (scene graph of the capybara's
//               model with every mesh and material the engine drives, `hitParts` for ray casts),
//               syncCapybaraLegMatrices(model) after moving the legs, buildCapybaraMouse(tier, o)
import * as THREE from 'three';
import { clamp, smooth } from './family.js';
import {
  CAPY_COLORS, capyBodyMaterial, capyEarMaterial, capyEyeMaterial, capyFlatMaterial, capyHandMaterial, capyHeadMaterial,
  capyLegMaterial, capyMouseMaterial, capySnoreMaterial, capyTintMaterial, capyToneMaterial,
} from './capybara-shader.js';

/** @typedef {'low' | 'high'} Tier */
/** @typedef {{x: number, y: number, z: number}} XYZ */
/** @typedef {(x: number, y: number, z: number) => number} Field */

export const HEAD_RX = 0.726, HEAD_RY = 0.562, HEAD_RZ = 0.680;
export const HEAD_CROWN_Y = 0.554;
export const BIND_SHOULDER = Object.freeze({ x: 0.498, y: 0.250, z: 0.03 });
const BIND_DIR_LEN = Math.hypot(0.920, -0.390, 0.030);
export const BIND_DIR = Object.freeze({ x: 0.920 / BIND_DIR_LEN, y: -0.390 / BIND_DIR_LEN, z: 0.030 / BIND_DIR_LEN });
export const BIND_ARM_SEG = 0.340;
export const TYPING_SHOULDER = Object.freeze({ x: 0.50, y: 0.20, z: 0.09 });
export const CHEER_SHOULDER = Object.freeze({ x: 0.52, y: 0.36, z: 0.01 });
export const CAPY_PALM_CENTER_OFFSET = 0.082;
export const CAPY_HAND_TIP_OFFSET = 0.132;
export const EYE_TILT = 0.18;
export const TORSO_POS = Object.freeze({ x: 0, y: 0.76, z: 0.01 });
export const TORSO_TILT_X = -0.04;
export const BASE_HEAD_PITCH = -0.04;
export const WAIST_PIVOT = Object.freeze({ x: 0, y: -0.06, z: 0.14 });
export const HEAD_CENTRE_UPPER = Object.freeze({ x: 0, y: 1.620, z: 0.02 });
export const LEG_POS = Object.freeze({ x: 0.318, y: -0.24, z: 0.02 });

/** Segment counts and grid sizes per quality tier (the low tier for weak machines). */
export const CAPY_TESSELLATION = Object.freeze({
  high: Object.freeze({
    head: [72, 56], eye: [24, 18], ear: [20, 16], tangerine: [26, 20], stem: [12, 10], mouse: [36, 24], emblem: [16, 12],
    body: [62, 36, 34], hand: [54, 54, 40], legRings: 23, legPoints: 21,
  }),
  low: Object.freeze({
    head: [52, 40], eye: [16, 12], ear: [14, 12], tangerine: [18, 14], stem: [10, 8], mouse: [22, 16], emblem: [16, 12],
    body: [42, 26, 24], hand: [30, 30, 22], legRings: 15, legPoints: 15,
  }),
});

/** Signed power. @param {number} x @param {number} e */
const spow = (x, e) => Math.sign(x) * Math.pow(Math.abs(x), e);
/** @param {number} a @param {number} b @param {number} t */
const mix = (a, b, t) => a + (b - a) * t;

/** Polynomial smooth minimum of radius k. @param {number} a @param {number} b @param {number} k */
export function smin(a, b, k) {
  if (!(k > 0)) return Math.min(a, b);
  const h = Math.max(k - Math.abs(a - b), 0) / k;
  return Math.min(a, b) - h * h * h * k / 6;
}
/** @param {number} a @param {number} b @param {number} k */
export const smax = (a, b, k) => -smin(-a, -b, k);

// ---- head ----------------------------------------------------------------------------------

/**
 * The head surface point in a unit direction: a superellipsoid narrowing to the crown, with a
 * flat top and the lower front bulging into the snout.
 * @param {number} ux @param {number} uy @param {number} uz @param {XYZ} [out]
 */
export function evalCapybaraHeadPoint(ux, uy, uz, out = { x: 0, y: 0, z: 0 }) {
  const fS = smooth(0.15, 0.75, uz) * smooth(0.30, -0.10, uy);
  const p = 2.15 + 0.27 * fS;
  const q = 2.42 + 0.16 * smooth(0.20, -0.78, uy);
  const s = Math.pow(Math.pow(Math.pow(Math.abs(ux), p) + Math.pow(Math.abs(uz), p), q / p) + Math.pow(Math.abs(uy), q), -1 / q);
  let wMul;
  if (uy > -0.34) wMul = 0.606 + 0.394 * Math.pow(Math.cos((Math.PI / 2) * ((uy + 0.34) / 1.34)), 1.06);
  else wMul = 0.83 + 0.17 * Math.pow(Math.cos((Math.PI / 2) * ((-0.34 - uy) / 0.66)), 0.80);
  wMul *= 1 - 0.030 * Math.exp(-(((uy - 0.40) / 0.22) ** 2));
  const dMul = mix(0.96, 1.00, smooth(0.85, -0.15, uy));
  const flat = 0.008 * smooth(0.80, 1, uy);
  out.x = ux * s * HEAD_RX * wMul;
  out.y = uy * s * HEAD_RY - flat;
  out.z = uz * s * HEAD_RZ * dMul + 0.082 * smooth(0.34, -0.04, uy) * smooth(-0.96, -0.50, uy) * Math.pow(Math.max(0, uz), 0.72);
  return out;
}

// ---- body fields ---------------------------------------------------------------------------

/** The torso: a superellipsoid, squarer at the hips, fuller below the neck. @param {number} x @param {number} y @param {number} z */
export function evalCapybaraTorsoSDF(x, y, z) {
  const low = smooth(0.14, -0.18, y);
  const ry = mix(0.560, 0.430, low);
  const rx = (mix(0.488, 0.590, smooth(0.36, -0.12, y)) + 0.060 * smooth(0.28, 0.48, y)) * mix(1, 0.97, smooth(-0.14, -0.43, y));
  const rz = mix(0.352, 0.382, smooth(0.42, -0.14, y));
  const q = mix(2.15, 5.40, low);
  const h = Math.pow(Math.abs(x / rx), 2.35) + Math.pow(Math.abs(z / rz), 2.35);
  const f = Math.pow(Math.pow(h, q / 2.35) + Math.pow(Math.abs(y / ry), q), 1 / q);
  return (f - 1) * Math.min(rx, ry, rz);
}

/**
 * One resting arm: a slightly bowed round capsule from the shoulder, capped flat at the wrist.
 * @param {number} x @param {number} y @param {number} z @param {number} side
 */
export function evalCapybaraArmSDF(x, y, z, side) {
  const s = side < 0 ? -1 : 1;
  const rx = x - s * BIND_SHOULDER.x, ry = y - BIND_SHOULDER.y, rz = z - BIND_SHOULDER.z;
  const dx = s * BIND_DIR.x, dy = BIND_DIR.y, dz = BIND_DIR.z;
  const proj = rx * dx + ry * dy + rz * dz;
  const t = clamp(proj / BIND_ARM_SEG, 0, 1);
  const a = t * BIND_ARM_SEG;
  const bow = 0.010 * Math.sin(Math.PI * t);
  const radius = 0.115 + 0.001 * smooth(0.10, 0.92, t);
  const ex = rx - a * dx, ey = ry - a * dy - bow, ez = rz - a * dz;
  const d1 = Math.sqrt(ex * ex + ey * ey + ez * ez) - radius;
  return smax(d1, proj - (BIND_ARM_SEG + 0.018), 0.014);
}

/** Blend radius: crisp armpits, shoulders sloping softly from the cheeks. @param {number} y */
export const evalCapybaraBodyBlendK = (y) => 0.062 + (0.200 - 0.062) * smooth(0.08, 0.32, y);

/** Torso and the nearer arm (the one on the point's side). @param {number} x @param {number} y @param {number} z */
export function evalCapybaraBodySDF(x, y, z) {
  return smin(evalCapybaraTorsoSDF(x, y, z), evalCapybaraArmSDF(x, y, z, x < 0 ? -1 : 1), evalCapybaraBodyBlendK(y));
}

// ---- hand field ----------------------------------------------------------------------------

/**
 * A capsule between two points with two radii. @param {number} x @param {number} y @param {number} z
 * @param {Float64Array} c a (3), b (3), radius at a, radius at b
 */
function capsule(x, y, z, c) {
  const bx = c[3] - c[0], by = c[4] - c[1], bz = c[5] - c[2];
  const px = x - c[0], py = y - c[1], pz = z - c[2];
  const t = clamp((px * bx + py * by + pz * bz) / (bx * bx + by * by + bz * bz), 0, 1);
  const ex = px - bx * t, ey = py - by * t, ez = pz - bz * t;
  return Math.sqrt(ex * ex + ey * ey + ez * ez) - (c[6] + (c[7] - c[6]) * t);
}
/**
 * Ellipsoid distance bound k0 (k0 - 1) / k1, k0 = |p / r|, k1 = |p / r^2|.
 * @param {number} x @param {number} y @param {number} z @param {Float64Array} c centre (3), radii (3)
 */
function ellipsoid(x, y, z, c) {
  const px = (x - c[0]) / c[3], py = (y - c[1]) / c[4], pz = (z - c[2]) / c[5];
  const k0 = Math.sqrt(px * px + py * py + pz * pz);
  const qx = px / c[3], qy = py / c[4], qz = pz / c[5];
  const k1 = Math.sqrt(qx * qx + qy * qy + qz * qz);
  return k1 > 0 ? k0 * (k0 - 1) / k1 : -Math.min(c[3], c[4], c[5]);
}

// The mitten's pieces (hand coordinates).
const WRIST = Float64Array.of(0, -0.030, 0, 0, 0.020, 0, 0.118, 0.116);
const PALM = Float64Array.of(0, 0, 0.004, -0.014, 0.066, 0.012, 0.114, 0.094);
const BULB = Float64Array.of(0.026, 0.064, 0.008, 0.080, 0.066, 0.080);
const FINGERS = Float64Array.of(-0.024, 0.104, 0.018, 0.086, 0.068, 0.084);
const HOOK = Float64Array.of(-0.082, 0.124, 0.044, 0.038, 0.034, 0.040);
const THUMB = Float64Array.of(-0.084, -0.030, 0.050, -0.108, 0.056, 0.066, 0.032, 0.034);
const THUMB_TIP = Float64Array.of(-0.110, 0.070, 0.068, 0.033, 0.042, 0.036);

/**
 * The mitten hand (the L one), hand coordinates: +y towards the fingertips, -x towards the body,
 * +z forward. @param {number} x @param {number} y @param {number} z
 */
export function evalCapybaraHandSDF(x, y, z) {
  let d = smin(capsule(x, y, z, WRIST), capsule(x, y, z, PALM), 0.030);
  d = smin(d, ellipsoid(x, y, z, BULB), 0.040);
  d = smin(d, smin(ellipsoid(x, y, z, FINGERS), ellipsoid(x, y, z, HOOK), 0.022), 0.030);
  const thumb = smin(capsule(x, y, z, THUMB), ellipsoid(x, y, z, THUMB_TIP), 0.012);
  // A clean crease between thumb and fingers: the join narrows towards the fingertips.
  return smin(d, thumb, mix(0.024, 0.004, smooth(0.060, 0.098, y)));
}

// ---- mouse shell ---------------------------------------------------------------------------

const MOUSE_HALF_LEN = 0.340, MOUSE_HALF_W = 0.214, MOUSE_SKIRT = 0.038;
/** @param {number} uz */
const mouseHalfWidth = (uz) => MOUSE_HALF_W * (1 + 0.075 * smooth(0.15, -0.75, uz)
  - 0.045 * Math.exp(-(((uz - 0.10) / 0.34) ** 2)) - 0.11 * smooth(0.25, 0.96, uz));
/** @param {number} uz */
const mouseArch = (uz) => 0.228 * (1 - 0.34 * smooth(-0.22, 0.95, uz));

/** Height of the mouse shell's top at (x, z), mouse coordinates. @param {number} x @param {number} z */
export function evalMouseShellUpperY(x, z) {
  const uz = clamp(z / MOUSE_HALF_LEN, -0.995, 0.995);
  const ux = clamp(x / mouseHalfWidth(uz), -0.995, 0.995);
  const uy = Math.sqrt(Math.max(0, 1 - ux * ux - uz * uz));
  return MOUSE_SKIRT + Math.pow(uy, 0.86) * (mouseArch(uz) - MOUSE_SKIRT);
}

// ---- cubic curves --------------------------------------------------------------------------

/** @param {XYZ} c0 @param {XYZ} c1 @param {XYZ} c2 @param {XYZ} c3 @param {number} t @param {XYZ} [out] */
export function evalCubicPoint(c0, c1, c2, c3, t, out = { x: 0, y: 0, z: 0 }) {
  const u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  out.x = a * c0.x + b * c1.x + c * c2.x + d * c3.x;
  out.y = a * c0.y + b * c1.y + c * c2.y + d * c3.y;
  out.z = a * c0.z + b * c1.z + c * c2.z + d * c3.z;
  return out;
}
/** The derivative (not normalised). @param {XYZ} c0 @param {XYZ} c1 @param {XYZ} c2 @param {XYZ} c3 @param {number} t @param {XYZ} [out] */
export function evalCubicTangent(c0, c1, c2, c3, t, out = { x: 0, y: 0, z: 0 }) {
  const u = 1 - t, a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
  out.x = a * (c1.x - c0.x) + b * (c2.x - c1.x) + c * (c3.x - c2.x);
  out.y = a * (c1.y - c0.y) + b * (c2.y - c1.y) + c * (c3.y - c2.y);
  out.z = a * (c1.z - c0.z) + b * (c2.z - c1.z) + c * (c3.z - c2.z);
  return out;
}
/** Length as the sum of `steps` chords. @param {XYZ} c0 @param {XYZ} c1 @param {XYZ} c2 @param {XYZ} c3 */
export function evalCubicArcLength(c0, c1, c2, c3, steps = 32) {
  const n = Math.max(1, Math.floor(steps));
  const a = { x: c0.x, y: c0.y, z: c0.z }, b = { x: 0, y: 0, z: 0 };
  let len = 0;
  for (let i = 1; i <= n; i++) {
    evalCubicPoint(c0, c1, c2, c3, i / n, b);
    len += Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    a.x = b.x; a.y = b.y; a.z = b.z;
  }
  return len;
}

// ---- surface nets --------------------------------------------------------------------------

/**
 * @typedef {{min: number[], max: number[], cells: number[], smoothPasses?: number, smoothAmount?: number,
 *   projections?: number, projectionClamp?: number, gradStep?: number, bound?: {outside: number, inside: number},
 *   inside?: {field: Field, slope: number}}} MeshGrid
 *   `bound`: the field's largest slope outside and inside the shape (with a margin); with it,
 *   blocks of cells far from the surface are not sampled point by point.
 * @typedef {{positions: Float32Array, normals: Float32Array, indices: Uint32Array, offsets: Int32Array,
 *   neighbours: Int32Array}} MeshData  neighbours of vertex i: neighbours[offsets[i] .. offsets[i + 1])
 */

const CORNERS = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0], [0, 0, 1], [1, 0, 1], [0, 1, 1], [1, 1, 1]];
const CELL_EDGES = [[0, 1], [2, 3], [4, 5], [6, 7], [0, 2], [1, 3], [4, 6], [5, 7], [0, 4], [1, 5], [2, 6], [3, 7]];

/**
 * The field's gradient by central differences. @param {Field} f @param {number} x @param {number} y
 * @param {number} z @param {number} h @param {number[]} out
 */
function gradient(f, x, y, z, h, out) {
  out[0] = (f(x + h, y, z) - f(x - h, y, z)) / (2 * h);
  out[1] = (f(x, y + h, z) - f(x, y - h, z)) / (2 * h);
  out[2] = (f(x, y, z + h) - f(x, y, z - h)) / (2 * h);
  return out;
}

const TOP_BLOCK = 8;

/**
 * The field at every grid point. With a slope bound, blocks of cells are tried from 8³ cells
 * down to 2³: a block whose centre lies further from the surface than the field can fall over
 * the block's half diagonal keeps the centre's value on all its points (only the sign of such
 * points is ever read, and it is right); the others split, and the smallest are sampled point
 * by point. `inside`, when given, is a field no smaller than the shape's with its own slope
 * bound, used to prove a block inside (the hand's ellipsoids are steep near their centres).
 * @param {Field} field @param {MeshGrid} grid @param {number} hx @param {number} hy @param {number} hz
 */
function sampleGrid(field, grid, hx, hy, hz) {
  const [nx, ny, nz] = grid.cells;
  const [x0, y0, z0] = grid.min;
  const sx = nx + 1, sxy = (nx + 1) * (ny + 1);
  const vals = new Float64Array(sxy * (nz + 1));
  const exact = new Uint8Array(vals.length);
  const bound = grid.bound;
  const insideField = grid.inside?.field ?? field;
  const insideSlope = grid.inside?.slope ?? bound?.inside ?? 0;
  /** @type {number[]} */
  const far = [];
  /** @param {number} bi @param {number} bj @param {number} bk @param {number} size */
  const visit = (bi, bj, bk, size) => {
    const ei = Math.min(bi + size, nx), ej = Math.min(bj + size, ny), ek = Math.min(bk + size, nz);
    if (bi >= ei || bj >= ej || bk >= ek) return;
    if (bound) {
      const cx = x0 + (bi + ei) / 2 * hx, cy = y0 + (bj + ej) / 2 * hy, cz = z0 + (bk + ek) / 2 * hz;
      const r = 0.5 * Math.sqrt(((ei - bi) * hx) ** 2 + ((ej - bj) * hy) ** 2 + ((ek - bk) * hz) ** 2);
      const f = field(cx, cy, cz);
      if (f > bound.outside * r || f < -bound.inside * r || (f < 0 && insideField !== field && insideField(cx, cy, cz) < -insideSlope * r)) {
        far.push(bi, bj, bk, ei, ej, ek, f);
        return;
      }
      if (size > 2) {
        const h = size / 2;
        for (let k = 0; k < 2; k++) for (let j = 0; j < 2; j++) for (let i = 0; i < 2; i++) visit(bi + i * h, bj + j * h, bk + k * h, h);
        return;
      }
    }
    for (let k = bk; k <= ek; k++) {
      for (let j = bj; j <= ej; j++) {
        for (let i = bi, o = bi + sx * j + sxy * k; i <= ei; i++, o++) {
          if (exact[o]) continue;
          vals[o] = field(x0 + i * hx, y0 + j * hy, z0 + k * hz);
          exact[o] = 1;
        }
      }
    }
  };
  for (let bk = 0; bk < nz; bk += TOP_BLOCK) {
    for (let bj = 0; bj < ny; bj += TOP_BLOCK) {
      for (let bi = 0; bi < nx; bi += TOP_BLOCK) visit(bi, bj, bk, TOP_BLOCK);
    }
  }
  for (let b = 0; b < far.length; b += 7) {
    const bi = far[b], bj = far[b + 1], bk = far[b + 2], ei = far[b + 3], ej = far[b + 4], ek = far[b + 5], f = far[b + 6];
    for (let k = bk; k <= ek; k++) {
      for (let j = bj; j <= ej; j++) {
        for (let i = bi, o = bi + sx * j + sxy * k; i <= ei; i++, o++) if (!exact[o]) vals[o] = f;
      }
    }
  }
  return vals;
}

/**
 * Surface nets over a grid: one vertex per cell whose corners change sign (the mean of the zero
 * crossings on its edges), one quad per sign-changing grid edge; then Laplacian smoothing,
 * Newton projection back onto the surface and normals from the gradient. Inside is negative.
 * The surface must stay off the grid's boundary for the mesh to be closed.
 * @param {Field} field @param {MeshGrid} grid @returns {MeshData}
 */
export function meshSignedDistance(field, grid) {
  const [nx, ny, nz] = grid.cells;
  const [x0, y0, z0] = grid.min;
  const hx = (grid.max[0] - x0) / nx, hy = (grid.max[1] - y0) / ny, hz = (grid.max[2] - z0) / nz;
  const sx = nx + 1, sxy = (nx + 1) * (ny + 1);
  const vals = sampleGrid(field, grid, hx, hy, hz);
  // One vertex per cell whose corners change sign: the mean of the edges' zero crossings.
  const cornerOffset = CORNERS.map(([a, b, c]) => a + sx * b + sxy * c);
  const edgeA = CELL_EDGES.map((e) => e[0]), edgeB = CELL_EDGES.map((e) => e[1]);
  const cellVertex = new Int32Array(nx * ny * nz).fill(-1);
  /** @type {number[]} */
  const pos = [];
  const v = new Float64Array(8);
  for (let k = 0; k < nz; k++) {
    for (let j = 0; j < ny; j++) {
      for (let i = 0; i < nx; i++) {
        const base = i + sx * j + sxy * k;
        let mask = 0;
        for (let c = 0; c < 8; c++) {
          const f = vals[base + cornerOffset[c]];
          v[c] = f;
          if (f < 0) mask |= 1 << c;
        }
        if (mask === 0 || mask === 255) continue;
        let ax = 0, ay = 0, az = 0, count = 0;
        for (let e = 0; e < 12; e++) {
          const a = edgeA[e], b = edgeB[e];
          if (((mask >> a) & 1) === ((mask >> b) & 1)) continue;
          const t = v[a] / (v[a] - v[b]);
          const ca = CORNERS[a], cb = CORNERS[b];
          ax += ca[0] + (cb[0] - ca[0]) * t;
          ay += ca[1] + (cb[1] - ca[1]) * t;
          az += ca[2] + (cb[2] - ca[2]) * t;
          count++;
        }
        cellVertex[i + nx * (j + ny * k)] = pos.length / 3;
        pos.push(x0 + (i + ax / count) * hx, y0 + (j + ay / count) * hy, z0 + (k + az / count) * hz);
      }
    }
  }
  const count = pos.length / 3;
  const cell = (/** @type {number} */ i, /** @type {number} */ j, /** @type {number} */ k) => cellVertex[i + nx * (j + ny * k)];

  /** @type {number[]} */
  const idx = [];
  // Neighbours along quad edges; a surface-nets vertex has few, 16 slots are plenty.
  const MAX_DEG = 16;
  const adj = new Int32Array(count * MAX_DEG);
  const deg = new Int32Array(count);
  const linkOne = (/** @type {number} */ p, /** @type {number} */ q) => {
    for (let e = 0; e < deg[p]; e++) if (adj[p * MAX_DEG + e] === q) return;
    if (deg[p] < MAX_DEG) adj[p * MAX_DEG + deg[p]++] = q;
  };
  const link = (/** @type {number} */ a, /** @type {number} */ b) => { linkOne(a, b); linkOne(b, a); };
  // The four cells round an edge, counter-clockwise seen from the edge's far end; the quad faces
  // from the inside end to the outside one.
  const quad = (/** @type {number} */ a, /** @type {number} */ b, /** @type {number} */ c, /** @type {number} */ d, /** @type {boolean} */ flip) => {
    if (a < 0 || b < 0 || c < 0 || d < 0) return;
    if (flip) idx.push(a, c, b, a, d, c);
    else idx.push(a, b, c, a, c, d);
    link(a, b); link(b, c); link(c, d); link(d, a);
  };
  for (let k = 0; k <= nz; k++) {
    for (let j = 0; j <= ny; j++) {
      for (let i = 0; i <= nx; i++) {
        const o = i + sx * j + sxy * k;
        const inside = vals[o] < 0;
        if (i < nx && j > 0 && j < ny && k > 0 && k < nz && inside !== (vals[o + 1] < 0)) {
          quad(cell(i, j - 1, k - 1), cell(i, j, k - 1), cell(i, j, k), cell(i, j - 1, k), !inside);
        }
        if (j < ny && i > 0 && i < nx && k > 0 && k < nz && inside !== (vals[o + sx] < 0)) {
          quad(cell(i - 1, j, k - 1), cell(i - 1, j, k), cell(i, j, k), cell(i, j, k - 1), !inside);
        }
        if (k < nz && i > 0 && i < nx && j > 0 && j < ny && inside !== (vals[o + sxy] < 0)) {
          quad(cell(i - 1, j - 1, k), cell(i, j - 1, k), cell(i, j, k), cell(i - 1, j, k), !inside);
        }
      }
    }
  }

  const offsets = new Int32Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + deg[i];
  const neighbours = new Int32Array(offsets[count]);
  for (let i = 0; i < count; i++) neighbours.set(adj.subarray(i * MAX_DEG, i * MAX_DEG + deg[i]), offsets[i]);

  let p = Float64Array.from(pos);
  for (let pass = 0; pass < (grid.smoothPasses ?? 0); pass++) {
    const next = new Float64Array(p.length);
    const amount = grid.smoothAmount ?? 0.35;
    for (let i = 0; i < count; i++) {
      const deg = offsets[i + 1] - offsets[i];
      for (let c = 0; c < 3; c++) {
        let mean = 0;
        for (let e = offsets[i]; e < offsets[i + 1]; e++) mean += p[neighbours[e] * 3 + c];
        next[i * 3 + c] = deg ? p[i * 3 + c] + amount * (mean / deg - p[i * 3 + c]) : p[i * 3 + c];
      }
    }
    p = next;
  }
  const h = grid.gradStep ?? 0.002;
  const limit = grid.projectionClamp ?? 0.03;
  const g = [0, 0, 0];
  // Newton steps onto the surface, each with the gradient where it starts; the last gradient
  // also gives the normal (the final step moves the vertex by a ten-thousandth or so).
  const normals = new Float32Array(count * 3);
  const steps = grid.projections ?? 0;
  for (let i = 0; i < count; i++) {
    const o = i * 3;
    let have = false;
    for (let it = 0; it < Math.max(1, steps); it++) {
      const x = p[o], y = p[o + 1], z = p[o + 2];
      gradient(field, x, y, z, h, g);
      have = true;
      if (it >= steps) break;
      const g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
      if (!(g2 > 1e-12)) break;
      let step = -field(x, y, z) / g2;
      const len = Math.abs(step) * Math.sqrt(g2);
      if (len > limit) step *= limit / len;
      p[o] += g[0] * step;
      p[o + 1] += g[1] * step;
      p[o + 2] += g[2] * step;
    }
    const l = have ? Math.hypot(g[0], g[1], g[2]) : 0;
    if (l > 0) {
      normals[o] = g[0] / l;
      normals[o + 1] = g[1] / l;
      normals[o + 2] = g[2] / l;
    } else normals[o + 1] = 1;
  }
  return { positions: Float32Array.from(p), normals, indices: Uint32Array.from(idx), offsets, neighbours };
}

// Slopes measured over the grids are about 1.02 for both fields, except inside the hand, where
// the ellipsoid bound turns steep near the centres; half as much again for a margin.
export const BODY_BOUND = Object.freeze({ outside: 1.5, inside: 1.5 });
export const HAND_BOUND = Object.freeze({ outside: 1.5, inside: 16 });
/** The hand's round pieces alone: exact distances, never below the hand's field. @type {Field} */
const handCore = (x, y, z) => Math.min(capsule(x, y, z, WRIST), capsule(x, y, z, PALM), capsule(x, y, z, THUMB));
const HAND_INSIDE = Object.freeze({ field: handCore, slope: 1.5 });

/** @type {Map<string, any>} */
const meshCache = new Map();
/** @template T @param {string} key @param {() => T} make @returns {T} */
function cached(key, make) {
  if (!meshCache.has(key)) meshCache.set(key, make());
  return meshCache.get(key);
}

/**
 * The body (torso and both arms) with two arm weights per vertex: 1 on the forearms, 0 on the
 * torso's middle, and never both above 0 on one vertex.
 * @param {Tier} tier @returns {MeshData & {armWeights: Float32Array}}
 */
export function buildCapybaraBodyMeshData(tier) {
  return cached(`body-${tier}`, () => {
    const mesh = meshSignedDistance(evalCapybaraBodySDF, {
      min: [-1.16, -0.52, -0.54], max: [1.16, 0.62, 0.54], cells: CAPY_TESSELLATION[tier].body,
      smoothPasses: 2, smoothAmount: 0.35, projections: 2, projectionClamp: 0.03, gradStep: 0.002, bound: BODY_BOUND,
    });
    const { positions: p, offsets, neighbours } = mesh;
    const n = p.length / 3;
    let w = new Float32Array(n * 2);
    for (let i = 0; i < n; i++) {
      const x = p[i * 3], y = p[i * 3 + 1], z = p[i * 3 + 2];
      const dT = evalCapybaraTorsoSDF(x, y, z);
      const k = Math.max(evalCapybaraBodyBlendK(y), 0.135);
      // The sloping skin above the shoulder stays with the torso: a lifted arm opens no gap there.
      const keep = 1 - 0.85 * smooth(0.21, 0.39, y) * smooth(0.66, 0.40, Math.abs(x));
      for (const [slot, side] of [[0, -1], [1, 1]]) {
        const h = clamp(0.5 + 0.5 * (dT - evalCapybaraArmSDF(x, y, z, side)) / k, 0, 1);
        w[i * 2 + slot] = h * h * (3 - 2 * h) * smooth(0.12, 0.34, side * x) * keep;
      }
    }
    for (let pass = 0; pass < 3; pass++) {
      const next = Float32Array.from(w);
      for (let i = 0; i < n; i++) {
        const ax = Math.abs(p[i * 3]);
        const band = smooth(0.34, 0.42, ax) * (1 - smooth(0.68, 0.78, ax));
        const deg = offsets[i + 1] - offsets[i];
        if (!(band > 0) || !deg) continue;
        for (let slot = 0; slot < 2; slot++) {
          let mean = 0;
          for (let e = offsets[i]; e < offsets[i + 1]; e++) mean += w[neighbours[e] * 2 + slot];
          next[i * 2 + slot] = w[i * 2 + slot] + 0.5 * band * (mean / deg - w[i * 2 + slot]);
        }
      }
      w = next;
    }
    return { ...mesh, armWeights: w };
  });
}

/**
 * The L mitten hand with a crease value per vertex (dark only in real hollows). Open at the
 * wrist, where it sits inside the arm.
 * @param {Tier} tier @returns {MeshData & {crease: Float32Array}}
 */
export function buildCapybaraHandMeshData(tier) {
  return cached(`hand-${tier}`, () => {
    const mesh = meshSignedDistance(evalCapybaraHandSDF, {
      min: [-0.18, -0.12, -0.14], max: [0.18, 0.23, 0.14], cells: CAPY_TESSELLATION[tier].hand,
      smoothPasses: 1, smoothAmount: 0.20, projections: 2, projectionClamp: 0.015, gradStep: 0.001, bound: HAND_BOUND,
      inside: HAND_INSIDE,
    });
    const { positions: p, normals: nr, offsets, neighbours } = mesh;
    const n = p.length / 3;
    let crease = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const x = p[i * 3], y = p[i * 3 + 1], z = p[i * 3 + 2];
      const d1 = evalCapybaraHandSDF(x + nr[i * 3] * 0.016, y + nr[i * 3 + 1] * 0.016, z + nr[i * 3 + 2] * 0.016);
      const d2 = evalCapybaraHandSDF(x + nr[i * 3] * 0.034, y + nr[i * 3 + 1] * 0.034, z + nr[i * 3 + 2] * 0.034);
      const ao = clamp(0.62 * (0.016 - d1) / 0.016 + 0.38 * (0.034 - d2) / 0.034, 0, 1) * smooth(0, 0.050, y);
      crease[i] = 0.9 * smooth(0.12, 0.70, ao);
    }
    for (let pass = 0; pass < 2; pass++) {
      const next = new Float32Array(n);
      for (let i = 0; i < n; i++) {
        let sum = crease[i];
        for (let e = offsets[i]; e < offsets[i + 1]; e++) sum += crease[neighbours[e]];
        next[i] = sum / (1 + offsets[i + 1] - offsets[i]);
      }
      crease = next;
    }
    return { ...mesh, crease };
  });
}

/**
 * A copy mirrored in z with the winding reversed (the R hand from the L one).
 * @template {MeshData} T @param {T} m @returns {T}
 */
export function mirrorMeshDataZ(m) {
  const positions = Float32Array.from(m.positions);
  const normals = Float32Array.from(m.normals);
  for (let i = 2; i < positions.length; i += 3) {
    positions[i] = -positions[i];
    normals[i] = -normals[i];
  }
  const indices = Uint32Array.from(m.indices);
  for (let i = 0; i < indices.length; i += 3) [indices[i + 1], indices[i + 2]] = [indices[i + 2], indices[i + 1]];
  return { ...m, positions, normals, indices };
}

// ---- legs ----------------------------------------------------------------------------------

/**
 * The leg's ring at v (0 at the hip, 1 at the sole): height, half-widths and superellipse exponent.
 * @param {number} v @returns {{y: number, rx: number, rz: number, e: number}}
 */
export function evalCapybaraLegRing(v) {
  if (v <= 0.14) {
    const a = (v / 0.14) * (Math.PI / 2);
    const s = Math.sin(a);
    return { y: 0.08 - 0.10 * (1 - Math.cos(a)), rx: 0.248 * s, rz: 0.300 * s, e: 2.24 };
  }
  if (v <= 0.64) {
    const t = (v - 0.14) / 0.50;
    const k = smooth(0, 1, t);
    return { y: mix(-0.02, -0.315, t), rx: mix(0.250, 0.224, k), rz: mix(0.300, 0.230, k), e: 2.40 };
  }
  if (v <= 0.72) {
    const t = (v - 0.64) / 0.08;
    const k = smooth(0, 1, t);
    return { y: mix(-0.315, -0.345, t), rx: mix(0.224, 0.156, k), rz: mix(0.230, 0.160, k), e: mix(2.40, 2.08, k) };
  }
  if (v <= 0.94) {
    const t = (v - 0.72) / 0.22;
    const k = smooth(0, 1, t);
    return { y: mix(-0.345, -0.475, t), rx: mix(0.150, 0.164, k), rz: mix(0.154, 0.172, k), e: 2.08 };
  }
  const a = clamp((v - 0.94) / 0.06, 0, 1) * (Math.PI / 2);
  return { y: -0.475 - 0.015 * Math.sin(a), rx: 0.164 * Math.cos(a), rz: 0.172 * Math.cos(a), e: 2.08 };
}

/**
 * One leg (both legs share it): rings from the hip down to the sole, each vertex with its v.
 * @param {Tier} tier @returns {{positions: Float32Array, normals: Float32Array, indices: Uint32Array, legT: Float32Array, rings: number, points: number}}
 */
export function buildCapybaraLegMeshData(tier) {
  return cached(`leg-${tier}`, () => {
    const rings = CAPY_TESSELLATION[tier].legRings, points = CAPY_TESSELLATION[tier].legPoints;
    const positions = new Float32Array(rings * points * 3);
    const legT = new Float32Array(rings * points);
    for (let j = 0; j < rings; j++) {
      const v = j / (rings - 1);
      const r = evalCapybaraLegRing(v);
      for (let i = 0; i < points; i++) {
        const a = (i / (points - 1)) * Math.PI * 2;
        const o = (j * points + i) * 3;
        positions[o] = r.rx * spow(Math.cos(a), 2 / r.e);
        positions[o + 1] = r.y;
        positions[o + 2] = r.rz * spow(Math.sin(a), 2 / r.e);
        legT[j * points + i] = v;
      }
    }
    /** @type {number[]} */
    const idx = [];
    for (let j = 0; j < rings - 1; j++) {
      for (let i = 0; i < points - 1; i++) {
        const a = j * points + i, b = a + 1, c = b + points, d = a + points;
        idx.push(a, b, c, a, c, d);
      }
    }
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    g.setIndex(idx);
    g.computeVertexNormals();
    const normals = /** @type {Float32Array} */ (g.getAttribute('normal').array);
    for (let j = 0; j < rings; j++) {
      const a = j * points * 3, b = (j * points + points - 1) * 3;
      for (let c = 0; c < 3; c++) normals[a + c] = normals[b + c] = (normals[a + c] + normals[b + c]) / 2;
      for (let i = 0; i < points; i++) {
        const o = (j * points + i) * 3;
        if (j === 0 || j === rings - 1) normals.set([0, j === 0 ? 1 : -1, 0], o);
        else {
          const l = Math.hypot(normals[o], normals[o + 1], normals[o + 2]) || 1;
          normals[o] /= l; normals[o + 1] /= l; normals[o + 2] /= l;
        }
      }
    }
    return { positions, normals: Float32Array.from(normals), indices: Uint32Array.from(idx), legT, rings, points };
  });
}

// ---- the arm solver ------------------------------------------------------------------------

/**
 * @typedef {{
 *   side: number, tip: XYZ, thickness?: number, stretchLimit?: number, cheer?: number, typing?: number,
 *   cover?: number, mouse?: number, bend?: XYZ, shoulderOffset?: XYZ | null, wristPitch?: number,
 *   curve?: {c0: XYZ, c1: XYZ, c2: XYZ, c3: XYZ} | null,
 * }} ArmInput
 *   Coordinates are the waist's (the torso's, before the waist turns). `tip` is where the hand's
 *   tip should go; `curve` is the cover curve while covering the eyes.
 * @typedef {{
 *   shoulder: THREE.Vector3, dir: THREE.Vector3, distance: number, rotation: THREE.Quaternion,
 *   frame: THREE.Quaternion, lengthScale: number, thicknessScale: number, wrist: THREE.Vector3,
 *   endTangent: THREE.Vector3, joint: THREE.Quaternion, jointPosition: THREE.Vector3,
 *   handPosition: THREE.Vector3, handQuaternion: THREE.Quaternion, palm: THREE.Vector3, handTip: THREE.Vector3,
 * }} ArmPose
 *   `frame` orients the arm's pivot (y along the arm); `joint` and `jointPosition` place the hand
 *   in the wrist mount (the pivot frame at the wrist, uniformly scaled by the thickness).
 */

/** @returns {ArmPose} */
export function createArmPose() {
  return {
    shoulder: new THREE.Vector3(), dir: new THREE.Vector3(), distance: 0, rotation: new THREE.Quaternion(),
    frame: new THREE.Quaternion(), lengthScale: 1, thicknessScale: 1, wrist: new THREE.Vector3(),
    endTangent: new THREE.Vector3(), joint: new THREE.Quaternion(), jointPosition: new THREE.Vector3(),
    handPosition: new THREE.Vector3(), handQuaternion: new THREE.Quaternion(), palm: new THREE.Vector3(),
    handTip: new THREE.Vector3(),
  };
}

const Y_AXIS = new THREE.Vector3(0, 1, 0);
const X_AXIS = new THREE.Vector3(1, 0, 0);
const tmp = {
  a: new THREE.Vector3(), b: new THREE.Vector3(), c: new THREE.Vector3(), d: new THREE.Vector3(),
  m: new THREE.Matrix4(), q: new THREE.Quaternion(), q2: new THREE.Quaternion(), rest: new THREE.Vector3(),
};

/** @param {number} side @param {XYZ} p @param {THREE.Vector3} out */
const mirrored = (side, p, out) => out.set(side * p.x, p.y, p.z);

/**
 * A frame whose y is `up`, with x = up x ref (the x axis when that fails) and z = x x up.
 * @param {THREE.Vector3} up @param {THREE.Vector3} ref @param {THREE.Quaternion} out
 */
function frameFrom(up, ref, out) {
  const x = tmp.c.crossVectors(up, ref);
  if (x.lengthSq() < 1e-10) x.copy(X_AXIS);
  x.normalize();
  const z = tmp.d.crossVectors(x, up).normalize();
  tmp.m.makeBasis(x, up, z);
  return out.setFromRotationMatrix(tmp.m);
}

/**
 * Turns a paw goal into the arm's pose: the shoulder moves with typing, cheering and covering;
 * the arm points at the goal and stretches (0.84 to the stretch limit of its resting length) so
 * the hand's tip lands on it; a bend bows the arm and turns the hand; while covering, the hand
 * slides to the cover curve's end. Pure: fills and returns `out`.
 * @param {ArmInput} input @param {ArmPose} [out]
 */
export function solveCapybaraArm(input, out = createArmPose()) {
  const side = input.side < 0 ? -1 : 1;
  const cheer = input.cheer ?? 0, typing = input.typing ?? 0, cover = input.cover ?? 0, mouse = input.mouse ?? 0;
  const thickness = input.thickness ?? 1;
  const rest = mirrored(side, BIND_SHOULDER, tmp.rest);
  const sh = out.shoulder.copy(rest);
  sh.lerp(mirrored(side, TYPING_SHOULDER, tmp.a), typing * (1 - cheer));
  sh.lerp(rest, mouse * (1 - typing) * (1 - cheer));
  sh.lerp(mirrored(side, CHEER_SHOULDER, tmp.a), cheer);
  if (input.shoulderOffset) sh.add(tmp.a.set(input.shoulderOffset.x, input.shoulderOffset.y, input.shoulderOffset.z));
  sh.lerp(rest, cover);

  const u = out.dir.set(input.tip.x - sh.x, input.tip.y - sh.y, input.tip.z - sh.z);
  out.distance = u.length();
  if (out.distance < 1e-6) u.set(side * BIND_DIR.x, BIND_DIR.y, BIND_DIR.z);
  else u.divideScalar(out.distance);
  out.rotation.setFromUnitVectors(tmp.a.set(side * BIND_DIR.x, BIND_DIR.y, BIND_DIR.z), u);
  if (out.rotation.w < 0) out.rotation.set(-out.rotation.x, -out.rotation.y, -out.rotation.z, -out.rotation.w);
  // The twist reference turns from z towards y as the arm points forward, so a reaching hand
  // keeps its palm down.
  const fwd = smooth(0.35, 0.68, u.z) * smooth(0.48, -0.05, u.y);
  frameFrom(u, tmp.b.set(0, -side * fwd, -side * (1 - fwd)).normalize(), out.frame);

  const raw = Math.max(0.84, (out.distance - CAPY_HAND_TIP_OFFSET) / BIND_ARM_SEG);
  const capped = Math.min(raw, input.stretchLimit ?? 1.06);
  out.lengthScale = Math.max(0.84, capped + (raw - capped) * smooth(0, 0.25, cover));
  out.thicknessScale = thickness * (1 + 0.10 * smooth(1.02, 1.32, out.lengthScale));

  out.wrist.copy(sh).addScaledVector(u, BIND_ARM_SEG * out.lengthScale);
  const bend = input.bend ?? { x: 0, y: 0, z: 0 };
  out.endTangent.copy(u).multiplyScalar(BIND_ARM_SEG * out.lengthScale).addScaledVector(tmp.a.set(bend.x, bend.y, bend.z), -4).normalize();
  // The joint in the pivot's frame: the bend's turn, then the wrist's pitch (mirrored for R).
  const inv = tmp.q.copy(out.frame).invert();
  out.joint.setFromUnitVectors(Y_AXIS, tmp.b.copy(out.endTangent).applyQuaternion(inv));
  out.joint.multiply(tmp.q2.setFromAxisAngle(X_AXIS, side < 0 ? (input.wristPitch ?? 0) : -(input.wristPitch ?? 0)));
  out.jointPosition.set(0, 0, 0);
  out.handPosition.copy(out.wrist);
  out.handQuaternion.copy(out.frame).multiply(out.joint);

  if (cover > 0.001 && input.curve) {
    const { c2, c3 } = input.curve;
    evalCubicTangent(input.curve.c0, input.curve.c1, c2, c3, 1, tmp.a);
    if (tmp.a.lengthSq() < 1e-12) tmp.a.set(c3.x - c2.x, c3.y - c2.y, c3.z - c2.z);
    tmp.a.normalize();
    const along = frameFrom(tmp.a, tmp.b.set(0, 0, side), tmp.q2);
    out.handPosition.lerp(tmp.b.set(c3.x, c3.y, c3.z), cover);
    out.handQuaternion.slerp(along, cover);
    // The same placement expressed in the wrist mount: frame at the wrist, scaled by thickness.
    out.jointPosition.copy(out.handPosition).sub(out.wrist).applyQuaternion(inv).divideScalar(out.thicknessScale);
    out.joint.copy(inv).multiply(out.handQuaternion);
  }
  out.palm.set(0, CAPY_PALM_CENTER_OFFSET * out.thicknessScale, 0).applyQuaternion(out.handQuaternion).add(out.handPosition);
  out.handTip.set(0, CAPY_HAND_TIP_OFFSET * out.thicknessScale, 0).applyQuaternion(out.handQuaternion).add(out.handPosition);
  return out;
}

/** The centre of the R eye on the head (L mirrored), head coordinates. */
export const EYE_CENTRE = Object.freeze({ x: 0.272, y: 0.314, z: 0.518 });

/**
 * Where a covering paw aims, in head coordinates: in a plane in front of the face, shifted from
 * the eye towards the camera by a parallax, so from the camera the palm sits on the eye.
 * @param {number} side @param {XYZ} d unit direction from the eye towards the camera, head coordinates
 * @param {THREE.Vector3} [out]
 */
export function computeCapybaraCoverTip(side, d, out = new THREE.Vector3()) {
  const s = side < 0 ? -1 : 1;
  const parallax = (0.84 - EYE_CENTRE.z) * smooth(0.10, 0.55, d.z) / Math.max(0.40, d.z);
  return out.set(s * EYE_CENTRE.x + clamp(d.x * parallax, -0.15, 0.15) - 0.006 * s,
    EYE_CENTRE.y + clamp(d.y * parallax, -0.15, 0.15) + 0.090, 0.84);
}

/**
 * The cover curve from the resting shoulder to one hand short of the tip (waist coordinates),
 * so the palm's centre lands on the tip. @param {number} side @param {XYZ} tip
 * @param {{c0: THREE.Vector3, c1: THREE.Vector3, c2: THREE.Vector3, c3: THREE.Vector3}} [out]
 */
export function computeCapybaraCoverCurve(side, tip, out = { c0: new THREE.Vector3(), c1: new THREE.Vector3(), c2: new THREE.Vector3(), c3: new THREE.Vector3() }) {
  const s = side < 0 ? -1 : 1;
  out.c0.set(s * BIND_SHOULDER.x, BIND_SHOULDER.y, BIND_SHOULDER.z);
  out.c1.set(s * 0.60, 0.26, 0.44);
  out.c2.set(s * 0.49, 0.58, 0.86);
  const back = tmp.a.set(tip.x - out.c2.x, tip.y - out.c2.y, tip.z - out.c2.z);
  const l = back.length();
  out.c3.set(tip.x, tip.y, tip.z);
  if (l > 1e-6) out.c3.addScaledVector(back, -Math.min(0.138, l) / l);
  return out;
}

// ---- three.js builders ---------------------------------------------------------------------

/** @param {{positions: Float32Array, normals: Float32Array, indices: Uint32Array}} m */
function geometryOf(m) {
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(m.positions, 3));
  g.setAttribute('normal', new THREE.BufferAttribute(m.normals, 3));
  g.setIndex(new THREE.BufferAttribute(m.indices, 1));
  g.computeBoundingSphere();
  return g;
}

/**
 * A sphere of the given segments with each unit direction mapped to a point; normals recomputed
 * and averaged where the sphere's seam and poles repeat a point.
 * @param {number[]} seg @param {(ux: number, uy: number, uz: number, out: THREE.Vector3) => void} map
 */
export function mappedSphere(seg, map) {
  const [w, h] = seg;
  const g = new THREE.SphereGeometry(1, w, h);
  const pos = g.getAttribute('position');
  const p = new THREE.Vector3();
  for (let i = 0; i < pos.count; i++) {
    const x = pos.getX(i), y = pos.getY(i), z = pos.getZ(i);
    const l = Math.hypot(x, y, z) || 1;
    map(x / l, y / l, z / l, p);
    pos.setXYZ(i, p.x, p.y, p.z);
  }
  g.computeVertexNormals();
  // Rows of w + 1 vertices from the top pole down: the first and last of a row are one point
  // (the seam), and each pole row is a single point.
  const n = /** @type {Float32Array} */ (g.getAttribute('normal').array);
  const average = (/** @type {number[]} */ list) => {
    let x = 0, y = 0, z = 0;
    for (const i of list) { x += n[i * 3]; y += n[i * 3 + 1]; z += n[i * 3 + 2]; }
    const l = Math.hypot(x, y, z) || 1;
    for (const i of list) n.set([x / l, y / l, z / l], i * 3);
  };
  for (let row = 0; row <= h; row++) {
    const first = row * (w + 1);
    if (row === 0 || row === h) average(Array.from({ length: w + 1 }, (_, i) => first + i));
    else average([first, first + w]);
  }
  g.computeBoundingSphere();
  return g;
}

/** The tangerine: a round top with a dimple at the stem, a flattened base. @param {number[]} seg */
export function tangerineGeometry(seg) {
  return mappedSphere(seg, (ux, uy, uz, out) => {
    const r = Math.hypot(ux, uz);
    if (uy >= 0) {
      const dimple = uy > 0.65 ? 0.016 * Math.exp(-((r / 0.28) ** 2)) : 0;
      out.set(ux * 0.196, 0.146 * uy - dimple, uz * 0.188);
    } else {
      const s = Math.pow(Math.pow(r, 2.5) + Math.pow(-uy, 2.5), -1 / 2.5);
      out.set(ux * s * 0.196, uy * s * 0.086, uz * s * 0.188);
    }
  });
}

/** @param {number} side @param {number[]} seg a rounded petal with a hollow front */
function earGeometry(side, seg) {
  return mappedSphere(seg, (ux, uy, uz, out) => {
    const r = Math.hypot(ux, uz);
    const s = Math.pow(Math.pow(r, 2.6) + Math.pow(Math.abs(uy), 2.6), -1 / 2.6);
    const k = smooth(-1, 1, uy);
    const rx = mix(0.118, 0.092, k), rz = mix(0.054, 0.040, k);
    const cup = uz > 0 ? Math.max(0, 1 - (1.6 * ux * ux + 1.4 * Math.max(0, -uy) + 0.9 * uy * uy)) : 0;
    out.set(ux * s * rx, 0.132 * uy * s, uz * s * rz - 0.042 * cup);
  });
}

/** A four-pointed star of radius `r`. @param {number} r */
function sparkleGeometry(r) {
  const shape = new THREE.Shape();
  for (let i = 0; i < 8; i++) {
    const a = (i / 8) * Math.PI * 2 + Math.PI / 2;
    const l = i % 2 === 0 ? r : r * 0.32;
    if (i === 0) shape.moveTo(Math.cos(a) * l, Math.sin(a) * l);
    else shape.lineTo(Math.cos(a) * l, Math.sin(a) * l);
  }
  return new THREE.ShapeGeometry(shape);
}

/** A leaf outline of two Bezier curves, tip up, `len` long. @param {number} len */
function leafShape(len) {
  const s = new THREE.Shape();
  s.moveTo(0, 0);
  s.bezierCurveTo(len * 0.55, len * 0.18, len * 0.45, len * 0.82, 0, len);
  s.bezierCurveTo(-len * 0.45, len * 0.82, -len * 0.55, len * 0.18, 0, 0);
  return s;
}

/**
 * @typedef {{
 *   side: number, pivot: THREE.Group, hit: THREE.Mesh, wristMount: THREE.Group, wristJoint: THREE.Group,
 *   hand: THREE.Mesh, pose: ArmPose,
 * }} ArmRig
 */

/**
 * The capybara under a root at (0, 0, -0.22) scaled 0.96, arms at rest. Every uniform the
 * engine drives is reachable from the record: `materials.body`, `materials.head`,
 * `materials.hand` and `materials.snore`, `eyes[i].material`, `legs[i].material`, and `cover`
 * (the cover-ink amount shared by body and hands). The head group takes the composed head
 * rotation (order YXZ: nod - TORSO_TILT_X, turn, tilt) and sits at `headRest`; the waist group
 * takes the waist rotation, which the engine also hands to `materials.body` as uWaistRot.
 * @param {Tier} tier
 */
export function buildCapybaraModel(tier) {
  const T = CAPY_TESSELLATION[tier];
  const root = new THREE.Group();
  root.name = 'pet';
  root.position.set(0, 0, -0.22);
  root.scale.setScalar(0.96);
  const upper = new THREE.Group();
  upper.name = 'upper';
  root.add(upper);
  const torso = new THREE.Group();
  torso.name = 'torso';
  torso.position.set(TORSO_POS.x, TORSO_POS.y, TORSO_POS.z);
  torso.rotation.x = TORSO_TILT_X;
  upper.add(torso);

  const cover = { value: 0 };
  const restPivot = { L: new THREE.Vector3(-BIND_SHOULDER.x, BIND_SHOULDER.y, BIND_SHOULDER.z), R: new THREE.Vector3(BIND_SHOULDER.x, BIND_SHOULDER.y, BIND_SHOULDER.z) };
  const restDir = { L: new THREE.Vector3(-BIND_DIR.x, BIND_DIR.y, BIND_DIR.z), R: new THREE.Vector3(BIND_DIR.x, BIND_DIR.y, BIND_DIR.z) };
  const waistPivot = new THREE.Vector3(WAIST_PIVOT.x, WAIST_PIVOT.y, WAIST_PIVOT.z);

  const bodyData = buildCapybaraBodyMeshData(tier);
  const bodyGeo = geometryOf(bodyData);
  bodyGeo.setAttribute('armWeight', new THREE.BufferAttribute(bodyData.armWeights, 2));
  const bodyMat = capyBodyMaterial(cover, { waistPivot, restPivot, restDir });
  const body = new THREE.Mesh(bodyGeo, bodyMat);
  body.name = 'body';
  // The arms move on the graphics processor: the resting bounds say nothing about them.
  body.frustumCulled = false;
  torso.add(body);

  const legData = buildCapybaraLegMeshData(tier);
  const legGeo = geometryOf(legData);
  legGeo.setAttribute('legT', new THREE.BufferAttribute(legData.legT, 1));
  /** @type {{side: number, group: THREE.Group, mesh: THREE.Mesh, material: THREE.ShaderMaterial}[]} */
  const legs = [];
  for (const side of [-1, 1]) {
    const group = new THREE.Group();
    group.name = side < 0 ? 'leg-L' : 'leg-R';
    group.position.set(side * LEG_POS.x, LEG_POS.y, LEG_POS.z);
    group.rotation.set(0.02, side * 0.04, 0);
    const material = capyLegMaterial();
    const mesh = new THREE.Mesh(legGeo, material);
    mesh.name = 'leg';
    group.add(mesh);
    torso.add(group);
    legs.push({ side, group, mesh, material });
  }

  const waist = new THREE.Group();
  waist.name = 'waist';
  waist.position.copy(waistPivot);
  torso.add(waist);

  // Head: its centre at HEAD_CENTRE_UPPER in upper-body coordinates at rest.
  const head = new THREE.Group();
  head.name = 'head';
  head.rotation.order = 'YXZ';
  head.rotation.set(BASE_HEAD_PITCH - TORSO_TILT_X, 0, 0);
  upper.updateMatrixWorld(true);
  const headAt = new THREE.Vector3(HEAD_CENTRE_UPPER.x, HEAD_CENTRE_UPPER.y, HEAD_CENTRE_UPPER.z);
  upper.localToWorld(headAt);
  waist.worldToLocal(headAt);
  head.position.copy(headAt);
  const headRest = head.position.clone();
  waist.add(head);
  const headMat = capyHeadMaterial();
  const headMesh = new THREE.Mesh(mappedSphere(T.head, (x, y, z, out) => { evalCapybaraHeadPoint(x, y, z, out); }), headMat);
  headMesh.name = 'head-mesh';
  head.add(headMesh);

  /** @type {{side: number, mesh: THREE.Mesh, material: THREE.ShaderMaterial}[]} */
  const eyes = [];
  const eyeGeo = new THREE.SphereGeometry(1, T.eye[0], T.eye[1]);
  for (const side of [-1, 1]) {
    const material = capyEyeMaterial(side, EYE_TILT);
    const mesh = new THREE.Mesh(eyeGeo, material);
    mesh.name = side < 0 ? 'eye-L' : 'eye-R';
    mesh.scale.set(0.104, 0.097, 0.036);
    mesh.position.set(side * EYE_CENTRE.x, EYE_CENTRE.y, EYE_CENTRE.z);
    mesh.rotation.order = 'YXZ';
    mesh.rotation.set(-0.52, side * 0.36, -side * EYE_TILT);
    mesh.renderOrder = 1;
    head.add(mesh);
    eyes.push({ side, mesh, material });
  }

  /** @type {{side: number, pivot: THREE.Group, mesh: THREE.Mesh, restRoll: number}[]} */
  const ears = [];
  for (const side of [-1, 1]) {
    const pivot = new THREE.Group();
    pivot.name = side < 0 ? 'ear-L' : 'ear-R';
    pivot.position.set(side * 0.478, 0.350, -0.02);
    pivot.rotation.order = 'YXZ';
    pivot.rotation.set(0.06, side * 0.40, -side * 0.60);
    const mesh = new THREE.Mesh(earGeometry(side, T.ear), capyEarMaterial(side));
    mesh.name = 'ear';
    // The petal stands on the pivot with a third of it in the head.
    mesh.position.y = 0.06;
    pivot.add(mesh);
    head.add(pivot);
    ears.push({ side, pivot, mesh, restRoll: -side * 0.60 });
  }

  const tangerinePivot = new THREE.Group();
  tangerinePivot.name = 'tangerine-pivot';
  tangerinePivot.position.set(0, HEAD_CROWN_Y + 0.050, 0);
  head.add(tangerinePivot);
  const tangerine = new THREE.Mesh(tangerineGeometry(T.tangerine), capyToneMaterial(CAPY_COLORS.tangerine, 0.20));
  tangerine.name = 'tangerine';
  tangerinePivot.add(tangerine);
  const stem = new THREE.Mesh(mappedSphere(T.stem, (ux, uy, uz, out) => {
    const r = mix(0.016, 0.023, (uy + 1) / 2);
    out.set(ux * r, uy * 0.020, uz * r * 0.9);
  }), capyToneMaterial(CAPY_COLORS.stem, 0.18));
  stem.name = 'stem';
  stem.position.set(0.004, 0.148, 0);
  stem.rotation.z = -0.09;
  tangerinePivot.add(stem);

  const sparkleMat = capyFlatMaterial(0xffc636, { opacity: 0.90, transparent: true, side: THREE.DoubleSide });
  const sparkle = new THREE.Mesh(sparkleGeometry(0.092), sparkleMat);
  sparkle.name = 'sparkle';
  sparkle.position.set(0.96, 0.44, 0.14);
  sparkle.visible = false;
  const leafMat = capyFlatMaterial(0x69b342, { opacity: 0.90, transparent: true, side: THREE.DoubleSide });
  const leaf = new THREE.Mesh(new THREE.ShapeGeometry(leafShape(0.088)), leafMat);
  leaf.name = 'sparkle-leaf';
  leaf.position.set(-0.94, -0.12, 0.16);
  leaf.rotation.z = 0.5;
  leaf.visible = false;
  head.add(sparkle, leaf);

  const snoreMat = capySnoreMaterial();
  const snore = new THREE.Mesh(new THREE.SphereGeometry(0.145, 24, 16), snoreMat);
  snore.name = 'snore';
  snore.position.set(0.24, -0.08, 0.94);
  snore.visible = false;
  snore.renderOrder = 5;
  head.add(snore);

  // Arms: pivots at the resting shoulders; the hand rides on a wrist mount that undoes the
  // pivot's unequal scale, so it is only ever scaled uniformly.
  const handData = buildCapybaraHandMeshData(tier);
  const handMat = capyHandMaterial(cover);
  /** @param {MeshData & {crease: Float32Array}} d */
  const handGeo = (d) => {
    const g = geometryOf(d);
    g.setAttribute('crease', new THREE.BufferAttribute(d.crease, 1));
    return g;
  };
  const handGeos = { L: handGeo(handData), R: handGeo(mirrorMeshDataZ(handData)) };
  const hitGeo = new THREE.CylinderGeometry(0.10, 0.11, 0.54, 10);
  hitGeo.translate(0, 0.27, 0);
  const hitMat = capyFlatMaterial(0xffffff);
  /** @type {Record<'L' | 'R', ArmRig>} */
  const arms = /** @type {any} */ ({});
  for (const key of /** @type {const} */ (['L', 'R'])) {
    const side = key === 'L' ? -1 : 1;
    const pivot = new THREE.Group();
    pivot.name = `arm-${key}`;
    waist.add(pivot);
    const hit = new THREE.Mesh(hitGeo, hitMat);
    hit.name = `arm-hit-${key}`;
    hit.visible = false;
    pivot.add(hit);
    const wristMount = new THREE.Group();
    wristMount.position.set(0, BIND_ARM_SEG, 0);
    pivot.add(wristMount);
    const wristJoint = new THREE.Group();
    wristMount.add(wristJoint);
    const hand = new THREE.Mesh(handGeos[key], handMat);
    hand.name = `hand-${key}`;
    wristJoint.add(hand);
    arms[key] = { side, pivot, hit, wristMount, wristJoint, hand, pose: createArmPose() };
  }

  const model = {
    tier, root, upper, torso, body, legs, waist, head, headRest, headMesh, eyes, ears, tangerinePivot, tangerine, stem,
    sparkle, leaf, snore, arms,
    materials: { body: bodyMat, head: headMat, hand: handMat, snore: snoreMat, sparkle: sparkleMat, leaf: leafMat },
    cover,
    /** Meshes that count as "head" and as "body" for ray casts (the tangerine only while shown). */
    hitParts: {
      head: [headMesh, ...eyes.map((e) => e.mesh), ...ears.map((e) => e.mesh), tangerine, stem],
      body: [body, ...legs.map((l) => l.mesh), arms.L.hit, arms.R.hit],
    },
  };
  for (const key of /** @type {const} */ (['L', 'R'])) {
    const side = key === 'L' ? -1 : 1;
    poseCapybaraArm(model, key, {
      side, tip: { x: side * 0.678, y: 0.462, z: 0.16 }, inUpper: true, stretchLimit: 1.06,
    });
  }
  syncCapybaraLegMatrices(model);
  return model;
}

/** @typedef {ReturnType<typeof buildCapybaraModel>} CapybaraModel */

/** Hands each leg shader its leg-to-torso matrix (for the shorts' upper limit). @param {CapybaraModel} model */
export function syncCapybaraLegMatrices(model) {
  for (const leg of model.legs) {
    leg.group.updateMatrix();
    leg.mesh.updateMatrix();
    leg.material.uniforms.uLegMatrix.value.multiplyMatrices(leg.group.matrix, leg.mesh.matrix);
  }
}

const poseTmp = { tip: new THREE.Vector3(), curve: { c0: new THREE.Vector3(), c1: new THREE.Vector3(), c2: new THREE.Vector3(), c3: new THREE.Vector3() } };

/**
 * Solves one arm and writes the result: the body shader's uniforms for that arm, the pivot's
 * transform (its hit cylinder follows), the wrist mount and the hand. `tip` is in upper-body
 * coordinates when `inUpper` is set (the usual case), else in waist coordinates; `curve` (while
 * covering) is in waist coordinates.
 * @param {CapybaraModel} model @param {'L' | 'R'} key @param {ArmInput & {inUpper?: boolean}} input
 * @returns {ArmPose} the arm's pose (waist coordinates), kept in the rig
 */
export function poseCapybaraArm(model, key, input) {
  const arm = model.arms[key];
  const tip = poseTmp.tip.set(input.tip.x, input.tip.y, input.tip.z);
  if (input.inUpper !== false) {
    model.waist.updateWorldMatrix(true, false);
    model.upper.localToWorld(tip);
    model.waist.worldToLocal(tip);
    tip.add(model.waist.position);
  }
  const pose = solveCapybaraArm({ ...input, side: arm.side, tip }, arm.pose);
  const u = model.materials.body.uniforms;
  const cover = input.cover ?? 0;
  u[`uArmPivot${key}`].value.copy(pose.shoulder);
  const r = pose.rotation;
  u[`uArmRot${key}`].value.set(r.x, r.y, r.z, r.w);
  u[`uArmScale${key}`].value.set(pose.thicknessScale, pose.lengthScale);
  const bend = input.bend ?? { x: 0, y: 0, z: 0 };
  u[`uArmBend${key}`].value.set(bend.x, bend.y, bend.z);
  u[`uArmCubic${key}`].value = input.curve && cover > 0.001 ? cover : 0;
  if (input.curve) {
    for (const c of /** @type {const} */ (['c0', 'c1', 'c2', 'c3'])) u[`uArm${c.toUpperCase()}${key}`].value.set(input.curve[c].x, input.curve[c].y, input.curve[c].z);
  }
  arm.pivot.position.copy(pose.shoulder).sub(model.waist.position);
  arm.pivot.quaternion.copy(pose.frame);
  arm.pivot.scale.set(pose.thicknessScale, pose.lengthScale, pose.thicknessScale);
  arm.wristMount.scale.set(1, pose.thicknessScale / pose.lengthScale, 1);
  arm.wristJoint.position.copy(pose.jointPosition);
  arm.wristJoint.quaternion.copy(pose.joint);
  return pose;
}

/** The palm centre of a paw in world coordinates. @param {CapybaraModel} model @param {'L' | 'R'} key @param {THREE.Vector3} out */
export function capybaraPalmWorld(model, key, out) {
  const hand = model.arms[key].hand;
  hand.updateWorldMatrix(true, false);
  return hand.localToWorld(out.set(0, CAPY_PALM_CENTER_OFFSET, 0));
}

/**
 * The capybara's mouse (mouse coordinates: the skirt stands on y = 0, +z towards the viewer):
 * the shell and its back-face rim, the scroll wheel in its bezel, a tangerine emblem. The
 * engine sets `shell.material.uniforms.uClick` and turns `wheel.rotation.x`.
 * @param {Tier} tier @param {{hitColor?: THREE.Color, wheelColor?: number | string}} [options]
 */
export function buildCapybaraMouse(tier, options = {}) {
  const T = CAPY_TESSELLATION[tier];
  const group = new THREE.Group();
  group.name = 'mouse';
  const shellGeo = mappedSphere(T.mouse, (ux, uy, uz, out) => {
    const y = uy >= 0 ? MOUSE_SKIRT + Math.pow(uy, 0.86) * (mouseArch(uz) - MOUSE_SKIRT) : MOUSE_SKIRT * (1 - Math.pow(-uy, 0.68));
    out.set(ux * mouseHalfWidth(uz), y, uz * MOUSE_HALF_LEN);
  });
  const shellMat = capyMouseMaterial(options.hitColor);
  const shell = new THREE.Mesh(shellGeo, shellMat);
  shell.name = 'mouse-shell';
  const rimGeo = shellGeo.clone();
  const rp = rimGeo.getAttribute('position'), rn = rimGeo.getAttribute('normal');
  for (let i = 0; i < rp.count; i++) {
    rp.setXYZ(i, rp.getX(i) + rn.getX(i) * 0.016, Math.max(-0.008, rp.getY(i) + rn.getY(i) * 0.016), rp.getZ(i) + rn.getZ(i) * 0.016);
  }
  const rim = new THREE.Mesh(rimGeo, capyFlatMaterial(0x7a461c, { side: THREE.BackSide }));
  rim.name = 'mouse-rim';
  group.add(shell, rim);

  // The wheel sits in its bezel at z 0.160, tilted with the shell's slope there.
  const wz = 0.160;
  const wy = evalMouseShellUpperY(0, wz);
  const slope = Math.atan2(evalMouseShellUpperY(0, wz + 0.025) - evalMouseShellUpperY(0, wz - 0.025), 0.05);
  const wheelBase = new THREE.Group();
  wheelBase.name = 'wheel-base';
  wheelBase.position.set(0, wy, wz);
  wheelBase.rotation.x = -slope;
  const bezel = new THREE.Mesh(new THREE.SphereGeometry(1, 20, 10), capyTintMaterial(0x7a461c));
  bezel.scale.set(0.036, 0.010, 0.064);
  const channel = new THREE.Mesh(new THREE.SphereGeometry(1, 20, 10), capyTintMaterial(0x522a0f));
  channel.scale.set(0.025, 0.011, 0.050);
  channel.position.y = 0.002;
  const wheelMat = capyTintMaterial(options.wheelColor ?? 0xff8619);
  const wheel = new THREE.Mesh(new THREE.CylinderGeometry(0.030, 0.030, 0.020, 20), wheelMat);
  wheel.name = 'wheel';
  wheel.rotation.z = Math.PI / 2;
  const wheelSpin = new THREE.Group();
  wheelSpin.name = 'wheel-spin';
  wheelSpin.position.y = 0.012;
  wheelSpin.add(wheel);
  const ringMat = capyTintMaterial(0xc85810);
  for (const x of [-0.006, 0, 0.006]) {
    const ring = new THREE.Mesh(new THREE.TorusGeometry(0.0305, 0.0022, 6, 24), ringMat);
    ring.rotation.y = Math.PI / 2;
    ring.position.x = x;
    wheelSpin.add(ring);
  }
  wheelBase.add(bezel, channel, wheelSpin);
  group.add(wheelBase);

  // The emblem: a small tangerine in an ink shell, a stem and a leaf with its ink copy.
  const emblem = new THREE.Group();
  emblem.name = 'emblem';
  emblem.position.set(0, evalMouseShellUpperY(0, -0.110) + 0.014, -0.110);
  emblem.rotation.order = 'YXZ';
  emblem.rotation.set(0.28, 0.08, 0);
  const emblemGeo = tangerineGeometry(T.emblem);
  const fruit = new THREE.Mesh(emblemGeo, capyToneMaterial(CAPY_COLORS.tangerine, 0.20));
  fruit.scale.set(0.36, 0.30, 0.36);
  const ink = new THREE.Mesh(emblemGeo, capyFlatMaterial(0x5a2e10, { side: THREE.BackSide }));
  ink.scale.set(0.405, 0.34, 0.405);
  const stemMesh = new THREE.Mesh(new THREE.CylinderGeometry(0.0055, 0.0075, 0.022, 8), capyToneMaterial(CAPY_COLORS.stem, 0.18));
  stemMesh.position.y = 0.046;
  const leafGeo = new THREE.ExtrudeGeometry(leafShape(0.040), { depth: 0.007, bevelEnabled: false, curveSegments: 8 });
  leafGeo.translate(0, 0, -0.0035);
  const leafMesh = new THREE.Mesh(leafGeo, capyToneMaterial(CAPY_COLORS.stem, 0.18));
  leafMesh.position.set(0.006, 0.050, 0);
  leafMesh.rotation.set(-0.9, 0, -0.9);
  const leafInk = new THREE.Mesh(leafGeo, capyFlatMaterial(0x2f4a12, { side: THREE.BackSide }));
  leafInk.scale.set(1.22, 1.18, 1.35);
  leafMesh.add(leafInk);
  emblem.add(fruit, ink, stemMesh, leafMesh);
  group.add(emblem);
  return { group, shell, rim, wheel, wheelSpin, wheelBase, emblem, material: shellMat };
}
