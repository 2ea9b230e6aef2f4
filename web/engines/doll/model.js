// @ts-check
// The doll's figure: a white one-piece suit, a rabbit hood with two very long soft ears, a
// painted face and sky-blue hair, all procedural. Each part with an outline is a stencil pair;
// parts that share a stencil reference show one clean contour where they meet.
import * as THREE from 'three';
import { celMaterial, faceUniforms } from './shader.js';
import { createNormalSmoother, outlineGeometry, outlineMaterial, stencilTest, stencilWrite } from '../kit/outline.js';
import { smooth } from '../kit/family.js';

export const PAL = Object.freeze({
  suit: 0xfafcff, suitShade: 0xdfe6f2, skin: 0xffe9dc, skinShade: 0xe3b19b, hair: 0x5da2f0, hairShade: 0x3b74c7,
  hairHigh: 0x82c2ff, innerEar: 0xa9c8f2, outline: 0x3e475c, hairOutline: 0x2c4e8a, midPetalOutline: 0x2b5399,
});

export const SHOULDERS = Object.freeze({ L: new THREE.Vector3(-0.24, 0.60, 0.05), R: new THREE.Vector3(0.24, 0.60, 0.05) });
export const REST_PAW = Object.freeze({ L: new THREE.Vector3(-0.50, 0.40, 0.10), R: new THREE.Vector3(0.50, 0.40, 0.10) });
export const HOVER_PAW = Object.freeze({ L: new THREE.Vector3(-0.42, 0.50, 0.28), R: new THREE.Vector3(0.42, 0.50, 0.28) });
/** Stencil reference of the sleeves while they cover the face; no fringe petal uses it. */
export const SHIELD_REF = 7;

/**
 * An indexed grid over u, v in [0, 1]. @param {number} nu @param {number} nv
 * @param {(u: number, v: number, out: THREE.Vector3) => void} fn
 */
export function gridGeometry(nu, nv, fn) {
  const pos = [], uv = [], idx = [];
  const p = new THREE.Vector3();
  for (let j = 0; j <= nv; j++) {
    for (let i = 0; i <= nu; i++) {
      fn(i / nu, j / nv, p);
      pos.push(p.x, p.y, p.z);
      uv.push(i / nu, j / nv);
    }
  }
  for (let j = 0; j < nv; j++) {
    for (let i = 0; i < nu; i++) {
      const a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
      idx.push(a, c, b, b, c, d);
    }
  }
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  g.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
  g.setIndex(idx);
  g.computeVertexNormals();
  return g;
}

/** @param {number} x @param {number} e signed power */
const spow = (x, e) => Math.sign(x) * Math.pow(Math.abs(x), e);

/**
 * A closed tube of elliptical section along a Catmull-Rom curve, its width axis across the
 * curve and away from `centre`; rounded caps at both ends.
 * @param {THREE.Vector3[]} pts @param {THREE.Vector3} centre @param {(t: number) => number} width @param {(t: number) => number} thick
 * @param {[number, number]} [grid] sections around and along
 */
export function clumpGeometry(pts, centre, width, thick, [nu, nv] = [18, 22]) {
  const curve = new THREE.CatmullRomCurve3(pts);
  const tan = new THREE.Vector3(), out = new THREE.Vector3(), side = new THREE.Vector3(), up = new THREE.Vector3();
  return gridGeometry(nu, nv, (u, v, p) => {
    const c = curve.getPointAt(v);
    curve.getTangentAt(v, tan);
    out.copy(c).sub(centre).normalize();
    side.crossVectors(tan, out).normalize();
    up.crossVectors(side, tan).normalize();
    const cap = v < 0.14 ? Math.sqrt(Math.max(0, 1 - ((0.14 - v) / 0.14) ** 2)) : v > 0.85 ? Math.sqrt(Math.max(0, 1 - ((v - 0.85) / 0.15) ** 2)) : 1;
    const a = u * Math.PI * 2;
    p.copy(c).addScaledVector(side, Math.cos(a) * width(v) * 0.5 * cap).addScaledVector(up, Math.sin(a) * thick(v) * 0.5 * cap);
  });
}

/**
 * @typedef {{fill: THREE.Mesh, outline: THREE.Mesh | null}} StencilPair
 */

/**
 * A fill and its outline shell: the fill writes `ref`, the outline draws where the stencil differs.
 * @param {THREE.Object3D} parent @param {THREE.BufferGeometry} geo @param {THREE.Material} mat
 * @param {{ref: number | null, order: number, thickness: number, color: number, name: string}} o
 * @returns {StencilPair}
 */
export function stencilPart(parent, geo, mat, o) {
  const fill = new THREE.Mesh(geo, mat);
  fill.name = o.name;
  fill.renderOrder = o.order;
  parent.add(fill);
  if (o.ref !== null) stencilWrite(mat, o.ref);
  let outline = null;
  if (o.thickness > 0) {
    const om = outlineMaterial(o.color);
    if (o.ref !== null) stencilTest(om, o.ref);
    outline = new THREE.Mesh(outlineGeometry(geo, o.thickness), om);
    outline.name = `${o.name}-outline`;
    outline.renderOrder = o.ref !== null ? o.order + 1 : o.order;
    outline.raycast = () => {};
    parent.add(outline);
  }
  return { fill, outline };
}

// ---- soft ears -----------------------------------------------------------------------------

/** An ear's grid: sections around it and rings along it. @typedef {{around: number, along: number}} EarGrid */
/** @type {EarGrid} */
const EAR_GRID = { around: 22, along: 24 };

/** @param {number} v */
const earCentre = (v, s = 1) => new THREE.Vector3(
  s * (0.30 * Math.sin(Math.min(v, 0.5) * Math.PI) - 0.085 * smooth(0.5, 1, v)),
  0.04 - 1.46 * v,
  -0.03 * Math.sin(Math.PI * v) + 0.11 * v * v);

/** @param {number} v */
const earSection = (v) => {
  const round = v < 0.06 ? Math.sqrt(1 - ((0.06 - v) / 0.06) ** 2) * 0.7 + 0.3 : v > 0.9 ? Math.sqrt(Math.max(0, 1 - ((v - 0.9) / 0.1) ** 2)) : 1;
  return { w: (0.088 + (0.325 - 0.088) * smooth(0, 0.74, v)) * round, t: (0.070 + 0.028 * Math.sin(Math.PI * v)) * round };
};

/** @param {number} s side sign @param {EarGrid} grid */
function earGeometry(s, grid) {
  return gridGeometry(grid.around, grid.along, (u, v, p) => {
    const c = earCentre(v, s);
    const { w, t } = earSection(v);
    const a = u * Math.PI * 2;
    // u = 0.75 faces forward (+z): the inner ear is painted there.
    p.set(c.x + Math.cos(a) * t * 0.5 * s, c.y, c.z - Math.sin(a) * w * 0.5);
  });
}

/**
 * @typedef {{m: number, waveX: number, waveZ: number, perk: number, twitch: number, tap: number, asleep: number,
 *   down: boolean, phase: number, time: number, mouseLocal: THREE.Vector3 | null}} EarInput
 */

/**
 * Rewrites an ear's rings: breathing, perk, swing and ripples, and on the screen-left ear the
 * S-curve that rests it on the mouse.
 * @param {{fill: THREE.Mesh, outline: THREE.Mesh, side: number, grid: EarGrid, normals: () => Float32Array}} ear @param {EarInput} e
 */
export function updateSoftEar(ear, e) {
  const s = ear.side;
  const { around, along } = ear.grid;
  const pos = /** @type {THREE.BufferAttribute} */ (ear.fill.geometry.getAttribute('position'));
  const c = new THREE.Vector3();
  for (let j = 0; j <= along; j++) {
    const v = j / along;
    const flex = Math.pow(v, 1.55), arch = Math.sin(Math.PI * v);
    const rest = earCentre(v, s);
    const b = Math.sin(e.phase - 1.3 * v + 0.25 * s);
    let out = b * 0.065 * (0.45 * arch + 0.65 * flex) + 0.10 * arch * e.perk + e.twitch * (0.12 * arch + 0.22 * flex) + 0.09 * flex * e.tap;
    let up = Math.max(0, b * 0.065) * 0.06 * flex + ((0.11 * arch + 0.14 * flex) * e.perk + 0.14 * flex * e.tap) * (1 - 0.7 * e.asleep);
    const r1 = Math.sin(1.35 * e.phase - 2.6 * v + 0.7 * s) * 0.075 * flex;
    const r2 = Math.cos(1.15 * e.phase - 2.2 * v + 0.5 * s) * 0.055 * flex;
    const sideways = (e.waveZ + r1) * flex;
    let fwd = (e.waveX + r2 + 0.08 * e.perk - 0.12 * e.tap + 0.08 * e.asleep) * flex;
    up += 0.08 * Math.abs(e.waveZ) * flex;
    let pitch = (0.12 + 0.10 * Math.sin(e.phase - 1.2) + 0.22 * e.perk + 0.28 * e.twitch) * smooth(0.48, 1, v);
    c.set(rest.x + s * out + sideways, rest.y + up, rest.z + fwd);
    if (e.m > 0.001 && e.mouseLocal) {
      const slide = Math.sin(e.time * 0.008) * 0.04 * 0.35;
      const k1 = e.m * smooth(0.26, 0.96, v), k2 = e.m * smooth(0.32, 0.95, v);
      const gx = e.mouseLocal.x + (1 - v) * 0.06 * s, gz = e.mouseLocal.z - (1 - v) * 0.12 + slide;
      const gy = e.mouseLocal.y + Math.sin(Math.PI * smooth(0.22, 0.88, v)) * 0.22 + (0.92 - v) * 0.20;
      c.x += (gx - c.x) * k1;
      c.z += (gz - c.z) * k1;
      c.y += (gy - c.y) * k2;
      pitch += (0.68 * smooth(0.35, 0.90, v) - pitch) * e.m;
    }
    const { w, t } = earSection(v);
    const cp = Math.cos(pitch), sp = Math.sin(pitch);
    for (let i = 0; i <= around; i++) {
      const a = (i / around) * Math.PI * 2;
      const lx = Math.cos(a) * t * 0.5 * s, lz = -Math.sin(a) * w * 0.5;
      // The tip's section turns forward about the ear's across axis.
      pos.setXYZ(j * (around + 1) + i, c.x + lx, c.y + lz * sp, c.z + lz * cp);
    }
  }
  pos.needsUpdate = true;
  ear.fill.geometry.computeVertexNormals();
  const n = ear.normals();
  const opos = /** @type {THREE.BufferAttribute} */ (ear.outline.geometry.getAttribute('position'));
  for (let i = 0; i < pos.count; i++) {
    opos.setXYZ(i, pos.getX(i) + n[i * 3] * 0.013, pos.getY(i) + n[i * 3 + 1] * 0.013, pos.getZ(i) + n[i * 3 + 2] * 0.013);
  }
  opos.needsUpdate = true;
}

// ---- sleeves -------------------------------------------------------------------------------

/**
 * A sleeve tube along shoulder, middle and end; rewritten in place when its inputs change.
 * @param {{segments: number, sides: number, capRings: number}} tess
 */
export function createSleeveGeometry(tess) {
  const { segments, sides, capRings } = tess;
  const rings = segments + 1 + capRings;
  const g = gridGeometry(sides, rings - 1, (u, v, p) => p.set(Math.cos(u * 6.283) * 0.1, 0.6 - v * 0.3, 0));
  return { geometry: g, rings };
}

/**
 * The sleeve's curve and tube for shoulder, paw and shield weight `w` (Part of the pose rules).
 * @param {THREE.BufferGeometry} geo @param {{segments: number, sides: number, capRings: number}} tess
 * @param {THREE.Vector3} shoulder @param {THREE.Vector3} paw @param {number} w @param {number} shieldAmt @param {number} grow outline offset
 * @returns {THREE.Vector3} the end point actually used
 */
export function writeSleeve(geo, tess, shoulder, paw, w, shieldAmt, grow) {
  const { segments, sides, capRings } = tess;
  const sh = shoulder.clone();
  sh.z += 0.14 * shieldAmt;
  const maxLen = 0.38 + 0.50 * w;
  const end = paw.clone();
  if (end.distanceTo(sh) > maxLen) end.sub(sh).setLength(maxLen).add(sh);
  const out = Math.sign(sh.x) || 1;
  const mid = sh.clone().lerp(end, 0.45).add(new THREE.Vector3(out * 0.10 * w, 0.02 - 0.05 * w, 0.18 * w + 0.14 * shieldAmt));
  const curve = new THREE.CatmullRomCurve3([sh, mid, end]);
  const tip = 0.038 + 0.030 * w;
  const pos = /** @type {THREE.BufferAttribute} */ (geo.getAttribute('position'));
  const t = new THREE.Vector3(), n = new THREE.Vector3(), b = new THREE.Vector3(), c = new THREE.Vector3();
  let prevN = null;
  for (let j = 0; j <= segments + capRings; j++) {
    let along, radius, at;
    if (j <= segments) {
      along = j / segments;
      curve.getPointAt(along, c);
      curve.getTangentAt(along, t);
      radius = 0.112 + (tip - 0.112) * Math.pow(along, 0.85);
      at = c;
    } else {
      const k = (j - segments) / capRings;
      curve.getPointAt(1, c);
      curve.getTangentAt(1, t);
      radius = tip * Math.cos(k * Math.PI / 2);
      at = c.clone().addScaledVector(t, tip * Math.sin(k * Math.PI / 2));
    }
    // Frames carried along from an initial axis, so the tube never twists.
    if (!prevN) n.set(Math.abs(t.x) > 0.9 ? 0 : 1, 0, Math.abs(t.x) > 0.9 ? 1 : 0).addScaledVector(t, -(Math.abs(t.x) > 0.9 ? t.z : t.x)).normalize();
    else n.copy(prevN).addScaledVector(t, -prevN.dot(t)).normalize();
    prevN = n.clone();
    b.crossVectors(t, n);
    for (let i = 0; i <= sides; i++) {
      const a = (i / sides) * Math.PI * 2;
      const r = radius + (j <= segments || radius > 1e-4 ? grow : grow * 0.5);
      pos.setXYZ(j * (sides + 1) + i, at.x + (n.x * Math.cos(a) + b.x * Math.sin(a)) * r,
        at.y + (n.y * Math.cos(a) + b.y * Math.sin(a)) * r, at.z + (n.z * Math.cos(a) + b.z * Math.sin(a)) * r);
    }
  }
  pos.needsUpdate = true;
  geo.computeVertexNormals();
  geo.computeBoundingSphere();
  return end;
}

// ---- the figure ----------------------------------------------------------------------------

/**
 * Builds the doll under `root` (pet root at its rest place and scale).
 * @param {'low' | 'high'} tier
 */
export function buildDoll(tier) {
  const face = faceUniforms();
  const root = new THREE.Group();
  root.name = 'pet';
  root.position.set(0, 0, -0.14);
  root.scale.setScalar(1.06);
  const rig = new THREE.Group();
  rig.name = 'rig';
  const body = new THREE.Group();
  body.name = 'body';
  root.add(rig);
  rig.add(body);
  const suitMat = () => celMaterial('PLAIN', PAL.suit, PAL.suitShade);
  const O = PAL.outline;
  // The low tier's surfaces take about half the quads: at its size in the window they look the
  // same, and where the processor draws, triangles are most of a frame's cost.
  const low = tier === 'low';
  /** @param {number} n */
  const cut = (n) => (low ? Math.round(n * 0.7) : n);

  // Torso: a pear-shaped ellipsoid of revolution, widened towards the bottom.
  const [tu, tv] = tier === 'low' ? [32, 24] : [44, 32];
  const torsoGeo = gridGeometry(tu, tv, (u, v, p) => {
    const th = Math.PI * (1 - v), ph = u * Math.PI * 2;
    const widen = 1 + 0.12 * (1 - smooth(0.32, 0.84, v));
    p.set(Math.sin(th) * Math.sin(ph) * 0.36 * widen, 0.485 - Math.cos(th) * 0.315, Math.sin(th) * Math.cos(ph) * 0.34 * widen);
  });
  const torso = stencilPart(body, torsoGeo, suitMat(), { ref: 1, order: 1, thickness: 0.013, color: O, name: 'torso' });
  const collarGeo = new THREE.SphereGeometry(0.34, cut(32), cut(16));
  collarGeo.scale(0.82, 0.20, 0.80);
  collarGeo.translate(0, 0.78, 0.01);
  const collar = stencilPart(body, collarGeo, suitMat(), { ref: 1, order: 1, thickness: 0.012, color: O, name: 'collar' });
  const feet = new THREE.Group();
  feet.name = 'feet';
  body.add(feet);
  /** @type {THREE.Mesh[]} */
  const footMeshes = [];
  for (const s of [-1, 1]) {
    const prof = [];
    for (let i = 0; i <= 10; i++) {
      const k = i / 10;
      prof.push(new THREE.Vector2(0.115 + (0.036 - 0.115) * k, -0.24 * k));
    }
    for (let i = 1; i <= 5; i++) prof.push(new THREE.Vector2(0.036 * Math.cos(i / 5 * Math.PI / 2), -0.24 - 0.036 * Math.sin(i / 5 * Math.PI / 2)));
    const g = new THREE.LatheGeometry(prof, 16);
    g.rotateZ(s * 0.18);
    g.translate(s * 0.165, 0.14, 0.02);
    const foot = new THREE.Group();
    foot.name = s < 0 ? 'foot-L' : 'foot-R';
    feet.add(foot);
    const part = stencilPart(foot, g, suitMat(), { ref: 1, order: 1, thickness: 0.012, color: O, name: 'foot' });
    footMeshes.push(part.fill);
  }
  const tailPivot = new THREE.Group();
  tailPivot.position.set(0, 0.34, -0.35);
  body.add(tailPivot);
  const tailGeo = new THREE.SphereGeometry(0.185, cut(24), cut(16));
  tailGeo.scale(1.04, 1.0, 0.96);
  const tail = stencilPart(tailPivot, tailGeo, suitMat(), { ref: null, order: 0, thickness: 0.012, color: O, name: 'tail' });

  // Head.
  const headPivot = new THREE.Group();
  headPivot.position.set(0, 1.22, 0.04);
  body.add(headPivot);
  const head = new THREE.Group();
  head.name = 'head';
  headPivot.add(head);
  const hoodGeo = gridGeometry(cut(52), cut(38), (u, v, p) => {
    const z = 0.05 - 0.718 * v;
    const f = Math.sqrt(Math.max(0, 1 - v * v));
    const cy = 0.035 + (0.148 - 0.035) * smooth(0, 1, v);
    const top = 0.475 * f, bottom = 0.475 * f, half = 0.56 * f * (1 + 0.04 * Math.sin(Math.PI * v));
    const a = u * Math.PI * 2;
    const ca = Math.cos(a), sa = Math.sin(a);
    const lower = sa < 0;
    const nx = lower ? spow(ca, 0.74) * (1 - 0.06 * (1 - v)) : ca;
    const ny = lower ? spow(sa, 0.76) : sa;
    p.set(nx * half, cy + ny * (lower ? bottom : top), z);
  });
  const hoodMat = celMaterial('DOLL_HOOD', PAL.suit, PAL.suitShade, PAL.suit, { side: THREE.DoubleSide });
  const hood = stencilPart(head, hoodGeo, hoodMat, { ref: 2, order: 2, thickness: 0.013, color: O, name: 'hood' });
  const faceGeo = gridGeometry(cut(44), cut(34), (u, v, p) => {
    const th = Math.PI * (1 - v) - Math.PI / 2, ph = (u - 0.5) * Math.PI;
    const lowerK = th < 0 ? 0.96 - (0.96 - 0.64) * smooth(0, -1.4, th) : 0.96;
    const cy = spow(Math.sin(th), th < 0 ? lowerK : 0.98);
    const cr = spow(Math.cos(th), th < 0 ? lowerK : 0.96);
    const puff = th < 0 ? 1.035 : 1;
    p.set(cr * Math.sin(ph) * 0.432 * puff, cy * 0.398, cr * Math.cos(ph) * 0.392);
  });
  const faceMesh = new THREE.Mesh(faceGeo, celMaterial('DOLL_FACE', PAL.skin, PAL.skinShade, PAL.skin, { face }));
  faceMesh.name = 'face';
  faceMesh.position.set(0, 0.018, 0.055);
  faceMesh.renderOrder = 3;
  head.add(faceMesh);

  // Ears.
  /** @type {{group: THREE.Group, fill: THREE.Mesh, outline: THREE.Mesh, side: number, grid: EarGrid, normals: () => Float32Array}[]} */
  const ears = [];
  /** @type {EarGrid} */
  const earGrid = { around: cut(EAR_GRID.around), along: cut(EAR_GRID.along) };
  for (const s of [-1, 1]) {
    const group = new THREE.Group();
    group.position.set(s * 0.445, 0.20, -0.02);
    group.rotation.set(0.04, s * 0.54, s * 0.04);
    head.add(group);
    const part = stencilPart(group, earGeometry(s, earGrid), celMaterial('DOLL_EAR', PAL.suit, PAL.suitShade, PAL.innerEar, { side: THREE.DoubleSide }),
      { ref: 3, order: 3, thickness: 0.013, color: O, name: s < 0 ? 'ear-L' : 'ear-R' });
    part.fill.frustumCulled = false;
    /** @type {THREE.Mesh} */ (part.outline).frustumCulled = false;
    // The ear's seam and its tip's collapsed ring stay where they are however the ear moves.
    part.fill.geometry.computeVertexNormals();
    const normals = createNormalSmoother(part.fill.geometry);
    ears.push({ group, fill: part.fill, outline: /** @type {THREE.Mesh} */ (part.outline), side: s, grid: earGrid, normals });
  }

  // Hair: a dome over the forehead, four fringe petals and two side locks on their own pivots.
  const hair = new THREE.Group();
  hair.name = 'hair';
  head.add(hair);
  const hairMat = (/** @type {number} */ mode, /** @type {THREE.Vector3} */ off) =>
    celMaterial('HAIR', PAL.hair, PAL.hairShade, PAL.hairHigh, { hairMode: mode, pieceOffset: off });
  const domeGeo = gridGeometry(cut(44), cut(18), (u, v, p) => {
    const ph = (u - 0.5) * 0.82 * Math.PI;
    // The hairline sits high over the forehead and reaches lower at the sides.
    const th = v * Math.PI * (0.30 + 0.22 * (Math.abs(ph) / (0.41 * Math.PI)) ** 2);
    p.set(Math.sin(th) * Math.sin(ph) * 0.464, Math.cos(th) * 0.458, Math.sin(th) * Math.cos(ph) * 0.412);
  });
  domeGeo.translate(0, 0.024, 0.056);
  const hairPieces = [stencilPart(hair, domeGeo, hairMat(0, new THREE.Vector3()), { ref: 4, order: 4, thickness: 0.009, color: PAL.hairOutline, name: 'hair-dome' })];
  const centre = new THREE.Vector3(0, 0.05, -0.05);
  /** @type {[number, number]} */
  const clumpGrid = [cut(18), cut(22)];
  const petalSpecs = [
    { from: [-0.22, 0.40, 0.27], to: [-0.415, 0.14, 0.26], w: 0.068, ref: 4, order: 4, th: 0.0085, color: PAL.hairOutline },
    { from: [-0.21, 0.42, 0.28], to: [0.05, 0.265, 0.412], w: 0.108, ref: 6, order: 8, th: 0.0065, color: PAL.midPetalOutline },
    { from: [-0.01, 0.425, 0.27], to: [0.285, 0.21, 0.348], w: 0.098, ref: 5, order: 6, th: 0.0065, color: PAL.midPetalOutline },
    { from: [0.22, 0.38, 0.25], to: [0.415, 0.14, 0.25], w: 0.068, ref: 4, order: 4, th: 0.0085, color: PAL.hairOutline },
  ];
  /** @type {THREE.Group[]} */
  const petals = [];
  for (const sp of petalSpecs) {
    const a = new THREE.Vector3(...sp.from), b = new THREE.Vector3(...sp.to);
    const m = a.clone().lerp(b, 0.5);
    m.add(m.clone().sub(centre).setLength(0.05));
    const pivot = new THREE.Group();
    pivot.position.copy(a);
    hair.add(pivot);
    const geo = clumpGeometry([a, m, b].map((q) => q.clone().sub(a)), centre.clone().sub(a),
      (t) => sp.w + (0.025 - sp.w) * t, (t) => 0.03 + (0.012 - 0.03) * t, clumpGrid);
    hairPieces.push(stencilPart(pivot, geo, hairMat(1, a), { ref: sp.ref, order: sp.order, thickness: sp.th, color: sp.color, name: 'hair-petal' }));
    petals.push(pivot);
  }
  /** @type {THREE.Group[]} */
  const locks = [];
  for (const s of [-1, 1]) {
    const a = new THREE.Vector3(s * 0.405, 0.29, 0.20);
    const pivot = new THREE.Group();
    pivot.position.copy(a);
    hair.add(pivot);
    const pts = [new THREE.Vector3(0, 0, 0), new THREE.Vector3(s * 0.03, -0.38, 0.02), new THREE.Vector3(-s * 0.02, -0.76, 0.04)];
    const geo = clumpGeometry(pts, new THREE.Vector3(-s * 0.4, 0, -0.2),
      (t) => 0.12 * Math.sin(Math.PI * Math.min(1, t * 1.5 + 0.15)) + 0.03, (t) => 0.034 + (0.011 - 0.034) * t, clumpGrid);
    hairPieces.push(stencilPart(pivot, geo, hairMat(2, a), { ref: 4, order: 4, thickness: 0.009, color: PAL.hairOutline, name: 'hair-lock' }));
    locks.push(pivot);
  }
  const accessory = new THREE.Group();
  accessory.name = 'accessory';
  head.add(accessory);

  // Sleeves, in rig space.
  const tess = tier === 'low' ? { segments: 12, sides: 10, capRings: 4 } : { segments: 16, sides: 12, capRings: 5 };
  /** @type {Record<'L' | 'R', {fill: THREE.Mesh, outline: THREE.Mesh, key: string, end: THREE.Vector3}>} */
  const sleeves = /** @type {any} */ ({});
  for (const side of /** @type {const} */ (['L', 'R'])) {
    const fillMat = suitMat();
    stencilWrite(fillMat, 1);
    const fill = new THREE.Mesh(createSleeveGeometry(tess).geometry, fillMat);
    fill.name = `sleeve-${side}`;
    fill.renderOrder = 1;
    fill.frustumCulled = false;
    const om = outlineMaterial(O);
    stencilTest(om, 1);
    const outline = new THREE.Mesh(createSleeveGeometry(tess).geometry, om);
    outline.renderOrder = 2;
    outline.frustumCulled = false;
    outline.raycast = () => {};
    rig.add(fill, outline);
    sleeves[side] = { fill, outline, key: '', end: REST_PAW[side].clone() };
  }

  return {
    root, rig, body, head, headPivot, hair, petals, locks, ears, tailPivot, feet, accessory, face, tess, sleeves,
    parts: {
      hood: hood.fill, face: faceMesh, hairMeshes: hairPieces.map((p) => p.fill), torso: torso.fill, collar: collar.fill,
      feet: footMeshes, tail: tail.fill,
    },
  };
}

/**
 * Redraws a sleeve when an end point (to 1/500) or the shield weight (to 1/100) changed.
 * @param {ReturnType<typeof buildDoll>} doll @param {'L' | 'R'} side @param {THREE.Vector3} paw @param {number} w @param {number} shieldAmt
 */
export function drawSleeve(doll, side, paw, w, shieldAmt) {
  const sl = doll.sleeves[side];
  const q = (/** @type {number} */ x) => Math.round(x * 500);
  const key = `${q(paw.x)},${q(paw.y)},${q(paw.z)},${Math.round(w * 100)},${Math.round(shieldAmt * 100)}`;
  const shielding = shieldAmt > 0.03;
  const ref = shielding ? SHIELD_REF : 1;
  for (const [m, order] of /** @type {[THREE.Mesh, number][]} */ ([[sl.fill, shielding ? 19 : 1], [sl.outline, shielding ? 20 : 2]])) {
    /** @type {THREE.Material} */ (m.material).stencilRef = ref;
    m.renderOrder = order;
  }
  if (key === sl.key) return false;
  sl.key = key;
  sl.end.copy(writeSleeve(sl.fill.geometry, doll.tess, SHOULDERS[side], paw, w, shieldAmt, 0));
  writeSleeve(sl.outline.geometry, doll.tess, SHOULDERS[side], paw, w, shieldAmt, 0.012 + 0.016 * shieldAmt);
  return true;
}

