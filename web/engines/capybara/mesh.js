// @ts-check
// The capybara's meshes that need no three.js: the body's and the hand's signed distance fields
// and the surface-nets mesher that turns them into vertex data, with the arm weights and the
// hand's creases. It stands apart from the model so that a worker can mesh while the page goes
// on (import maps do not reach workers, so nothing here may import three.js).
//
// Exported API: BIND_SHOULDER, BIND_DIR, BIND_ARM_SEG, CAPY_TESSELLATION, smin, smax,
//   evalCapybaraTorsoSDF, evalCapybaraArmSDF, evalCapybaraBodyBlendK, evalCapybaraBodySDF,
//   evalCapybaraHandSDF, meshSignedDistance, BODY_BOUND, HAND_BOUND,
//   buildCapybaraBodyMeshData(tier), buildCapybaraHandMeshData(tier) (cached per tier, shared
//   read-only), adoptCapybaraMeshData(kind, tier, data) (a mesh made elsewhere, e.g. a worker,
//   goes into that cache), mirrorMeshDataZ
import { clamp, smooth } from '../kit/family.js';

/** @typedef {'low' | 'high'} Tier */
/** @typedef {(x: number, y: number, z: number) => number} Field */

/** @param {number} a @param {number} b @param {number} t */
const mix = (a, b, t) => a + (b - a) * t;

export const BIND_SHOULDER = Object.freeze({ x: 0.498, y: 0.250, z: 0.03 });
const BIND_DIR_LEN = Math.hypot(0.920, -0.390, 0.030);
export const BIND_DIR = Object.freeze({ x: 0.920 / BIND_DIR_LEN, y: -0.390 / BIND_DIR_LEN, z: 0.030 / BIND_DIR_LEN });
export const BIND_ARM_SEG = 0.340;

/** Segment counts and grid sizes per quality tier (the low tier for weak machines). */
export const CAPY_TESSELLATION = Object.freeze({
  high: Object.freeze({
    head: [72, 56], eye: [24, 18], ear: [20, 16], tangerine: [26, 20], stem: [12, 10], mouse: [36, 24], emblem: [16, 12],
    body: [62, 36, 34], hand: [54, 54, 40], legRings: 23, legPoints: 21,
  }),
  low: Object.freeze({
    head: [36, 28], eye: [12, 10], ear: [10, 8], tangerine: [12, 10], stem: [8, 6], mouse: [16, 12], emblem: [12, 10],
    body: [30, 18, 16], hand: [20, 20, 16], legRings: 11, legPoints: 11,
  }),
});


/** Polynomial smooth minimum of radius k. @param {number} a @param {number} b @param {number} k */
export function smin(a, b, k) {
  if (!(k > 0)) return Math.min(a, b);
  const h = Math.max(k - Math.abs(a - b), 0) / k;
  return Math.min(a, b) - h * h * h * k / 6;
}
/** @param {number} a @param {number} b @param {number} k */
export const smax = (a, b, k) => -smin(-a, -b, k);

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
 * Puts a mesh made elsewhere (a worker running this module) into the cache, so the next build
 * of that kind and tier takes it instead of meshing again. A mesh already cached stays.
 * @param {'body' | 'hand'} kind @param {Tier} tier @param {MeshData & Record<string, any>} data
 */
export function adoptCapybaraMeshData(kind, tier, data) {
  const key = `${kind}-${tier}`;
  if (!meshCache.has(key)) meshCache.set(key, data);
}

/** Whether a kind and tier is meshed already. @param {'body' | 'hand'} kind @param {Tier} tier */
export const hasCapybaraMeshData = (kind, tier) => meshCache.has(`${kind}-${tier}`);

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

