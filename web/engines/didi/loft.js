// @ts-check
// The didi's torso as numbers: a loft of elliptical rings along a spine. The ring table is
// blended between the sitting body and a family of standing tables (stand, lie, stretch) with the
// shoulder ring held, so the spine bends like a bone instead of shrinking. No three.js here: the
// model fills its buffers from these arrays, and node measures and tests them.

export const RINGS = 45;
export const RING_POINTS = 57;
export const SHOULDER_RING = 30;
export const BODY_H = 1.46;
export const TOP0 = 1.25;

/** @typedef {[number, number][]} Profile points (parameter, value), ascending */

/** Sitting body profiles by height. */
export const DIDI_GEO = Object.freeze({
  halfWidth: /** @type {Profile} */ ([[0, 0.74], [0.08, 0.8], [0.3, 0.86], [0.55, 0.84], [0.8, 0.76], [1.05, 0.7], [1.25, 0.66], [1.46, 0.58]]),
  front: /** @type {Profile} */ ([[0, 0.44], [0.08, 0.5], [0.3, 0.58], [0.6, 0.58], [0.9, 0.52], [1.2, 0.44], [1.46, 0.34]]),
  back: /** @type {Profile} */ ([[0, -0.84], [0.08, -0.9], [0.3, -0.98], [0.6, -0.94], [0.9, -0.78], [1.2, -0.56], [1.46, -0.32]]),
  head: [0, 1.61, 0.18], headRadii: [0.8, 0.72, 0.75, 0.74], legRadius: 0.2, footScale: 1.05,
  hindFeet: [0.53, 0.1, 0.33],
});

/**
 * @typedef {{y: Profile, z: Profile, w: Profile, h: Profile, head: number[], shoulders: number[],
 *   paws: number[], hind: number[]}} FamilyPosture
 */
const V = (/** @type {number[]} */ vs, /** @type {number[]} */ xs) => /** @type {Profile} */ (vs.map((v, i) => [v, xs[i]]));
const SPINE_V = [0, 0.15, 0.4, 0.66, 0.76, 0.86, 1];
const SECTION_V = [0, 0.15, 0.4, 0.68, 0.86, 1];
/** @type {FamilyPosture} */
export const DIDI_STAND = Object.freeze({
  y: V(SPINE_V, [1.02, 1.0, 0.98, 0.97, 1.06, 1.27, 1.64]), z: V(SPINE_V, [-1.45, -1.15, -0.58, 0.02, 0.22, 0.38, 0.48]),
  w: V(SECTION_V, [0.6, 0.64, 0.56, 0.6, 0.52, 0.42]), h: V(SECTION_V, [0.47, 0.48, 0.42, 0.53, 0.47, 0.4]),
  head: [0, 1.94, 0.55], shoulders: [0.27, 0.985, 0.2], paws: [0.25, 0.11, 0.3], hind: [0.38, 0.1, -1.12],
});
/** @type {FamilyPosture} */
export const DIDI_LIE = Object.freeze({
  y: V(SPINE_V, [0.44, 0.44, 0.42, 0.42, 0.46, 0.55, 0.78]), z: V(SPINE_V, [-1.52, -1.24, -0.7, -0.14, 0.06, 0.24, 0.4]),
  w: V(SECTION_V, [0.62, 0.7, 0.6, 0.62, 0.52, 0.42]), h: V(SECTION_V, [0.44, 0.46, 0.42, 0.45, 0.42, 0.38]),
  head: [0, 0.9, 0.52], shoulders: [0.28, 0.46, 0.02], paws: [0.25, 0.1, 0.74], hind: [0.56, 0.1, -0.88],
});
/** @type {FamilyPosture} */
export const DIDI_STRETCH = Object.freeze({
  y: V(SPINE_V, [1.18, 1.16, 0.98, 0.7, 0.68, 0.78, 1.06]), z: V(SPINE_V, [-1.48, -1.2, -0.65, -0.05, 0.17, 0.38, 0.56]),
  w: DIDI_STAND.w, h: DIDI_STAND.h,
  head: [0, 1.32, 0.76], shoulders: [0.28, 0.6, 0.16], paws: [0.26, 0.1, 0.9], hind: [0.38, 0.1, -1.28],
});

/**
 * Catmull-Rom through the profile's points, clamped beyond its ends.
 * @param {Profile} pts @param {number} t
 */
export function profileAt(pts, t) {
  if (t <= pts[0][0]) return pts[0][1];
  const n = pts.length;
  if (t >= pts[n - 1][0]) return pts[n - 1][1];
  let i = 0;
  while (i < n - 2 && t > pts[i + 1][0]) i++;
  const [x1, p1] = pts[i], [x2, p2] = pts[i + 1];
  const p0 = i > 0 ? pts[i - 1][1] : p1 - (p2 - p1);
  const p3 = i + 2 < n ? pts[i + 2][1] : p2 + (p2 - p1);
  const u = (t - x1) / (x2 - x1);
  const u2 = u * u, u3 = u2 * u;
  return 0.5 * (2 * p1 + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u2 + (-p0 + 3 * p1 - 3 * p2 + p3) * u3);
}

/** A rounded end: 1 beyond `r`, falling to 0 at the end like a circle. @param {number} d distance from the end @param {number} r */
const roundEnd = (d, r) => (d >= r ? 1 : Math.sqrt(Math.max(0, 1 - (1 - d / r) ** 2)));

/**
 * Ring table: centre y, z, half-width w, half-thickness h, orientation phi per ring, plus the
 * length and angle of each spine segment (to the previous ring).
 * @typedef {{y: Float64Array, z: Float64Array, w: Float64Array, h: Float64Array, phi: Float64Array,
 *   len: Float64Array, ang: Float64Array}} RingTable
 */
/** @returns {RingTable} */
const emptyTable = () => ({ y: new Float64Array(RINGS), z: new Float64Array(RINGS), w: new Float64Array(RINGS),
  h: new Float64Array(RINGS), phi: new Float64Array(RINGS), len: new Float64Array(RINGS), ang: new Float64Array(RINGS) });

/** Segment lengths and angles from the centres. @param {RingTable} t */
function measureSpine(t) {
  for (let i = 1; i < RINGS; i++) {
    const dy = t.y[i] - t.y[i - 1], dz = t.z[i] - t.z[i - 1];
    t.len[i] = Math.hypot(dy, dz);
    t.ang[i] = Math.atan2(dz, dy);
  }
  t.len[0] = 0;
  t.ang[0] = t.ang[1];
  return t;
}

/** The sitting table: rings stacked up the body, lying flat. */
export function sitTable() {
  const t = emptyTable();
  for (let i = 0; i < RINGS; i++) {
    const y = i / (RINGS - 1) * BODY_H;
    const shape = roundEnd(y, 0.12) * (1 - 0.8 * smoothstep(TOP0, BODY_H, y));
    const front = profileAt(DIDI_GEO.front, y), back = profileAt(DIDI_GEO.back, y);
    t.y[i] = y;
    t.z[i] = (front + back) / 2;
    t.w[i] = profileAt(DIDI_GEO.halfWidth, y) * shape;
    t.h[i] = (front - back) / 2 * shape;
    t.phi[i] = 0;
  }
  return measureSpine(t);
}

/** One standing-family table; rings stand across the spine. @param {FamilyPosture} p */
export function familyTable(p) {
  const t = emptyTable();
  for (let i = 0; i < RINGS; i++) {
    const v = i / (RINGS - 1);
    const ends = roundEnd(v, 0.26) * roundEnd(1 - v, 0.12);
    t.y[i] = profileAt(p.y, v);
    t.z[i] = profileAt(p.z, v);
    t.w[i] = profileAt(p.w, v) * ends;
    t.h[i] = profileAt(p.h, v) * ends;
  }
  for (let i = 0; i < RINGS; i++) {
    const a = Math.max(0, i - 3), b = Math.min(RINGS - 1, i + 3);
    t.phi[i] = Math.atan2(t.z[b] - t.z[a], t.y[b] - t.y[a]);
  }
  return measureSpine(t);
}

/** @param {number} a @param {number} b @param {number} x */
function smoothstep(a, b, x) {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
}

const TABLES = { sit: sitTable(), stand: familyTable(DIDI_STAND), lie: familyTable(DIDI_LIE), stretch: familyTable(DIDI_STRETCH) };
export const tables = () => TABLES;

/**
 * The family table for the lie and stretch weights: the weighted sum of the three.
 * @param {number} lie @param {number} stretch @param {RingTable} [out]
 */
export function familyBlend(lie, stretch, out = emptyTable()) {
  const ws = 1 - lie - stretch;
  for (const key of /** @type {const} */ (['y', 'z', 'w', 'h', 'phi'])) {
    const a = TABLES.stand[key], b = TABLES.lie[key], c = TABLES.stretch[key], o = out[key];
    for (let i = 0; i < RINGS; i++) o[i] = ws * a[i] + lie * b[i] + stretch * c[i];
  }
  return measureSpine(out);
}

/**
 * The ring table for stand weight k: the shoulder ring's centre mixed, the rings above and below
 * placed by walking the spine with mixed segment lengths and angles.
 * @param {number} k @param {number} lie @param {number} stretch @param {RingTable} [out] @param {RingTable} [fam]
 */
export function blendRings(k, lie, stretch, out = emptyTable(), fam = emptyTable()) {
  const sit = TABLES.sit;
  familyBlend(lie, stretch, fam);
  const mix = (/** @type {number} */ a, /** @type {number} */ b) => a + (b - a) * k;
  const mixAngle = (/** @type {number} */ a, /** @type {number} */ b) => a + Math.atan2(Math.sin(b - a), Math.cos(b - a)) * k;
  for (let i = 0; i < RINGS; i++) {
    out.w[i] = mix(sit.w[i], fam.w[i]);
    out.h[i] = mix(sit.h[i], fam.h[i]);
    out.phi[i] = mix(sit.phi[i], fam.phi[i]);
    out.len[i] = i ? mix(sit.len[i], fam.len[i]) : 0;
    out.ang[i] = mixAngle(sit.ang[i], fam.ang[i]);
  }
  const s = SHOULDER_RING;
  out.y[s] = mix(sit.y[s], fam.y[s]);
  out.z[s] = mix(sit.z[s], fam.z[s]);
  for (let i = s + 1; i < RINGS; i++) {
    out.y[i] = out.y[i - 1] + out.len[i] * Math.cos(out.ang[i]);
    out.z[i] = out.z[i - 1] + out.len[i] * Math.sin(out.ang[i]);
  }
  for (let i = s - 1; i >= 0; i--) {
    out.y[i] = out.y[i + 1] - out.len[i + 1] * Math.cos(out.ang[i + 1]);
    out.z[i] = out.z[i + 1] - out.len[i + 1] * Math.sin(out.ang[i + 1]);
  }
  return out;
}

/**
 * The posed loft: vertex positions (RINGS x RING_POINTS, ring-major) and the lift that keeps the
 * lowest vertex on the desk. The walking bob is added after the lift.
 * @param {{k: number, lie: number, stretch: number, bob: number}} pose
 * @param {{positions?: Float32Array, rings?: RingTable, fam?: RingTable}} [scratch]
 */
export function poseLoft({ k, lie, stretch, bob }, scratch = {}) {
  const rings = blendRings(k, lie, stretch, scratch.rings, scratch.fam);
  const positions = scratch.positions ?? new Float32Array(RINGS * RING_POINTS * 3);
  let minY = Infinity;
  for (let i = 0; i < RINGS; i++) {
    const v = i / (RINGS - 1);
    const bulge = 0.2 * Math.exp(-(((v - 0.2) / 0.13) ** 2)) * k * (1 + 0.6 * lie);
    const sp = Math.sin(rings.phi[i]), cp = Math.cos(rings.phi[i]);
    for (let j = 0; j < RING_POINTS; j++) {
      const a = j / RING_POINTS * Math.PI * 2;
      // The haunch swells on the lower sides: 0.6 rad either side of straight down (a = pi/2).
      const off = Math.abs(Math.abs(Math.atan2(Math.sin(a - Math.PI / 2), Math.cos(a - Math.PI / 2))) - 0.6);
      const r = 1 + (Math.sin(a) > 0 ? bulge * Math.exp(-((off / 0.6) ** 2)) : 0);
      const o = (i * RING_POINTS + j) * 3;
      const px = Math.cos(a) * rings.w[i] * r;
      const py = rings.y[i] - Math.sin(a) * rings.h[i] * sp * r;
      const pz = rings.z[i] + Math.sin(a) * rings.h[i] * cp * r;
      positions[o] = px; positions[o + 1] = py; positions[o + 2] = pz;
      if (py < minY) minY = py;
    }
  }
  // The bob is counted in, so a walking dip never pushes the belly through the desk either.
  const lift = Math.max(0, -(minY + bob));
  for (let o = 1; o < positions.length; o += 3) positions[o] += lift + bob;
  return { positions, rings, lift };
}

/** A ring's centre after posing (lift and bob included). @param {{rings: RingTable, lift: number}} loft @param {number} i @param {number} bob */
export const ringCentre = (loft, i, bob) => ({ y: loft.rings.y[i] + loft.lift + bob, z: loft.rings.z[i] });
