// @ts-check
// The capybara's rendering: the sleep sprites, where the figure stands in the view (for the
// behaviour), the frame's pose written into the model, the keyboard's stance, the mouse, the sleep
// effects and sparkles, hit testing and the region while lounging.
import * as THREE from 'three';
import { clamp, smooth } from '../kit/family.js';
import {
  computeCapybaraCoverCurve, computeCapybaraCoverTip, EYE_CENTRE, HEAD_CROWN_Y, poseCapybaraArm,
  syncCapybaraLegMatrices, TORSO_TILT_X,
} from './model.js';
import { makeCapybaraDreamTexture, makeCapybaraZzzTexture } from './shader.js';

/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PetHitRegion} PetHitRegion */
/** @typedef {import('./pose.js').XYZ} XYZ */
/** @typedef {ReturnType<typeof import('./model.js').buildCapybaraModel>} CapybaraModel */
/** @typedef {ReturnType<typeof import('./behaviour.js').createCapybaraBehaviour>} CapybaraBehaviour */
/** @typedef {CapybaraBehaviour['S']['amt']} CapybaraAmounts */
/** @typedef {ReturnType<CapybaraBehaviour['step']>} CapybaraStep */

/** The region the native side uses while no lounge reshapes the pet. */
const DEFAULT_HIT = Object.freeze({ ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });
export const defaultHit = () => ({ ellipses: DEFAULT_HIT.ellipses.map((e) => [...e]), rects: DEFAULT_HIT.rects.map((r) => [...r]) });

/**
 * Sleep sprites: three Zzz and two dream bubbles in world space, drawn over the pet.
 * @param {THREE.Scene} scene @param {import('../kit/canvas2d.js').CanvasMaker} makeCanvas
 */
export function buildSleepSprites(scene, makeCanvas) {
  const zTex = makeCapybaraZzzTexture(makeCanvas), dTex = makeCapybaraDreamTexture(makeCanvas);
  const fxGroup = new THREE.Group();
  fxGroup.name = 'sleep-fx';
  /** @param {THREE.Texture | null} map */
  const sprite = (map) => {
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map, transparent: true, opacity: 0, depthTest: false, depthWrite: false }));
    s.renderOrder = 8;
    s.visible = false;
    fxGroup.add(s);
    return s;
  };
  const zzz = [0, 1, 2].map(() => sprite(zTex));
  const dreams = [0, 1].map(() => sprite(dTex));
  scene.add(fxGroup);
  return { zTex, dTex, fxGroup, zzz, dreams };
}

/**
 * Where the capybara stands in the view, as its behaviour asks it.
 * @param {CapybaraModel} model @param {THREE.PerspectiveCamera} camera @param {{clientWidth: number, clientHeight: number}} canvas
 * @returns {import('./behaviour.js').CapybaraPoints}
 */
export function capybaraPoints(model, camera, canvas) {
  const v3 = new THREE.Vector3();
  /** @param {THREE.Vector3} world @returns {{x: number, y: number}} */
  const toCanvas = (world) => {
    const p = v3.copy(world).project(camera);
    const w = Math.max(1, canvas.clientWidth || 0), h = Math.max(1, canvas.clientHeight || 0);
    return { x: (p.x + 1) / 2 * w, y: (1 - p.y) / 2 * h };
  };
  /** A key's world point at height y in upper-body coordinates, clamped to what the paw reaches. @param {number} side @param {number} x @param {number} z @param {number} y */
  const keyInUpper = (side, x, z, y) => {
    model.upper.updateWorldMatrix(true, false);
    const p = model.upper.worldToLocal(new THREE.Vector3(x, y, z));
    const ax = clamp(Math.abs(p.x), 0.28, 0.76);
    return { x: side * ax, y: clamp(p.y, 0.46, 0.96), z: clamp(p.z, 0.38, 0.58) };
  };
  const headWorld = new THREE.Vector3();
  const tmp = new THREE.Vector3();
  const camInHead = new THREE.Vector3();
  return {
    toCanvas,
    keyInUpper,
    headNdc: () => model.head.getWorldPosition(headWorld).clone().project(camera),
    // Where each covering paw aims: in front of its eye, towards the camera (waist coordinates).
    coverTips() {
      model.head.updateWorldMatrix(true, false);
      const coverTips = /** @type {{L: XYZ, R: XYZ}} */ ({});
      for (const key of /** @type {const} */ (['L', 'R'])) {
        const side = key === 'L' ? -1 : 1;
        const eye = tmp.set(side * EYE_CENTRE.x, EYE_CENTRE.y, EYE_CENTRE.z);
        const d = model.head.worldToLocal(camInHead.copy(camera.position)).sub(eye).normalize();
        const tipHead = computeCapybaraCoverTip(side, d);
        const w = model.waist.worldToLocal(model.head.localToWorld(tipHead)).add(model.waist.position);
        coverTips[key] = { x: w.x, y: w.y, z: w.z };
      }
      return coverTips;
    },
  };
}

/**
 * The capybara's rendering around its model, desk and sprites.
 * @param {{model: CapybaraModel, canvas: HTMLCanvasElement, scene: THREE.Scene, camera: THREE.PerspectiveCamera,
 *   keys: import('../kit/family.js').KeyCap[], board: ReturnType<typeof import('./keyboard.js').buildCapybaraKeyboard>,
 *   mouse: ReturnType<typeof import('./model.js').buildCapybaraMouse>, mouseAt: THREE.Vector3,
 *   sprites: ReturnType<typeof buildSleepSprites>, behaviour: CapybaraBehaviour, toCanvas: (world: THREE.Vector3) => {x: number, y: number},
 *   B: {disposed: boolean}}} o
 */
export function createCapybaraRig({ model, canvas, scene, camera, keys, board, mouse, mouseAt, sprites, behaviour, toCanvas, B }) {
  const { S } = behaviour;
  const { fxGroup, zzz, dreams } = sprites;
  /** How far the keyboard stands on end (the knight lounge), as last posed. */
  let stand = 0;
  const headWorld = new THREE.Vector3();
  const tmp = new THREE.Vector3();

  // ---- hit testing ----
  const ray = new THREE.Raycaster();
  const bodyParts = model.hitParts.body;
  /** @param {THREE.Object3D} o */
  const shownNow = (o) => { for (let p = /** @type {THREE.Object3D | null} */ (o); p; p = p.parent) if (!p.visible) return false; return true; };
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (B.disposed || !model.root.visible) return null;
    const w = Math.max(1, canvas.clientWidth || 0), h = Math.max(1, canvas.clientHeight || 0);
    scene.updateMatrixWorld(true);
    ray.setFromCamera(new THREE.Vector2(x / w * 2 - 1, 1 - y / h * 2), camera);
    const headParts = model.hitParts.head.filter(shownNow);
    if (ray.intersectObjects(headParts, false).length) {
      const c = toCanvas(model.head.getWorldPosition(new THREE.Vector3()));
      return { part: 'head', side: x < c.x ? -1 : 1 };
    }
    if (ray.intersectObjects(bodyParts, false).length) return { part: 'body', side: 0 };
    if (board.group.visible && ray.intersectObjects([board.group, mouse.group], true).length) return { part: 'desk', side: 0 };
    return null;
  }

  // ---- the hit region while lounging ----
  const stageCam = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  /** @param {THREE.Vector3} world */
  const toStage = (world) => {
    const p = world.clone().project(stageCam);
    return { x: (p.x + 1) * 280, y: (1 - p.y) * 260 };
  };
  function loungeHit() {
    stageCam.position.copy(camera.position);
    stageCam.quaternion.copy(camera.quaternion);
    stageCam.updateMatrixWorld(true);
    model.root.updateMatrixWorld(true);
    const pts = [
      model.head.localToWorld(new THREE.Vector3()), model.head.localToWorld(new THREE.Vector3(-0.68, 0.25, 0)),
      model.head.localToWorld(new THREE.Vector3(0.68, 0.48, 0)), model.torso.localToWorld(new THREE.Vector3()),
      model.torso.localToWorld(new THREE.Vector3(-0.52, -0.58, 0)), model.torso.localToWorld(new THREE.Vector3(0.52, -0.58, 0)),
    ].map(toStage);
    const x0 = Math.min(...pts.map((p) => p.x)), x1 = Math.max(...pts.map((p) => p.x));
    const y0 = Math.min(...pts.map((p) => p.y)), y1 = Math.max(...pts.map((p) => p.y));
    const ell = [clamp((x0 + x1) / 2, 40, 520), clamp((y0 + y1) / 2, 40, 480),
      clamp((x1 - x0) / 2 + 48, 95, 250), clamp((y1 - y0) / 2 + 44, 95, 230)].map((n) => Math.round(n));
    /** @type {number[][]} */
    const rects = [[...DEFAULT_HIT.rects[0]]];
    if (stand > 0.25) {
      board.stance.updateMatrixWorld(true);
      const c = [];
      for (let i = 0; i < 8; i++) {
        const b = board.box;
        c.push(toStage(board.stance.localToWorld(new THREE.Vector3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z))));
      }
      rects.push([Math.max(0, Math.min(...c.map((p) => p.x)) - 10), Math.max(0, Math.min(...c.map((p) => p.y)) - 10),
        Math.min(560, Math.max(...c.map((p) => p.x)) + 10), Math.min(520, Math.max(...c.map((p) => p.y)) + 10)].map((n) => Math.round(n)));
    }
    return { ellipses: [ell], rects };
  }


  /**
   * Poses the model, the keyboard and the mouse for one frame and the sprites over them.
   * @param {CapybaraStep} m @param {number} t
   */
  function pose(m, t) {
    const { dt, pose, coverTips, sl, prevDirX, prevDirY } = m;
    const A = S.amt;
    // Keys.
    for (const k of keys) {
      if (k.lit === k.prevLit) continue;
      k.prevLit = k.lit;
      board.writeCap(k, k.lit);
      board.caps.instanceMatrix.needsUpdate = true;
      if (board.caps.instanceColor) board.caps.instanceColor.needsUpdate = true;
    }

    // Keyboard stance and the landing jolt.
    const e = pose.keyboardStand;
    stand = e;
    if (e > 0.001) {
      board.stance.rotation.set(0, 0.72 * e, 1.32 * e);
      board.stance.scale.setScalar(1 - 0.10 * e);
      board.stance.updateMatrix();
      let minY = Infinity;
      for (let i = 0; i < 8; i++) {
        const b = board.box;
        tmp.set(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z).applyQuaternion(board.stance.quaternion).multiplyScalar(1 - 0.10 * e);
        minY = Math.min(minY, tmp.y);
      }
      board.stance.position.set(board.centre.x + (1.06 - board.centre.x) * e, (0.02 - minY) * e + 0.14 * Math.sin(Math.PI * e),
        board.centre.z + (0.08 - board.centre.z) * e);
    } else {
      board.stance.rotation.set(0, 0, 0);
      board.stance.scale.setScalar(1);
      const since = t - S.lastLandAt;
      board.stance.position.set(board.centre.x, since >= 0 ? -0.024 * Math.exp(-since / 55) : 0, board.centre.z);
    }
    mouse.group.position.set(mouseAt.x + S.pad.x, S.pad.y, mouseAt.z + S.pad.z);
    mouse.group.rotation.y = S.pad.yaw;
    mouse.material.uniforms.uClick.value = S.click;
    const spin = (3.2 * Math.hypot(S.dirX - prevDirX, S.dirY - prevDirY) + 4.5 * dt * S.click) * A.mouse;
    if (spin > 0) mouse.wheelSpin.rotation.x += spin;

    applyPose(pose, A, coverTips);

    // Sleep effects and sparkles.
    const fx = pose.fx;
    model.snore.visible = fx.snore > 0.02;
    const pulse = 0.54 + 0.46 * Math.sin(pose.phase - 0.55);
    model.snore.scale.set(1.08, 0.96, 1.08).multiplyScalar((0.40 + 0.66 * pulse) * fx.snore);
    model.materials.snore.uniforms.uOpacity.value = Math.min(0.94, fx.snore * (0.72 + 0.24 * pulse));
    model.head.updateWorldMatrix(true, false);
    model.head.getWorldPosition(headWorld);
    const kl = pose.lounge.shown.knightLean;
    const anchor = new THREE.Vector3(headWorld.x + 0.46 + (-0.58) * kl, headWorld.y + 0.42 + 0.22 * kl, headWorld.z + 0.30);
    anchor.set(clamp(anchor.x, -1.50, 1.48), clamp(anchor.y, 0.75, 2.34), clamp(anchor.z, -0.20, 0.90));
    const drift = 0.62 + (-0.16 - 0.62) * kl;
    fxGroup.visible = fx.zzz > 0.02;
    zzz.forEach((z, i) => {
      const p = ((t * 0.00038 + i / 3) % 1 + 1) % 1;
      const mat = /** @type {THREE.SpriteMaterial} */ (z.material);
      mat.opacity = smooth(0, 0.18, p) * (1 - smooth(0.68, 1, p)) * fx.zzz;
      z.visible = mat.opacity >= 0.01;
      z.scale.setScalar((0.19 + 0.23 * Math.min(1, p / 0.58)) * (1 - 0.16 * smooth(0.75, 1, p)));
      z.position.set(anchor.x + 0.10 + p * drift + 0.08 * Math.sin(2 * Math.PI * p + 1.7 * i), anchor.y + 0.78 * p, anchor.z + 0.14 * p);
      mat.rotation = 0.16 * Math.sin(2 * Math.PI * p + 1.4 * i) - 0.06;
    });
    dreams.forEach((d, i) => {
      const p = ((t * 0.00046 + 0.5 * i + 0.22) % 1 + 1) % 1;
      const mat = /** @type {THREE.SpriteMaterial} */ (d.material);
      mat.opacity = smooth(0, 0.16, p) * (1 - smooth(0.66, 1, p)) * fx.zzz * 0.88;
      d.visible = mat.opacity >= 0.01;
      d.scale.setScalar(0.12 + 0.13 * p);
      d.position.set(anchor.x + (i === 0 ? 0.02 : 0.24) + 0.72 * p * drift + 0.06 * Math.cos(2 * Math.PI * p + i), anchor.y - 0.08 + 0.72 * p, anchor.z + 0.12 + 0.12 * p);
    });
    const sparkOn = A.pet > 0.01 && sl < 0.95;
    model.sparkle.visible = model.leaf.visible = sparkOn;
    if (sparkOn) {
      const p1 = 0.72 + 0.28 * Math.sin(t / 290), p2 = 0.72 + 0.28 * Math.cos(t / 330);
      model.sparkle.scale.setScalar(p1 * 0.85);
      model.leaf.scale.setScalar(p2 * 0.78);
      model.materials.sparkle.uniforms.uOpacity.value = A.pet * (0.55 + 0.42 * p1) * (1 - sl);
      model.materials.leaf.uniforms.uOpacity.value = A.pet * (0.45 + 0.42 * p2) * (1 - sl);
    }
  }

  /**
   * Writes a composed pose into the model. @param {ReturnType<typeof import('./pose.js').composeCapybaraPose>} pose
   * @param {CapybaraAmounts} A @param {{L: XYZ, R: XYZ} | null} coverTips the covering paws' aims
   */
  function applyPose(pose, A, coverTips) {
    const r = pose.root;
    model.root.position.set(r.x, r.y, r.z);
    model.root.rotation.set(0, r.yaw, r.roll);
    model.upper.scale.set(pose.upperScale.x, pose.upperScale.y, pose.upperScale.z);
    model.upper.rotation.order = 'YXZ';
    model.upper.rotation.set(pose.lean.pitch, pose.lean.yaw, pose.lean.roll);
    model.torso.rotation.order = 'YXZ';
    model.torso.rotation.set(pose.pelvis.pitch, pose.pelvis.yaw, pose.pelvis.roll);
    const q = pose.waistQuat;
    model.waist.quaternion.set(q.x, q.y, q.z, q.w);
    const bu = model.materials.body.uniforms;
    bu.uWaistRot.value.set(q.x, q.y, q.z, q.w);
    bu.uTyping.value = A.typing;
    bu.uCrease.value.set(pose.crease.L, pose.crease.R);
    model.cover.value = pose.cover;
    model.legs.forEach((leg, i) => {
      const l = pose.legs[i];
      leg.group.position.set(l.pos.x, l.pos.y, l.pos.z);
      leg.group.scale.set(l.scale.x, l.scale.y, l.scale.z);
      leg.group.rotation.set(l.pitch, l.yaw, l.roll);
      leg.material.uniforms.uKneeBend.value = l.knee;
      leg.material.uniforms.uKneeRoll.value = l.kneeRoll;
    });
    syncCapybaraLegMatrices(model);
    model.head.position.set(model.headRest.x, model.headRest.y + pose.head.offY, model.headRest.z + pose.head.offZ);
    model.head.rotation.set(pose.head.nod - TORSO_TILT_X, pose.head.turn, pose.head.tilt);
    model.ears.forEach((ear, i) => { ear.pivot.rotation.z = pose.ears[i].x; });
    model.tangerinePivot.position.y = HEAD_CROWN_Y + 0.050 + pose.tangerine.y.x;
    model.tangerinePivot.rotation.set(pose.tangerine.pitch.x, 0, pose.tangerine.roll.x);
    const f = pose.faceOut;
    const hu = model.materials.head.uniforms;
    hu.uLaugh.value = f.laugh; hu.uCheeky.value = f.cheeky; hu.uShock.value = f.shock; hu.uShield.value = f.shield;
    for (const eye of model.eyes) {
      const u = eye.material.uniforms;
      u.uLook.value.set(f.gazeX, f.gazeY);
      u.uLid.value = f.lid; u.uHappy.value = f.happy; u.uZen.value = f.zen; u.uShock.value = f.shock;
    }
    model.root.updateMatrixWorld(true);
    for (const key of /** @type {const} */ (['L', 'R'])) {
      const side = key === 'L' ? -1 : 1;
      const a = pose.arms[key];
      const aim = coverTips?.[key];
      const curve = a.cover > 0.001 && aim ? computeCapybaraCoverCurve(side, aim) : null;
      poseCapybaraArm(model, key, {
        side, tip: a.target, inUpper: true, thickness: a.thickness, stretchLimit: a.stretchLimit, cheer: A.cheer, typing: A.typing,
        cover: a.cover, mouse: a.mouse, bend: a.bend, shoulderOffset: a.shoulderOffset, wristPitch: a.wrist, curve,
      });
    }
  }

  return { hitTest, loungeHit, pose };
}
