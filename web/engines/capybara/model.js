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
//   meshing     (mesh.js, imported from there) meshSignedDistance(field, grid): surface nets;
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
import { clamp, smooth } from '../kit/family.js';
import {
  BIND_ARM_SEG, BIND_DIR, BIND_SHOULDER, CAPY_TESSELLATION, buildCapybaraBodyMeshData, buildCapybaraHandMeshData,
  mirrorMeshDataZ,
} from './mesh.js';
import {
  CAPY_COLORS, capyBodyMaterial, capyEarMaterial, capyEyeMaterial, capyFlatMaterial, capyHandMaterial, capyHeadMaterial,
  capyLegMaterial, capyMouseMaterial, capySnoreMaterial, capyTintMaterial, capyToneMaterial,
} from './shader.js';

/** @typedef {'low' | 'high'} Tier */
/** @typedef {{x: number, y: number, z: number}} XYZ */
/** @typedef {import('./mesh.js').MeshData} MeshData */

export const HEAD_RX = 0.726, HEAD_RY = 0.562, HEAD_RZ = 0.680;
export const HEAD_CROWN_Y = 0.554;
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

/** Leg data per tier, made once and shared read-only. @type {Map<string, any>} */
const legCache = new Map();
/** @template T @param {string} key @param {() => T} make @returns {T} */
function cached(key, make) {
  if (!legCache.has(key)) legCache.set(key, make());
  return legCache.get(key);
}

/** Signed power. @param {number} x @param {number} e */
const spow = (x, e) => Math.sign(x) * Math.pow(Math.abs(x), e);
/** @param {number} a @param {number} b @param {number} t */
const mix = (a, b, t) => a + (b - a) * t;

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
