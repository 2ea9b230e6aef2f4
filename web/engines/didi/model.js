// @ts-check
// The didi's model: the lofted torso (numbers from loft.js), the white collar laid on it,
// the hooded head with its mask and face patches, ears, tufts, the star-tipped tail and tube
// legs with sock feet. Deforming parts keep their buffers and are refilled only when their
// quantised inputs change, so a still didi rebuilds nothing.
import * as THREE from 'three';
import { clamp, smooth } from '../kit/family.js';
import { BODY_H, DIDI_GEO, DIDI_LIE, DIDI_STAND, DIDI_STRETCH, poseLoft, profileAt, RING_POINTS, RINGS } from './loft.js';
import { DIDI_COLORS, eyeMaterial, furMaterial, mouthMaterial, noseMaterial, shellMaterial } from './shader.js';
import { stencilTest, stencilWrite } from '../kit/outline.js';

export const DIDI_SCALE = 0.88, DIDI_Z = -0.44;
export const SHOULDERS = Object.freeze({ L: new THREE.Vector3(-0.28, 0.92, 0.08), R: new THREE.Vector3(0.28, 0.92, 0.08) });
export const REST_PAW = Object.freeze({ L: new THREE.Vector3(-0.25, 0.11, 0.76), R: new THREE.Vector3(0.25, 0.11, 0.76) });
export const HOVER_PAW = Object.freeze({ L: new THREE.Vector3(-0.44, 0.76, 0.88), R: new THREE.Vector3(0.44, 0.76, 0.88) });
const HEAD = DIDI_GEO.head;

/**
 * Tessellation by tier. The low tier's is about half the high one's: at its size in the window
 * it looks the same, and where the processor draws, triangles are most of a frame's cost.
 * @param {'low' | 'high'} tier
 */
export const tessellation = (tier) => (tier === 'low'
  ? { tubeSegs: 16, tubeSides: 8, capRings: 3, headW: 32, headH: 24, collarW: 49, collarH: 17, loftStep: 2, ear: [20, 22], tuft: [12, 12] }
  : { tubeSegs: 28, tubeSides: 14, capRings: 5, headW: 64, headH: 48, collarW: 73, collarH: 25, loftStep: 1, ear: [29, 32], tuft: [16, 16] });

// ---- tubes ---------------------------------------------------------------------------------

/**
 * A tube along a path with a radius by t; its buffers are kept and refilled by `update`. Each
 * end is closed by a cap of `caps` rings, so a rebuilt tube stays watertight.
 * @param {number} segs @param {number} sides @param {number} caps
 */
export function createTube(segs, sides, caps) {
  const rows = segs + 1 + 2 * caps;
  const count = rows * (sides + 1);
  const geo = new THREE.BufferGeometry();
  const pos = new Float32Array(count * 3), nor = new Float32Array(count * 3);
  geo.setAttribute('position', new THREE.BufferAttribute(pos, 3));
  geo.setAttribute('normal', new THREE.BufferAttribute(nor, 3));
  const idx = [];
  for (let r = 0; r < rows - 1; r++) {
    for (let s = 0; s < sides; s++) {
      const a = r * (sides + 1) + s, b = a + sides + 1;
      idx.push(a, b, a + 1, b, b + 1, a + 1);
    }
  }
  geo.setIndex(idx);
  const P = new THREE.Vector3(), T = new THREE.Vector3(), N = new THREE.Vector3(), Bn = new THREE.Vector3(), Q = new THREE.Vector3();
  const prevN = new THREE.Vector3(0, 0, 1);
  return {
    geo,
    /** @param {(t: number, out: THREE.Vector3) => THREE.Vector3} path @param {(t: number) => number} radius */
    update(path, radius) {
      let row = 0;
      const put = (/** @type {THREE.Vector3} */ c, /** @type {number} */ rad, /** @type {number} */ along, /** @type {number} */ lean) => {
        for (let s = 0; s <= sides; s++) {
          const a = s / sides * Math.PI * 2;
          const dx = Math.cos(a), dy = Math.sin(a);
          Q.copy(N).multiplyScalar(dx).addScaledVector(Bn, dy);
          const o = (row * (sides + 1) + s) * 3;
          pos[o] = c.x + Q.x * rad + T.x * along; pos[o + 1] = c.y + Q.y * rad + T.y * along; pos[o + 2] = c.z + Q.z * rad + T.z * along;
          const nx = Q.x * (1 - lean) + T.x * lean * Math.sign(along || 1), ny = Q.y * (1 - lean) + T.y * lean * Math.sign(along || 1),
            nz = Q.z * (1 - lean) + T.z * lean * Math.sign(along || 1);
          const l = Math.hypot(nx, ny, nz) || 1;
          nor[o] = nx / l; nor[o + 1] = ny / l; nor[o + 2] = nz / l;
        }
        row++;
      };
      /** @param {number} t */
      const frame = (t) => {
        path(t, P);
        const e = 1e-3;
        path(Math.min(1, t + e), Q);
        T.copy(Q);
        path(Math.max(0, t - e), Q);
        T.sub(Q).normalize();
        if (T.lengthSq() < 0.5) T.set(0, 1, 0);
        // Parallel transport: keep the previous normal, made perpendicular to the new tangent.
        N.copy(prevN).addScaledVector(T, -prevN.dot(T));
        if (N.lengthSq() < 1e-6) N.set(1, 0, 0).addScaledVector(T, -T.x);
        N.normalize();
        Bn.crossVectors(T, N).normalize();
        prevN.copy(N);
      };
      prevN.set(0, 0, 1);
      frame(0);
      const r0 = radius(0);
      for (let c = caps; c >= 1; c--) {
        const q = c / caps;
        put(P, r0 * Math.cos(q * Math.PI / 2), -r0 * Math.sin(q * Math.PI / 2), q);
      }
      for (let i = 0; i <= segs; i++) {
        const t = i / segs;
        frame(t);
        put(P, radius(t), 0, 0);
      }
      const r1 = radius(1);
      for (let c = 1; c <= caps; c++) {
        const q = c / caps;
        put(P, r1 * Math.cos(q * Math.PI / 2), r1 * Math.sin(q * Math.PI / 2), q);
      }
      geo.attributes.position.needsUpdate = true;
      geo.attributes.normal.needsUpdate = true;
      geo.computeBoundingSphere();
      geo.computeBoundingBox();
    },
  };
}

/**
 * A swept solid of rings along a centre line with a squarish section (ears and tufts). The
 * section spans y and z ("yz", for parts running sideways) or x and y ("xy", running front to back).
 * @param {{rings: number, points: number, centre: (t: number) => number[], halfA: (t: number) => number,
 *   halfB: (t: number) => number, ex?: number, ey?: number, plane?: 'yz' | 'xy'}} o
 */
export function sweptSolid(o) {
  const { rings, points } = o;
  /** @type {number[]} */
  const pos = [];
  const ex = o.ex ?? 1, ey = o.ey ?? 1;
  for (let i = 0; i < rings; i++) {
    const t = i / (rings - 1);
    const [cx, cy, cz] = o.centre(t);
    const ha = o.halfA(t), hb = o.halfB(t);
    for (let j = 0; j < points; j++) {
      const a = j / points * Math.PI * 2;
      const c = Math.cos(a), s = Math.sin(a);
      const sa = Math.sign(s) * Math.abs(s) ** ey * ha, sb = Math.sign(c) * Math.abs(c) ** ex * hb;
      if (o.plane === 'xy') pos.push(cx + sb, cy + sa, cz);
      else pos.push(cx, cy + sa, cz + sb);
    }
  }
  const apexA = o.centre(0), apexB = o.centre(1);
  pos.push(...apexA, ...apexB);
  const idx = [];
  for (let i = 0; i < rings - 1; i++) {
    for (let j = 0; j < points; j++) {
      const a = i * points + j, b = i * points + (j + 1) % points, c = a + points, d = b + points;
      idx.push(a, c, b, b, c, d);
    }
  }
  const A = rings * points, Bi = A + 1;
  for (let j = 0; j < points; j++) {
    idx.push(A, j, (j + 1) % points);
    idx.push(Bi, (rings - 1) * points + (j + 1) % points, (rings - 1) * points + j);
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geo.setIndex(idx);
  geo.computeVertexNormals();
  return geo;
}

// ---- head ----------------------------------------------------------------------------------

/** The mask value at a point of the unit head (positive inside the white mask). @param {number} x @param {number} y @param {number} z */
export function maskValue(x, y, z) {
  const ax = Math.abs(x);
  const fringe = ax < 0.28 ? 0.73 + (0.905 - 0.73) * smooth(0, 0.28, ax)
    : ax < 0.55 ? 0.905 + (0.695 - 0.905) * smooth(0.28, 0.55, ax)
      : 0.695 + 0.065 * Math.exp(-(((ax - 0.67) / 0.06) ** 2)) - 0.24 * smooth(0.67, 0.95, ax);
  const edge = 0.21 - 0.09 * smooth(0.35, -0.4, y) - 0.08 * smooth(0.72, 0.94, y);
  const a = Math.min(1.4 * (z - edge), 1.2 * (fringe - y));
  const b = Math.min(1.5 * (-0.6 - y), 1.5 * (z + 0.02));
  const r = 0.18;
  const h = clamp(0.5 + 0.5 * (a - b) / r, 0, 1);
  return b + (a - b) * h + r * h * (1 - h);
}

/** The head's displaced surface, by the unit-sphere direction. @param {THREE.Vector3} d @param {THREE.Vector3} out */
export function headSurface(d, out) {
  const [rx, ry, rz, rback] = DIDI_GEO.headRadii;
  const x = d.x, y = d.y, z = d.z;
  // A superellipsoid touch rounds the cheeks and softens the crown.
  const ey = y > 0 ? 2.1 : 2.55;
  const s = (Math.abs(x) ** 2.25 + Math.abs(z) ** 2.25) ** (ey / 2.25) + Math.abs(y) ** ey;
  const k = s > 0 ? 1 / s ** (1 / ey) : 1;
  const soft = 0.5 + 0.5 * k;
  out.set(x * rx * soft, y * ry * soft, z * (z < 0 ? rback : rz) * soft);
  const mask = maskValue(x, y, z);
  let push = 0.028 * (1 - smooth(-0.08, 0.06, mask));
  if (z > 0) {
    push += 0.13 * Math.exp(-((x / 0.25) ** 2 + ((y + 0.36) / 0.2) ** 2));
    push += 0.065 * Math.exp(-(((Math.abs(x) - 0.58) / 0.3) ** 2 + ((y + 0.26) / 0.28) ** 2));
  }
  out.addScaledVector(d, push);
  return mask;
}

// ---- collar edges (heights by |s|), sitting and standing --------------------------------

const COLLAR = {
  topSit: /** @type {[number, number][]} */ ([[0, 1.5], [0.24, 1.24], [0.46, 1.07], [0.68, 1.08], [0.86, 1.07], [1, 1.01]]),
  topStand: /** @type {[number, number][]} */ ([[0, 1.5], [0.24, 1.32], [0.46, 1.16], [0.68, 1.18], [0.86, 1.17], [1, 1.12]]),
  botSit: /** @type {[number, number][]} */ ([[0, 0.25], [0.13, 0.44], [0.3, 0.67], [0.5, 0.78], [0.7, 0.85], [0.86, 0.93], [1, 1.01]]),
  botStand: /** @type {[number, number][]} */ ([[0, 0.22], [0.12, 0.44], [0.28, 0.69], [0.48, 0.82], [0.68, 0.9], [0.86, 0.99], [1, 1.12]]),
};

// ---- the whole figure ----------------------------------------------------------------------

/** @param {THREE.BufferGeometry} geo @param {THREE.Material} mat @param {string} name */
const mesh = (geo, mat, name) => { const m = new THREE.Mesh(geo, mat); m.name = name; return m; };

// The tail's six control points (x, y, z in the body's frame, before its tip is added) in each
// posture: sitting up and down, standing, walking, chasing it (x by the chase's side), lying and stretching.
const TAIL_POINTS = Object.freeze({
  up: [[0.26, 0.38, -0.68], [0.76, 0.28, -0.76], [1.06, 0.54, -0.7], [1.16, 0.96, -0.6], [1.26, 1.32, -0.52], [1.48, 1.44, -0.46]],
  down: [[0.26, 0.3, -0.7], [0.7, 0.14, -0.62], [1.02, 0.1, -0.3], [1.1, 0.1, 0.05], [1.02, 0.1, 0.36], [0.84, 0.1, 0.6]],
  stand: [[0, 1.24, -1.25], [0.02, 1.3, -1.5], [0.04, 1.34, -1.75], [0.06, 1.38, -1.98], [0.08, 1.42, -2.18], [0.1, 1.46, -2.35]],
  walk: [[0, 1.24, -1.25], [0.02, 1.5, -1.45], [0.04, 1.8, -1.55], [0.06, 2.02, -1.5], [0.08, 2.14, -1.34], [0.1, 2.12, -1.16]],
  chase: [[0, 1.24, -1.25], [0.2, 1.3, -1.5], [0.45, 1.4, -1.6], [0.7, 1.5, -1.5], [0.9, 1.58, -1.3], [1.0, 1.62, -1.05]],
  lie: [[0, 0.5, -1.4], [0.3, 0.2, -1.55], [0.7, 0.1, -1.45], [0.95, 0.1, -1.1], [1.05, 0.1, -0.7], [1.0, 0.1, -0.3]],
  stretch: [[0, 1.38, -1.3], [0.02, 1.62, -1.42], [0.04, 1.92, -1.46], [0.06, 2.16, -1.4], [0.08, 2.3, -1.28], [0.1, 2.34, -1.12]],
});

/**
 * The torso: one loft whose rings are posed every change, and its outline.
 * @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} body
 */
function buildTorso(tess, body) {
  // Torso loft.
  const torsoGeo = new THREE.BufferGeometry();
  const torsoPos = new Float32Array(RINGS * RING_POINTS * 3);
  torsoGeo.setAttribute('position', new THREE.BufferAttribute(torsoPos, 3));
  // The loft's every ring is posed (the collar and the head sit on the ring table), but the low
  // tier's surface joins every other one: the skipped vertices are never drawn.
  const tIdx = [];
  const step = tess.loftStep;
  for (let i = 0; i < RINGS - 1; i += step) {
    const next = Math.min(RINGS - 1, i + step) * RING_POINTS;
    for (let j = 0; j < RING_POINTS; j++) {
      const a = i * RING_POINTS + j, b = i * RING_POINTS + (j + 1) % RING_POINTS;
      const c = next + j, d = next + (j + 1) % RING_POINTS;
      tIdx.push(a, b, c, b, d, c);
    }
  }
  torsoGeo.setIndex(tIdx);
  const torso = mesh(torsoGeo, furMaterial({ color: DIDI_COLORS.blue, rim: true }), 'torso');
  const torsoLine = mesh(torsoGeo, shellMaterial(0.022), 'torso-outline');
  torsoLine.renderOrder = -2;
  body.add(torsoLine, torso);

  return { geo: torsoGeo, positions: torsoPos, mesh: torso };
}

/**
 * The collar: a grid laid over the torso, white fur with its own shading attribute.
 * @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} body
 */
function buildCollar(tess, body) {
  // Collar grid laid on the torso.
  const columns = tess.collarW, rows = tess.collarH;
  const collarGeo = new THREE.BufferGeometry();
  const collarPos = new Float32Array(columns * rows * 3);
  const collarShade = new Float32Array(columns * rows * 3);
  collarGeo.setAttribute('position', new THREE.BufferAttribute(collarPos, 3));
  collarGeo.setAttribute('aCollar', new THREE.BufferAttribute(collarShade, 3));
  const cIdx = [];
  for (let r = 0; r < rows - 1; r++) for (let c = 0; c < columns - 1; c++) {
    const a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
    cIdx.push(a, b, d, b, e, d);
  }
  collarGeo.setIndex(cIdx);
  const collarMat = furMaterial({ color: DIDI_COLORS.white, zone: 'collar' });
  collarMat.side = THREE.DoubleSide;
  collarMat.stencilWrite = true;
  const collar = mesh(collarGeo, collarMat, 'collar');
  collar.renderOrder = 1;
  body.add(collar);

  return { geo: collarGeo, positions: collarPos, shades: collarShade, mat: collarMat, mesh: collar, columns, rows };
}

/**
 * The head: the masked sphere, its outline and the chin's shadow on the collar.
 * @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} body @param {THREE.Material} collarMat
 */
function buildHead(tess, body, collarMat) {
  // Head.
  const head = new THREE.Group();
  head.name = 'didi-head';
  head.position.set(HEAD[0], HEAD[1], HEAD[2]);
  body.add(head);
  const headGeo = new THREE.SphereGeometry(1, tess.headW, tess.headH);
  const hp = headGeo.getAttribute('position');
  const mask = new Float32Array(hp.count);
  const d = new THREE.Vector3(), out = new THREE.Vector3();
  for (let i = 0; i < hp.count; i++) {
    d.set(hp.getX(i), hp.getY(i), hp.getZ(i)).normalize();
    mask[i] = headSurface(d, out);
    hp.setXYZ(i, out.x, out.y, out.z);
  }
  headGeo.setAttribute('aMask', new THREE.BufferAttribute(mask, 1));
  headGeo.computeVertexNormals();
  const headMat = furMaterial({ color: DIDI_COLORS.blue, zone: 'head' });
  stencilWrite(headMat, 1);
  const headMesh = mesh(headGeo, headMat, 'head');
  headMesh.renderOrder = -4;
  const headLine = mesh(headGeo, shellMaterial(0), 'head-outline');
  headLine.scale.set(1.019, 1.019, 1.016);
  headLine.renderOrder = -3;
  const chinShadowMat = new THREE.MeshBasicMaterial({ color: DIDI_COLORS.chinShadow, transparent: true, opacity: 0.55,
    side: THREE.BackSide, depthTest: false, depthWrite: false });
  chinShadowMat.stencilWrite = true;
  chinShadowMat.stencilRef = 2;
  chinShadowMat.stencilFunc = THREE.EqualStencilFunc;
  const chinShadow = mesh(headGeo, chinShadowMat, 'chin-shadow');
  chinShadow.scale.set(1.016, 1.016, 1.014);
  chinShadow.renderOrder = 2;
  head.add(headLine, headMesh, chinShadow);
  // The collar passes where the head has not drawn (stencil bit 1 clear) and marks its own
  // pixels 2, so the chin shadow lands only on it.
  collarMat.stencilRef = 2;
  collarMat.stencilFuncMask = 1;
  collarMat.stencilFunc = THREE.EqualStencilFunc;
  collarMat.stencilZPass = THREE.ReplaceStencilOp;

  return { head, headMesh };
}

/** The eyes, nose and mouth: patches on the head's surface. @param {THREE.Group} head */
function buildFace(head) {
  // Face patches on the head's surface.
  /** @param {number} x @param {number} y @param {number} rx @param {number} ry @param {THREE.Material} mat @param {string} name */
  const patch = (x, y, rx, ry, mat, name) => {
    const dir = new THREE.Vector3(x / 0.8, y / 0.72, 0);
    dir.z = Math.sqrt(Math.max(0.05, 1 - dir.x ** 2 - dir.y ** 2));
    dir.normalize();
    const at = new THREE.Vector3();
    headSurface(dir, at);
    const m = mesh(new THREE.PlaneGeometry(2 * rx, 2 * ry, 1, 1), mat, name);
    m.position.copy(at).addScaledVector(dir, 0.012);
    m.lookAt(at.clone().add(dir));
    m.renderOrder = 3;
    head.add(m);
    return m;
  };
  const eyes = [patch(-0.415, -0.015, 0.156 * 1.4, 0.194 * 1.4, eyeMaterial(-1), 'eye-L'),
    patch(0.415, -0.015, 0.156 * 1.4, 0.194 * 1.4, eyeMaterial(1), 'eye-R')];
  const nose = patch(0, -0.158, 0.04, 0.03, noseMaterial(), 'nose');
  const mouthMesh = patch(0, -0.288, 0.116 * 1.6, 0.253 * 0.8, mouthMaterial(), 'mouth');

  return { eyes, nose, mouthMesh };
}

/** Both ears on their pivots. @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} head */
function buildEars(tess, head) {
  // Ears: the last 18 % close into a rounded tip.
  const earTaper = (/** @type {number} */ t) => (t < 0.82 ? 1 - 0.45 * t : (1 - 0.45 * 0.82) * Math.sqrt(Math.max(0, 1 - ((t - 0.82) / 0.18) ** 2)));
  const earGeo = sweptSolid({
    rings: tess.ear[0], points: tess.ear[1], ex: 0.84, ey: 0.86,
    centre: (t) => [0.24 + 0.83 * t, 0.24 + 0.37 * t, -0.16 - 0.46 * t],
    halfA: (t) => 0.44 * earTaper(t), halfB: (t) => 0.38 * earTaper(t),
  });
  const earMat = furMaterial({ color: DIDI_COLORS.blue, zone: 'ear' });
  const earLineMat = shellMaterial(0.019);
  stencilTest(earLineMat, 1);
  /** @type {THREE.Group[]} */
  const ears = [];
  /** @type {THREE.Mesh[]} */
  const earMeshes = [];
  for (const side of [-1, 1]) {
    const pivot = new THREE.Group();
    pivot.name = side < 0 ? 'ear-L' : 'ear-R';
    pivot.position.set(side * 0.44, 0.32, -0.2);
    pivot.scale.x = side;
    const fill = mesh(earGeo, earMat, pivot.name + '-fill');
    const line = mesh(earGeo, earLineMat, pivot.name + '-outline');
    line.renderOrder = -2;
    pivot.add(line, fill);
    head.add(pivot);
    ears.push(pivot);
    earMeshes.push(fill);
  }
  earMat.side = THREE.DoubleSide;

  return { ears, earMeshes };
}

/** The three tufts on the crown. @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} head */
function buildTufts(tess, head) {
  // Tufts.
  const tuftLine = shellMaterial(0.019);
  stencilTest(tuftLine, 1);
  const tuftMat = furMaterial({ color: DIDI_COLORS.blue });
  /** @type {THREE.Mesh[]} */
  const tufts = [];
  for (const [x, peak, z0, z1, w, th, roll] of [[0, 0.83, 0.28, -0.28, 0.22, 0.115, 0], [-0.21, 0.77, 0.18, -0.25, 0.165, 0.1, -0.22],
    [0.21, 0.77, 0.18, -0.25, 0.165, 0.1, 0.22]]) {
    const drop = x ? 0.03 : 0, back = x ? -0.02 : 0;
    const b0 = [0, 0.54, z0], b1 = [0, peak + 0.07, (z0 + z1) / 2 + 0.08], b2 = [0, peak + 0.02, z1];
    const bez = (/** @type {number} */ t) => [0, 1, 2].map((k) => (1 - t) ** 2 * b0[k] + 2 * (1 - t) * t * b1[k] + t * t * b2[k]);
    const taper = (/** @type {number} */ u) => (1 - 0.98 * u * u) ** 0.84 * (u > 0.9 ? Math.sqrt(Math.max(0, 1 - ((u - 0.9) / 0.1) ** 2)) : 1);
    const geo = sweptSolid({ rings: tess.tuft[0], points: tess.tuft[1], plane: 'xy', centre: bez, halfA: (u) => th * taper(u), halfB: (u) => w * taper(u) });
    const g = new THREE.Group();
    g.position.set(x, -drop, back);
    g.rotation.z = roll;
    const fill = mesh(geo, tuftMat, 'tuft');
    const line = mesh(geo, tuftLine, 'tuft-outline');
    line.renderOrder = -2;
    g.add(line, fill);
    head.add(g);
    tufts.push(fill);
  }

  return tufts;
}

/** The tail tube, its outline and the star at its tip. @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} body */
function buildTail(tess, body) {
  // Tail with its star.
  const tailTube = createTube(tess.tubeSegs, tess.tubeSides, tess.capRings);
  const tailLineTube = createTube(tess.tubeSegs, tess.tubeSides, tess.capRings);
  const tail = mesh(tailTube.geo, furMaterial({ color: DIDI_COLORS.blue }), 'tail');
  const tailLine = mesh(tailLineTube.geo, shellMaterial(0), 'tail-outline');
  tailLine.renderOrder = -2;
  // Tube, outline and star roll together about the tail's root.
  const tailGroup = new THREE.Group();
  tailGroup.name = 'tail-group';
  const tailRoot = new THREE.Group();
  tailGroup.position.set(0.26, 0.38, -0.68);
  tailRoot.position.set(-0.26, -0.38, 0.68);
  tailGroup.add(tailRoot);
  body.add(tailGroup);
  tailRoot.add(tailLine, tail);
  const starShape = new THREE.Shape();
  for (let i = 0; i < 8; i++) {
    const a = Math.PI / 2 + i * Math.PI / 4;
    const r = i % 2 === 0 ? (i === 4 ? 0.78 * 0.56 : 0.56) : 0.245;
    const x = Math.cos(a) * r, y = Math.sin(a) * r;
    if (i === 0) starShape.moveTo(x, y); else starShape.lineTo(x, y);
  }
  starShape.closePath();
  const starGeo = new THREE.ExtrudeGeometry(starShape, { depth: 0.14, bevelEnabled: true, bevelThickness: 0.06, bevelSize: 0.03, bevelSegments: 2 });
  starGeo.translate(0, 0, -0.07);
  const star = new THREE.Group();
  star.name = 'star';
  const starMesh = mesh(starGeo, furMaterial({ color: DIDI_COLORS.blue, zone: 'star' }), 'star-fill');
  const starLine = mesh(starGeo, shellMaterial(0.02), 'star-outline');
  starLine.renderOrder = -2;
  star.add(starLine, starMesh);
  tailRoot.add(star);

  return { tube: tailTube, lineTube: tailLineTube, mesh: tail, group: tailGroup, star, starMesh };
}

/** The front legs with their feet, and the hind legs. @param {ReturnType<typeof tessellation>} tess @param {THREE.Group} body */
function buildLegs(tess, body) {
  // Front legs, feet, hind legs.
  const legMat = furMaterial({ color: DIDI_COLORS.legs });
  /** @type {Record<'L' | 'R', any>} */
  const legs = /** @type {any} */ ({});
  for (const side of /** @type {const} */ (['L', 'R'])) {
    const tube = createTube(tess.tubeSegs, tess.tubeSides, tess.capRings);
    const fill = mesh(tube.geo, legMat, `leg-${side}`);
    const line = mesh(tube.geo, shellMaterial(0.03), `leg-${side}-outline`);
    line.renderOrder = -2;
    const foot = new THREE.Group();
    const footFill = mesh(new THREE.SphereGeometry(1, 20, 14), legMat, `foot-${side}`);
    footFill.scale.set(0.2, 0.11, 0.31).multiplyScalar(DIDI_GEO.footScale);
    const footLine = mesh(footFill.geometry, shellMaterial(0), `foot-${side}-outline`);
    footLine.scale.copy(footFill.scale).multiplyScalar(1.1);
    footLine.renderOrder = -2;
    foot.add(footLine, footFill);
    body.add(line, fill, foot);
    legs[side] = { tube, fill, line, foot, footFill, key: '' };
  }
  /** @type {Record<'L' | 'R', any>} */
  const hind = /** @type {any} */ ({});
  for (const side of /** @type {const} */ (['L', 'R'])) {
    const tube = createTube(Math.round(tess.tubeSegs / 2), tess.tubeSides, tess.capRings);
    const fill = mesh(tube.geo, legMat, `hind-${side}`);
    const line = mesh(tube.geo, shellMaterial(0.026), `hind-${side}-outline`);
    line.renderOrder = -2;
    const foot = new THREE.Group();
    const footFill = mesh(new THREE.SphereGeometry(1, 18, 12), legMat, `hindfoot-${side}`);
    footFill.scale.set(0.22, 0.12, 0.32);
    const footLine = mesh(footFill.geometry, shellMaterial(0), `hindfoot-${side}-outline`);
    footLine.scale.copy(footFill.scale).multiplyScalar(1.1);
    footLine.renderOrder = -2;
    foot.add(footLine, footFill);
    body.add(line, fill, foot);
    hind[side] = { tube, fill, foot, key: '' };
  }

  return { legs, hind };
}

/**
 * Poses the torso and the collar on it, and answers where the posed body lies.
 * @param {ReturnType<typeof buildTorso>} torso @param {ReturnType<typeof buildCollar>} collar
 */
function bodyPoser(torso, collar) {
  /** @type {ReturnType<typeof poseLoft> | null} */
  let loft = null;
  let loftKey = '';
  const scratch = { positions: torso.positions };
  let rebuilds = 0;

  /**
   * Poses the torso and collar; nothing happens unless an input moved by 1/10000.
   * @param {{k: number, lie: number, stretch: number, bob: number}} p
   */
  function poseBody(p) {
    const key = [p.k, p.lie, p.stretch, p.bob].map((v) => Math.round(v * 1e4)).join(',');
    if (key === loftKey && loft) return false;
    loftKey = key;
    loft = poseLoft(p, scratch);
    rebuilds++;
    torso.geo.attributes.position.needsUpdate = true;
    torso.geo.computeVertexNormals();
    torso.geo.computeBoundingSphere();
    torso.geo.computeBoundingBox();
    poseCollar(p.k);
    return true;
  }

  /** Where a ring (fractional index) and angle lie on the posed torso, with the outward direction. */
  const onBody = (/** @type {number} */ fi, /** @type {number} */ a, /** @type {THREE.Vector3} */ outP, /** @type {THREE.Vector3} */ outN) => {
    const posed = /** @type {ReturnType<typeof poseLoft>} */ (loft);
    const i0 = clamp(Math.floor(fi), 0, RINGS - 2), f = clamp(fi - i0, 0, 1);
    const r = posed.rings;
    const lerp = (/** @type {Float64Array} */ arr) => arr[i0] + (arr[i0 + 1] - arr[i0]) * f;
    const y = lerp(r.y) + posed.lift, z = lerp(r.z), w = lerp(r.w), h = lerp(r.h), phi = lerp(r.phi);
    const c = Math.cos(a), s = Math.sin(a);
    outP.set(c * w, y - s * h * Math.sin(phi), z + s * h * Math.cos(phi));
    outN.set(c * h, -s * w * Math.sin(phi), s * w * Math.cos(phi)).normalize();
  };

  const cp = new THREE.Vector3(), cn = new THREE.Vector3();
  /** @param {number} k */
  function poseCollar(k) {
    const span = 1 + (0.39 - 1) * k;
    const wrap = 1.05 + (1.42 - 1.05) * k;
    for (let r = 0; r < collar.rows; r++) {
      const v = r / (collar.rows - 1);
      for (let c = 0; c < collar.columns; c++) {
        const s = c / (collar.columns - 1) * 2 - 1, a = Math.abs(s);
        const top = profileAt(COLLAR.topSit, a) * (1 - k) + profileAt(COLLAR.topStand, a) * k;
        const bot = Math.min(top, profileAt(COLLAR.botSit, a) * (1 - k) + profileAt(COLLAR.botStand, a) * k);
        const face = Math.min(1, v / 0.8);
        const hgt = bot + (top - bot) * face;
        // The collar's heights map onto the top `span` of the spine.
        const fi = (RINGS - 1) * (1 - span * (1 - clamp(hgt / BODY_H, 0, 1)));
        const ang = Math.PI / 2 + s * wrap * (0.92 + 0.2 * k) / 1.05;
        onBody(fi, ang, cp, cn);
        const tipTaper = 1 - smooth(0.76, 1, a);
        let puff = (0.024 + 0.028 * Math.sin(Math.PI * face)) * tipTaper + 0.016 * Math.exp(-(((a - 0.3) / 0.08) ** 2)) +
          0.012 * Math.exp(-((a / 0.08) ** 2)) * face;
        if (v > 0.8) puff -= 0.032 * (v - 0.8) / 0.2;
        const wing = smooth(0.38, 0.94, a) * (1 - k * 0.08);
        cp.addScaledVector(cn, puff + 0.012 + 0.06 * wing * face);
        const o = (r * collar.columns + c) * 3;
        collar.positions[o] = cp.x; collar.positions[o + 1] = cp.y; collar.positions[o + 2] = cp.z;
        collar.shades[o] = a;
        collar.shades[o + 1] = a > 0.9 ? 0.99 : 0.24 + 0.75 * clamp((hgt - 0.9) / 0.6, 0, 1);
        collar.shades[o + 2] = Math.exp(-(((a - 0.3) / 0.1) ** 2));
      }
    }
    collar.geo.attributes.position.needsUpdate = true;
    collar.geo.attributes.aCollar.needsUpdate = true;
    collar.geo.computeVertexNormals();
    collar.geo.computeBoundingSphere();
    collar.geo.computeBoundingBox();
  }

  /** The loft's current neck ring centre (the head sits there when standing). */
  const neck = () => {
    const posed = /** @type {ReturnType<typeof poseLoft>} */ (loft);
    return { y: posed.rings.y[RINGS - 1] + posed.lift, z: posed.rings.z[RINGS - 1], lift: posed.lift };
  };

  return { poseBody, poseCollar, onBody, neck, get loft() { return loft; }, get rebuilds() { return rebuilds; } };
}

/** Poses the tail through its control points and turns the star. @param {ReturnType<typeof buildTail>} tail */
function tailPoser(tail) {
  let tailKey = '';
  const tailPts = Array.from({ length: 7 }, () => new THREE.Vector3());
  const curve = new THREE.CatmullRomCurve3(tailPts.slice(0, 6));
  const starDir = new THREE.Vector3();
  /**
   * @param {{sleepE: number, kE: number, tailUp: number, chase: number, chaseDir: number, lie: number, stretch: number,
   *   wag: number, lowered: number, lift: number}} p @param {THREE.Vector3} camDir the camera's direction in the body's frame
   */
  function poseTail(p, camDir) {
    const key = [p.sleepE, p.kE, p.tailUp, p.chase, p.chaseDir, p.lie, p.stretch, p.wag, p.lowered, p.lift].map((v) => Math.round(v * 400)).join(',');
    if (key === tailKey) return false;
    tailKey = key;
    const ws = Math.max(0, 1 - p.lie - p.stretch);
    for (let i = 0; i < 6; i++) {
      const sit = new THREE.Vector3(...TAIL_POINTS.up[i]).lerp(new THREE.Vector3(...TAIL_POINTS.down[i]), smooth(0, 1, Math.max(p.sleepE, p.lowered)));
      const stand = new THREE.Vector3(...TAIL_POINTS.stand[i]).lerp(new THREE.Vector3(...TAIL_POINTS.walk[i]), p.tailUp);
      const ch = new THREE.Vector3(...TAIL_POINTS.chase[i]);
      ch.x *= p.chaseDir;
      stand.lerp(ch, p.chase);
      const fam = stand.multiplyScalar(ws).addScaledVector(new THREE.Vector3(...TAIL_POINTS.lie[i]), p.lie)
        .addScaledVector(new THREE.Vector3(...TAIL_POINTS.stretch[i]), p.stretch);
      const q = sit.lerp(fam, p.kE);
      if (i >= 3) {
        const wgt = ((i - 2) / 3) ** 2;
        q.x += 0.2 * p.wag * wgt;
        q.y += 0.05 * Math.abs(p.wag) * wgt;
      }
      q.y += p.lift * (i / 5) * p.kE;
      tailPts[i].copy(q);
    }
    // Star orientation: facing the camera while the tail is up, flat as it lies down.
    const flat = Math.max(smooth(0, 1, Math.max(p.sleepE, p.lowered)) * (1 - p.kE), p.lie);
    starDir.copy(camDir).add(new THREE.Vector3(-0.026, -0.062, 0.012)).normalize();
    const end = tailPts[5], before = tailPts[4];
    const along = end.clone().sub(before).normalize();
    tailPts[6].copy(end).addScaledVector(along, 0.24);
    curve.points = tailPts.slice(0, 7);
    const radius = (/** @type {number} */ t) => 0.082 * (1 + 0.78 * (1 - smooth(0, 0.18, t)) ** 2) *
      (1 - 0.14 * smooth(0.45, 0.82, t)) * (t > 0.86 ? 0.52 / 0.86 : 1);
    tail.tube.update((t, o) => curve.getPoint(t, o), radius);
    tail.lineTube.update((t, o) => curve.getPoint(t, o), (t) => radius(t) + 0.022);
    tail.star.position.copy(end).addScaledVector(along, 0.42);
    const up = new THREE.Vector3(0, 0, 1).lerp(starDir, 1 - flat).normalize();
    tail.star.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), flat > 0.5 ? new THREE.Vector3(0, 1, 0) : up);
    tail.star.rotateZ((-1.14 + (0.08 + 1.14) * p.kE) * (1 - flat) + -0.18 * flat);
    return true;
  }

  return poseTail;
}

/**
 * Poses the front and hind legs as Bezier tubes.
 * @param {Record<'L' | 'R', any>} legs @param {Record<'L' | 'R', any>} hind
 */
function legPoser(legs, hind) {
  /**
   * A front leg from the shoulder to the paw (Bezier tube), its foot at the paw.
   * @param {'L' | 'R'} side @param {THREE.Vector3} shoulder @param {THREE.Vector3} paw
   * @param {{straight: number, thick: number, standing: number}} o
   */
  function poseLeg(side, shoulder, paw, { straight, thick, standing }) {
    const leg = legs[side];
    const key = [shoulder.x, shoulder.y, shoulder.z, paw.x, paw.y, paw.z, straight, thick].map((v) => Math.round(v * 1000)).join(',');
    if (key === leg.key) return false;
    leg.key = key;
    const end = new THREE.Vector3(paw.x, paw.y + 0.05, paw.z - 0.1);
    const slack = clamp(shoulder.y - end.y, 0, 1);
    const mid = shoulder.clone().lerp(end, 0.5);
    const ctrl = mid.clone();
    ctrl.z += 0.25 * (1 - slack) + 0.1;
    ctrl.x += (side === 'L' ? -1 : 1) * 0.06;
    if (end.y > shoulder.y - 0.1) { ctrl.y = Math.min(shoulder.y, end.y) - 0.2; ctrl.z = Math.max(ctrl.z, shoulder.z + 0.72); }
    ctrl.lerp(mid, clamp(straight, 0, 1));
    const path = (/** @type {number} */ t, /** @type {THREE.Vector3} */ o) => o.set(
      (1 - t) ** 2 * shoulder.x + 2 * (1 - t) * t * ctrl.x + t * t * end.x,
      (1 - t) ** 2 * shoulder.y + 2 * (1 - t) * t * ctrl.y + t * t * end.y,
      (1 - t) ** 2 * shoulder.z + 2 * (1 - t) * t * ctrl.z + t * t * end.z);
    leg.tube.update(path, (/** @type {number} */ t) => DIDI_GEO.legRadius * (1.25 - 0.4 * t) * thick);
    leg.foot.position.copy(paw);
    const sc = new THREE.Vector3(1, 1, 1).lerp(new THREE.Vector3(0.9, 1.15, 0.78), standing);
    leg.foot.scale.copy(sc);
    return true;
  }

  /** @param {'L' | 'R'} side @param {THREE.Vector3} hip @param {THREE.Vector3} foot @param {number} kneeBow */
  function poseHind(side, hip, foot, kneeBow) {
    const h = hind[side];
    const key = [hip.x, hip.y, hip.z, foot.x, foot.y, foot.z, kneeBow].map((v) => Math.round(v * 1000)).join(',');
    if (key === h.key) return false;
    h.key = key;
    const knee = hip.clone().lerp(foot, 0.5);
    knee.y += 0.15 * (1 - Math.abs(kneeBow));
    knee.z += 0.1 * kneeBow;
    h.tube.update((/** @type {number} */ t, /** @type {THREE.Vector3} */ o) => o.set(
      (1 - t) ** 2 * hip.x + 2 * (1 - t) * t * knee.x + t * t * foot.x,
      (1 - t) ** 2 * hip.y + 2 * (1 - t) * t * knee.y + t * t * foot.y,
      (1 - t) ** 2 * hip.z + 2 * (1 - t) * t * knee.z + t * t * foot.z), (/** @type {number} */ t) => 0.32 - 0.13 * t);
    h.foot.position.copy(foot);
    return true;
  }

  return { poseLeg, poseHind };
}

/**
 * Builds the didi. The engine poses it through the returned updaters.
 * @param {'low' | 'high'} tier
 */
export function buildDidi(tier) {
  const tess = tessellation(tier);
  const root = new THREE.Group();
  root.name = 'didi';
  root.scale.setScalar(DIDI_SCALE);
  root.position.z = DIDI_Z;
  const body = new THREE.Group();
  body.name = 'didi-body';
  root.add(body);
  const torso = buildTorso(tess, body);
  const collar = buildCollar(tess, body);
  const { head, headMesh } = buildHead(tess, body, collar.mat);
  const { eyes, nose, mouthMesh } = buildFace(head);
  const { ears, earMeshes } = buildEars(tess, head);
  const tufts = buildTufts(tess, head);
  const tail = buildTail(tess, body);
  const { legs, hind } = buildLegs(tess, body);
  const bodyPose = bodyPoser(torso, collar);
  const { poseLeg, poseHind } = legPoser(legs, hind);
  return {
    root, body, head, headMesh, torso: torso.mesh, collar: collar.mesh, collarMat: collar.mat, ears, earMeshes, tufts, tail: tail.mesh,
    tailGroup: tail.group, star: tail.star, starMesh: tail.starMesh, legs, hind,
    eyes, nose, mouth: mouthMesh, onBody: bodyPose.onBody, neck: bodyPose.neck, poseBody: bodyPose.poseBody, poseCollar: bodyPose.poseCollar,
    poseTail: tailPoser(tail), poseLeg, poseHind,
    get loft() { return bodyPose.loft; }, get rebuilds() { return bodyPose.rebuilds; },
    postures: { stand: DIDI_STAND, lie: DIDI_LIE, stretch: DIDI_STRETCH },
  };
}
/** @typedef {ReturnType<typeof buildDidi>} DidiModel */
