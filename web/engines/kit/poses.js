// @ts-check
// Poses several engines share: leaning out from a screen edge (edge peek) and the plush arms.
import * as THREE from 'three';
import { between, clamp, damp, smooth, spring } from './family.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('./family.js').RandomSource} RandomSource */

// ---- edge peek -----------------------------------------------------------------------------

/**
 * @typedef {{camera: THREE.PerspectiveCamera, petZ: number, petScale: number, basePoke: number, liftY: number,
 *   leanZ: number, turnY: number, headTurn: number, upperGripY: number, lowerGripY: number,
 *   gripInsetUpper: number, gripInsetLower: number, gripFwdZ: number, lowerFwdZ: number, waveOutX: number,
 *   waveY: number, waveZ: number, maxReach: number, shortArmGrip?: boolean, followLean?: number,
 *   random?: RandomSource}} EdgePeekOptions
 */

const PEEK_ACTS = Object.freeze([['spy_lean', 2300], ['edge_wave', 2300], ['shy_duck', 2400], ['edge_tap', 1900]]);

/**
 * The edge peek as a desk pet sets it up: the controller for its numbers, and where its head is
 * on screen (normalised device coordinates), which the peek and the pointer following read.
 * @param {THREE.Object3D} head @param {EdgePeekOptions} o
 */
export function setUpEdgePeek(head, o) {
  const peek = createEdgePeekController(o);
  const headWorld = new THREE.Vector3();
  return { peek, headNdc: () => head.getWorldPosition(headWorld).clone().project(o.camera) };
}

/** The pose of a pet clinging to the screen edge while its window is docked there. @param {EdgePeekOptions} o */
export function createEdgePeekController(o) {
  const random = o.random ?? Math.random;
  const amt = spring(0);
  const act = { kind: /** @type {string | null} */ (null), start: 0, length: 0, next: -1, last: '' };
  let lastSide = 1;
  const ndc = new THREE.Vector3();
  const dir = new THREE.Vector3();
  /** The x of the screen edge on the plane z = depth. @param {number} sideSign @param {number} depth */
  const wallXAtZ = (sideSign, depth) => {
    o.camera.updateMatrixWorld();
    ndc.set(sideSign, 0, 0.5).unproject(o.camera);
    dir.copy(ndc).sub(o.camera.position).normalize();
    const t = Math.abs(dir.z) > 1e-6 ? (depth - o.camera.position.z) / dir.z : 0;
    return o.camera.position.x + dir.x * t;
  };
  return {
    wallXAtZ,
    /**
     * @param {Partial<PetFrameState>} s @param {number} dt @param {number} now ms @param {{asleep?: boolean}} [extra]
     */
    update(s, dt, now, extra = {}) {
      const side = s.peekSide === 'left' ? -1 : s.peekSide === 'right' ? 1 : 0;
      if (side) lastSide = side;
      damp(amt, side ? 1 : 0, side ? 10.5 : 12.0, dt);
      const a = clamp(amt.x, 0, 1);
      const calm = a > 0.72 && !extra.asleep && !s.grabbed && !s.shield && !s.peekHover && !s.rhythmActive &&
        !(s.rhythmBeat && s.rhythmBeat > 0.02) && !s.ai?.waiting;
      if (!calm) { act.kind = null; act.next = -1; } else {
        if (act.next < 0) act.next = now + between(random, 3600, 6200);
        if (act.kind && now - act.start >= act.length) { act.kind = null; act.next = now + between(random, 5000, 9000); }
        if (!act.kind && now >= act.next) {
          const choices = PEEK_ACTS.filter(([k]) => k !== act.last);
          const [kind, length] = choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))];
          Object.assign(act, { kind, length, start: now, last: kind });
        }
      }
      const u = act.kind ? clamp((now - act.start) / act.length, 0, 1) : 0;
      const env = act.kind ? Math.sin(Math.PI * u) : 0;
      const sideSign = lastSide;
      const wave = clamp(Math.max(s.peekHover ? 1 : 0, act.kind === 'edge_wave' ? env : 0), 0, 1);
      const duck = act.kind === 'shy_duck' ? env : 0;
      const lean = act.kind === 'spy_lean' ? env : 0;
      const tapBeat = act.kind === 'edge_tap' ? Math.max(0, Math.sin(u * Math.PI * 6)) * env : 0;
      const wallX = wallXAtZ(sideSign, o.petZ);
      const rootX = wallX - sideSign * (o.basePoke + 0.12 * lean) * o.petScale;
      const rec = {
        amt: a, sideSign, outDir: -sideSign, waveAmt: wave, tapBeat, duckAmt: duck,
        happyBoost: clamp(wave * (s.peekHover ? 1 : 0.6), 0, 1),
        rootX, rootY: o.liftY * o.petScale - 0.1 * duck, rootRotY: -sideSign * o.turnY, rootRotZ: sideSign * o.leanZ * (1 - 0.5 * duck),
        headTurn: -sideSign * o.headTurn * (1 + 0.3 * lean), headTilt: sideSign * 0.12 * (1 + lean), headNod: 0.12 * duck - 0.05 * lean,
        gazeX: -sideSign * 0.18 * (1 + lean), gazeY: -0.04 * duck, legSwing: Math.sin(now * 0.004) * (0.6 + 0.4 * tapBeat),
        /**
         * A grip point on the screen edge (wall-side paw) or a lower grip that waves (the other).
         * @param {'L' | 'R'} paw @param {THREE.Object3D} pet @param {THREE.Vector3} shoulder @param {THREE.Vector3} out @param {number} [reach]
         */
        getPawTarget(paw, pet, shoulder, out, reach = o.maxReach) {
          const wallSide = (paw === 'L' ? -1 : 1) === sideSign;
          const wx = wallXAtZ(sideSign, o.petZ);
          if (wallSide) out.set(wx - sideSign * o.gripInsetUpper, o.upperGripY * o.petScale, o.petZ + o.gripFwdZ);
          else {
            out.set(wx - sideSign * o.gripInsetLower, o.lowerGripY * o.petScale, o.petZ + o.lowerFwdZ);
            const wv = new THREE.Vector3(wx - sideSign * o.waveOutX + Math.cos(now * 0.012) * 0.05, o.waveY + Math.sin(now * 0.012) * 0.05, o.waveZ);
            out.lerp(wv, wave);
          }
          pet.updateWorldMatrix(true, false);
          pet.worldToLocal(out);
          if (wallSide && o.shortArmGrip) {
            out.x = shoulder.x + Math.sign(out.x - shoulder.x) * Math.min(Math.abs(out.x - shoulder.x), 0.2);
            out.y = Math.min(out.y, shoulder.y - 0.25);
          }
          const d = out.distanceTo(shoulder);
          if (d > reach) out.sub(shoulder).multiplyScalar(reach / d).add(shoulder);
          return out;
        },
      };
      return rec;
    },
  };
}

// ---- plush arms ----------------------------------------------------------------------------

/**
 * Fill and outline pairs of a plush arm that switch to the covering look while a paw covers
 * the face. @param {THREE.MeshBasicMaterial} outline @param {THREE.Material} fill
 * @param {(parent: THREE.Object3D, geo: THREE.BufferGeometry, hits: THREE.Object3D[]) => {fill: THREE.Mesh, outline: THREE.Mesh}} stencilPartBuilder
 */
export function createPlushArmOutline(outline, fill, stencilPartBuilder) {
  /** @type {{fill: THREE.Mesh, outline: THREE.Mesh, order: [number, number]}[]} */
  const parts = [];
  const own = { fillRef: fill.stencilRef, outRef: outline.stencilRef };
  return {
    /** @param {THREE.Object3D} parent @param {THREE.BufferGeometry} geo @param {THREE.Object3D[]} hits */
    addPart(parent, geo, hits) {
      const p = stencilPartBuilder(parent, geo, hits);
      parts.push({ ...p, order: [p.fill.renderOrder, p.outline.renderOrder] });
      return p;
    },
    /** @param {number} cover 0..1 */
    update(cover) {
      const w = smooth(0.03, 0.35, cover);
      fill.stencilRef = w > 0 ? 5 : own.fillRef;
      outline.stencilRef = w > 0 ? 5 : own.fillRef;
      for (const p of parts) {
        p.fill.renderOrder = w > 0 ? 10 : p.order[0];
        p.outline.renderOrder = w > 0 ? 11 : p.order[1];
        p.outline.scale.setScalar(1 + 0.06 * w);
        p.outline.position.z = 0.02 * w;
      }
      return w;
    },
  };
}

/**
 * Poses a plush arm: the forearm points at the target; while covering, an upper arm shows and
 * the paw bends towards the eye.
 * @param {{camera: THREE.Camera, upper: THREE.Object3D, eye: THREE.Object3D, shoulder: THREE.Vector3, elbow: THREE.Vector3,
 *   upperArm: THREE.Object3D, forearm: THREE.Object3D, armLength: number}} o
 */
export function createPlushArmPose(o) {
  const to = new THREE.Vector3();
  const eyeW = new THREE.Vector3();
  const camL = new THREE.Vector3();
  const root = new THREE.Vector3();
  const yAxis = new THREE.Vector3(0, 1, 0);
  /** @param {THREE.Vector3} target @param {number} maxStretch @param {number} cover */
  return (target, maxStretch, cover) => {
    root.copy(o.shoulder);
    if (cover > 0.001) root.lerp(o.elbow, cover);
    to.copy(target).sub(root);
    if (cover > 0.001) {
      o.eye.getWorldPosition(eyeW);
      o.camera.getWorldPosition(camL);
      camL.sub(eyeW).normalize().multiplyScalar(0.23).add(eyeW);
      o.upper.worldToLocal(camL);
      const d = camL.sub(root).normalize();
      d.x = clamp(d.x, -0.45, 0.45); d.y = clamp(d.y, -0.45, 0.7); d.z = Math.max(d.z, 0.75);
      d.normalize();
      to.lerp(d.multiplyScalar(to.length()), cover);
      to.z += 0.45 * Math.sin(Math.PI * cover);
    }
    const len = clamp(to.length(), 0.88 * o.armLength, maxStretch * o.armLength);
    const over = Math.max(0, to.length() / o.armLength - maxStretch);
    o.forearm.position.copy(root);
    o.forearm.quaternion.setFromUnitVectors(yAxis, to.clone().normalize());
    o.forearm.scale.set(1 + (cover > 0.001 ? 0 : 0.22 * over), len / o.armLength, 1 + (cover > 0.001 ? 0 : 0.22 * over));
    o.upperArm.visible = cover > 0.001;
    if (o.upperArm.visible) {
      const sh = o.shoulder.clone().add(new THREE.Vector3(0, -0.20 * cover, 0.22 * cover));
      const seg = root.clone().sub(sh);
      o.upperArm.position.copy(sh);
      o.upperArm.quaternion.setFromUnitVectors(yAxis, seg.clone().normalize());
      o.upperArm.scale.set(1, Math.max(0.001, seg.length() / o.armLength), 1);
    }
    return len;
  };
}
