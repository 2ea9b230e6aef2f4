// @ts-check
// The didi's rendering: the figure posed from what the behaviour's frame step answers (root,
// body, head, ears, eyes, mouth, paws and legs, tail, the desk props, sprites), hit testing and the
// hit region.
import * as THREE from 'three';
import { clamp, damp, smooth } from '../kit/family.js';
import { canvasRay, deskHit, firstPartHit, stageProjector } from '../kit/engine-shell.js';
import { DIDI_Z, HOVER_PAW, REST_PAW, SHOULDERS } from './model.js';
import { DIDI_GEO } from './loft.js';
import { JUMP_MS } from './episodes.js';
import { FALL, RISE, STRIKE } from './behaviour.js';
import { didiHeadGoal, ease, mix3 } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('../../shared/types.js').PetHitRegion} PetHitRegion */
/** @typedef {ReturnType<typeof import('./behaviour.js').createDidiBehaviour>} DidiBehaviour */
/** @typedef {ReturnType<DidiBehaviour['step']>} DidiMoods */

/** The key caps' top face above the desk. */
export const KEY_TOP = 0.11;

/**
 * What the posing steps reach: the figure, the behaviour's state, paws and mouth, the view, the
 * desk props, the sprites and theme, the random source and two scratch vectors.
 * @typedef {{didi: ReturnType<typeof import('./model.js').buildDidi>, B: DidiBehaviour['B'], paws: DidiBehaviour['paws'],
 *   mouth: DidiBehaviour['mouth'], camera: THREE.PerspectiveCamera, canvas: HTMLCanvasElement,
 *   board: ReturnType<typeof import('../kit/desk.js').buildDesk>['board'], mouse: ReturnType<typeof import('../kit/desk.js').buildDesk>['mouse'],
 *   mouseAt: ReturnType<typeof import('../kit/desk.js').buildDesk>['mouseAt'],
 *   vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>,
 *   theme: ReturnType<typeof import('../kit/looks.js').createThemeController>, random: () => number,
 *   keyTarget: (x: number, z: number) => THREE.Vector3, headWorld: THREE.Vector3, camLocal: THREE.Vector3}} DidiRigParts
 */

/**
 * The root (hops, the spin, the peek), the body (breathing, lean, the loft) and the head's place on it.
 * @param {DidiRigParts} rig @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
 */
function poseRootAndBody(rig, s, m, now, dt) {
  const { didi, B, paws } = rig;
  const { shown, mousing, sleep, striking, sa, asleep, sleepE, shielding, huff, pk, p, pose, kE, stand, lieW, stretchW } = m;
  // Root.
  const su = (now - B.spinAt) / JUMP_MS;
  const spin = su >= 0 && su < 1 ? 2 * Math.PI * B.spinDir * smooth(0.08, 0.9, su) : 0;
  const hop = s.hop ?? 0;
  const rootY = (0.28 * hop * (1 - stand) + pose.jumpH + 0.08 * huff) * (1 - 0.5 * p) + pk.rootY * p +
    B.grab * (0.06 + 0.025 * Math.sin(now / 120));
  didi.root.position.set((pose.x + B.seatShift) * (1 - p) + pk.rootX * p, rootY, DIDI_Z);
  didi.root.rotation.set(0, (pose.yaw + spin) * (1 - p) + pk.rootRotY * p, pk.rootRotZ * p);

  // Body: breathing, lean and the loft.
  B.breath += dt * (asleep ? 0.9 : 1.7);
  const breath = Math.sin(B.breath);
  const anyHeld = paws.L.held.length + paws.R.held.length > 0;
  const hovering = shown && (anyHeld || now - B.lastKeyAt < 1000) && sa < 0.35;
  const leanGoal = asleep ? 0 : striking && sa > 0.2 ? -0.08 * sa : mousing && !shielding ? 0.2 : hovering ? 0.2 : 0;
  B.lean = ease(B.lean, leanGoal, 7, dt);
  B.mouseLean = ease(B.mouseLean, mousing ? 1 : 0, 6, dt);
  B.side = ease(B.side, clamp(0.04 * (s.sway ?? 0), -0.2, 0.2) - 0.24 * B.mouseLean * 0.3, 9, dt);
  didi.body.rotation.set(B.lean * (1 - stand) * 0.5, 0, -B.side * (1 - stand));
  didi.body.scale.set(1 + (0.012 * breath + 0.03 * pose.squash + 0.035 * sa + 0.03 * huff) * (1 - stand),
    1 + (0.012 * breath - 0.04 * sleepE - 0.06 * pose.squash + 0.03 * pose.tuck - 0.02 * huff) * (1 - stand),
    1 + (0.02 * breath + 0.025 * sa) * (1 - stand));
  didi.poseBody({ k: kE, lie: lieW, stretch: stretchW, bob: pose.bob });
  const loft = /** @type {NonNullable<typeof didi.loft>} */ (didi.loft);
  const lift = loft.lift + pose.bob;

  // Head position: sitting place blended to the standing family's head by the stand weight.
  const famHead = mix3(mix3(didi.postures.stand.head, didi.postures.lie.head, pose.lie), didi.postures.stretch.head, pose.stretch);
  const hp = mix3(DIDI_GEO.head, famHead, stand);
  didi.head.position.set(hp[0], hp[1] + lift + 0.018 * breath - 0.14 * sleep * (1 - stand) - 0.06 * pose.gaitAmp * stand,
    hp[2] - 0.5 * B.lean * 0.3 + 0.08 * pose.gaitAmp * stand);
  return { spin, breath, hovering, lift, loft };
}

/**
 * Where the head looks: the pointer when it follows, the keys, the overlays; eased and applied.
 * @param {DidiRigParts} rig @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
 */
function aimHead(rig, s, m, now, dt) {
  const { didi, B, camera, canvas, headWorld } = rig;
  const { shown, peekDir, beat, rhythm, rSide, mousing, petted, grabbed, awake, sa, grumpy, dir, sleepE, shielding, huff, pk, p,
    celebrating, aiWaiting, pose, stand, lieW, walking } = m;
  // Following the pointer.
  didi.head.getWorldPosition(headWorld);
  const headNdc = headWorld.clone().project(camera);
  const cw = canvas.clientWidth, ch = canvas.clientHeight;
  const lookKeys = shown && now - B.lastKeyAt < 1000 && awake && sa < 0.35 && !aiWaiting && !celebrating && !shielding;
  const following = Boolean(s.pointer) && awake && !lookKeys && cw > 2 && ch > 2;
  const pdx = following && s.pointer ? s.pointer.x / cw * 2 - 1 - headNdc.x : 0;
  const pdy = following && s.pointer ? headNdc.y - (1 - s.pointer.y / ch * 2) : 0;
  const jumping = pose.jumpH > 0 || pose.squash > 0;
  const lastSide = B.lastKeySide === 'L' ? -1 : 1;
  const petSide = (s.petSide ?? 0) < 0 ? -1 : 1;

  // Head goals.
  const tf = (now - B.tailAt) / 780;
  const flick = tf >= 0 && tf < 1 ? Math.sin(Math.PI * tf) : 0;
  const step = pose.stepKind;
  let { turn, nod, tilt } = didiHeadGoal({ jumping, shielding, petted, petSide, lookKeys, lastSide, aiWaiting, p, shown, pk,
    following, pdx, pdy, rhythm, awake, sa, peekDir, beat, rSide, pose, lieW, grabbed, mousing, stand, walking, sleepE, flick,
    grumpy, dir, huff, now, B });
  const quick = shielding || B.shield > 0.08;
  damp(B.turn, turn, quick ? 14 : 6.8, dt);
  damp(B.nod, nod, quick ? 14 : 6.0, dt);
  damp(B.tilt, tilt, quick ? 11 : 5.2, dt);
  didi.head.rotation.set(B.nod.x, B.turn.x, B.tilt.x);
  return { following, pdx, pdy, lookKeys, jumping, lastSide, flick, step };
}

/** The ears: relaxed, perked, bounced and twitching. @param {DidiRigParts} rig @param {DidiMoods} m @param {number} now */
function poseEars(rig, m, now) {
  const { didi, B } = rig;
  const { peekDir, beat, rhythm, rSide, sleep, awake, sa, grumpy, huff, pk, p, celebrating, aiWaiting } = m;
  const t = now;
  // Ears.
  const perk = (rhythm && awake ? 0.06 + 0.14 * beat : 0) + (peekDir && awake ? 0.05 : 0) + p * (0.06 * pk.waveAmt + 0.05 * pk.tapBeat);
  const relax = 0.15 * sleep + 0.2 * B.pet - 0.12 * B.grab + 0.28 * grumpy + 0.16 * sa + 0.16 * B.shield -
    (aiWaiting || celebrating ? 0.1 : 0) - perk;
  const twitch = huff * 0.08 * Math.sin(t / 45);
  const rTilt = rhythm ? rSide * beat * 0.08 : 0;
  didi.ears.forEach((ear, i) => {
    const u = (now - B.earBounce[i]) / 520;
    const bounce = u >= 0 && u < 1 ? 0.36 * Math.sin(2.5 * Math.PI * u) * (1 - u) : 0;
    ear.rotation.z = (i === 0 ? 1 : -1) * (relax + bounce + twitch) + rTilt;
  });
}

/**
 * The eyes (blinks, lids, gaze) and the mouth.
 * @param {DidiRigParts} rig @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
 * @param {ReturnType<typeof aimHead>} aim
 */
function poseFace(rig, s, m, now, dt, { following, pdx, pdy, lookKeys, jumping, lastSide, flick, step }) {
  const { didi, B, mouth, random } = rig;
  const { shown, peekDir, beat, rhythm, mousing, petted, grabbed, sleep, sa, grumpy, dir, asleep, drowsy, shielding, huff, pk, p,
    celebrating, aiWaiting, pose, stand, lieW, walking } = m;
  // Eyes.
  if (!s.noBlink && now >= B.blinkAt) {
    if (!grabbed) B.blinkUntil = now + 130;
    B.blinkAt = now + 2600 + 3000 * random();
  }
  const busy = petted || grabbed || walking > 0.05 || B.wave > 0.1 || sa > 0.1 || celebrating ||
    step === 'walk' || step === 'chase' || step === 'lick' || step === 'stretch';
  const mo = mouth.update(now, { asleep, drowsy, idleMs: now - Math.max(B.lastKeyAt, s.lastMouse ?? -1e9), busy });
  const nonAiWave = !B.waveAi && B.wave > 0.35;
  const lidGoal = Math.max(sleep, s.close ?? 0, 0.6 * (s.squint ?? 0), B.shield, now < B.blinkUntil ? 1 : 0,
    petted || jumping ? 1 : 0, celebrating ? 0.92 : 0, nonAiWave ? 0.85 * B.wave : 0, 0.7 * flick,
    /** @type {any} */ (mo).squint ?? 0, Math.max(0.42 * lieW * stand, 0.45 * pose.lick));
  B.lid = ease(B.lid, lidGoal, lidGoal > B.lid ? 34 : 16, dt);
  const happy = (B.pet > 0.5 || jumping || celebrating || nonAiWave || flick > 0.45) && !(grumpy > 0.45 && !petted) &&
    !shielding && B.shield < 0.25;
  const squeeze = mo.squeeze > 0 || B.shield > 0.45;
  const closed = B.lid > 0.72 || (happy && B.lid > 0.5) || (squeeze && B.lid > 0.35);
  let gx = 0, gy = 0;
  if (sa > 0.4 && !petted) gx = -0.75 * dir;
  else if (lookKeys) { gx = 0.5 * lastSide; gy = 1; }
  else if (p > 0.02 && !shown) {
    gx = clamp(2.2 * pk.gazeX + (following ? clamp(0.45 * pdx, -0.2, 0.2) : 0), -0.65, 0.65);
    gy = clamp(2.2 * pk.gazeY + (following ? clamp(0.45 * pdy, -0.2, 0.2) : 0), -0.45, 0.45);
  } else if (peekDir && rhythm) { gx = 0.62 * peekDir; gy = -0.06 + 0.12 * beat; }
  else if (following) { gx = clamp(2.4 * pdx, -1, 1); gy = clamp(2.4 * pdy, -1, 1); }
  else if (peekDir) { gx = 0.45 * peekDir; gy = -0.04; }
  else if (mousing) { gx = -0.8; gy = 1; }
  B.gazeX = ease(B.gazeX, gx, 9, dt);
  B.gazeY = ease(B.gazeY, gy, 9, dt);
  for (const eye of didi.eyes) {
    const u = /** @type {any} */ (eye.material).uniforms;
    u.uClosed.value = closed ? (happy ? 1 : squeeze ? 3 : 2) : 0;
    u.uLid.value = 0.6 * smooth(0, 0.72, B.lid);
    u.uAnger.value = grumpy * (1 - B.pet);
    u.uLook.value.set(clamp(B.gazeX, -1, 1), clamp(B.gazeY, -1, 1));
  }

  // Mouth.
  const openGoal = B.shield > 0.35 ? 0 : Math.max(mo.open, asleep ? 0 : Math.max(B.pet, 0.7 * B.grab, jumping ? 0.55 : 0,
    celebrating ? 0.65 : aiWaiting ? 0.22 : 0, 0.45 * B.wave, 0.32 * huff, rhythm && grumpy < 0.35 ? 0.10 + 0.14 * beat : 0));
  B.open = ease(B.open, openGoal, openGoal > B.open ? 14 : 9, dt);
  const wideGoal = mo.wide + (1.08 - mo.wide) * B.pet;
  B.wide = ease(B.wide, wideGoal, 12, dt);
  B.tongue = ease(B.tongue, mo.tongue, mo.tongue > B.tongue ? 14 : 9, dt);
  const mu = /** @type {any} */ (didi.mouth.material).uniforms;
  mu.uOpen.value = B.open;
  mu.uWide.value = B.wide;
  mu.uTongue.value = B.tongue;
  mu.uTongueX.value = mo.tongueX;
  mu.uFrown.value = smooth(0.3, 0.92, grumpy) * (1 - B.pet);
}

/**
 * A front paw's goal while it strikes no key and holds none: the rest or the standing family's,
 * then covering the eyes, licking, cheering, waving, the strike's guard and the docked peek.
 * @param {DidiRigParts} rig @param {DidiMoods} m @param {DidiBehaviour['paws']['L']} paw @param {number} t
 * @param {THREE.Vector3} shoulder @param {number[]} famPaw @param {boolean} covering
 */
function idlePawGoal(rig, m, paw, t, shoulder, famPaw, covering) {
  const { didi, B } = rig;
  const { shown, grabbed, striking, sa, huff, pk, p, celebrating, pose, stand } = m;
  const sgn = paw.side === 'L' ? -1 : 1;
const rest = REST_PAW[paw.side];
const foot = pose.feet[paw.side === 'L' ? 'frontL' : 'frontR'];
const sp = new THREE.Vector3(sgn * famPaw[0], famPaw[1] + foot.lift + 0.3 * pose.tuck, famPaw[2] + foot.z);
const g = rest.clone().lerp(sp, stand);
if (covering) {
  const eye = didi.root.worldToLocal(didi.head.localToWorld(new THREE.Vector3(sgn * 0.37, 0.18 + 0.014 * Math.sin(t / 320 + sgn), 1.14)));
  g.lerp(eye, B.pawShield);
  g.z += 0.28 * Math.sin(Math.PI * B.pawShield);
} else if (paw.side === 'L' && pose.lick > 0) {
  g.lerp(new THREE.Vector3(-0.22, 0.96 + 0.035 * Math.sin(t / 220), 1.04), pose.lick);
}
if (B.shield <= 0.03 && celebrating && stand < 0.35) {
  g.lerp(new THREE.Vector3(sgn * 0.54, 1.14 + 0.08 * Math.sin(t / 80 + sgn), 0.88), 0.95);
} else if (B.shield <= 0.03 && B.waveSide === paw.side && B.wave > 0.01) {
  g.lerp(new THREE.Vector3(sgn * (0.54 + 0.13 * Math.sin(t / 62)), 1.16 + 0.05 * Math.cos(t / 62), 0.95), B.wave);
}
if (striking && stand < 0.35) {
  g.lerp(new THREE.Vector3(-sgn * 0.23, 0.77 + 0.02 * sa * Math.sin(t / 160) + 0.04 * huff, 0.90 + (sgn < 0 ? 0.05 : -0.02)), sa);
}
if (p > 0.02 && B.shield <= 0.03 && !grabbed && !celebrating && !striking) {
  g.lerp(pk.getPawTarget(paw.side, didi.root, shoulder, new THREE.Vector3()), shown ? p : 1);
}
  return g;
}

/** How fast an idle paw follows its goal. @param {DidiRigParts} rig @param {DidiMoods} m @param {boolean} jumping */
function idlePawRate(rig, m, jumping) {
  const { B } = rig;
  const { sa, pk, p, celebrating, pose } = m;
return B.shield > 0.05 ? 28 : p > 0.02 ? (pk.waveAmt > 0.05 ? 20 : 14) : sa > 0.1 ? 14 : celebrating ? 26
  : B.wave > 0.05 ? 24 : jumping ? 35 : 8.5 + (30 - 8.5) * smooth(0.01, 0.22, pose.gaitAmp);
}

/**
 * The front legs from shoulder to paw (striking keys, holding them, the mouse, hovering or idle)
 * and the hind legs.
 * @param {DidiRigParts} rig @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
 * @param {ReturnType<typeof poseRootAndBody>} body @param {ReturnType<typeof aimHead>} aim
 */
function posePawsAndLegs(rig, s, m, now, dt, { breath, hovering, lift, loft }, { jumping }) {
  const { didi, B, paws, mouse, keyTarget } = rig;
  const { shown, mousing, grabbed, striking, sa, shielding, p, celebrating, pose, stand } = m;
  const t = now;
  // Paws and legs.
  const standFam = (/** @type {'shoulders' | 'paws' | 'hind'} */ key) => {
    const ws = Math.max(0, 1 - pose.lie - pose.stretch);
    const a = didi.postures.stand[key], b = didi.postures.lie[key], c = didi.postures.stretch[key];
    return a.map((v, i) => ws * v + pose.lie * b[i] + pose.stretch * c[i]);
  };
  const famShoulder = standFam('shoulders'), famPaw = standFam('paws'), famHind = standFam('hind');
  B.pawShield = ease(B.pawShield, shielding && stand < 0.35 ? 1 : 0, shielding ? 18 : 10, dt);
  const covering = B.pawShield > 0.03 && !grabbed;
  const mouseLocal = didi.root.worldToLocal(mouse.group.position.clone());
  for (const paw of [paws.L, paws.R]) {
    const sgn = paw.side === 'L' ? -1 : 1;
    const shoulderSit = SHOULDERS[paw.side];
    const shoulder = new THREE.Vector3(shoulderSit.x, shoulderSit.y + 0.02 * breath, shoulderSit.z + 0.3 * B.lean * 0.5)
      .lerp(new THREE.Vector3(sgn * famShoulder[0], famShoulder[1], famShoulder[2]), stand);
    shoulder.y += lift;
    const elapsed = now - paw.tapAt;
    const tapping = shown && !shielding && elapsed < STRIKE && !striking;
    const target = keyTarget(paw.keyX, paw.keyZ);
    target.x = clamp(target.x, shoulderSit.x - 0.88, shoulderSit.x + 0.88);
    /** @type {THREE.Vector3 | null} */
    let goal = null;
    let rate = 8.5;
    if (tapping && B.atHome) {
      const hx = 1 - (1 - Math.min(1, elapsed / 64)) ** 3;
      paw.pos.x = paw.from.x + (target.x - paw.from.x) * hx;
      paw.pos.z = paw.from.z + (target.z - paw.from.z) * hx;
      const peakY = Math.max(paw.from.y, target.y + 0.6);
      if (elapsed < RISE) paw.pos.y = paw.from.y + (peakY - paw.from.y) * smooth(0, 1, elapsed / RISE);
      else paw.pos.y = peakY + (target.y - 0.03 - peakY) * ((elapsed - RISE) / FALL) ** 2;
    } else {
      if (!paw.landed && paw.tapAt > 0) { paw.landed = true; paw.landAt = now; }
      const idleMs = shown ? elapsed > STRIKE + 110 || striking || shielding : true;
      if (paw.held.length && !striking && B.atHome && shown) {
        goal = new THREE.Vector3(target.x, target.y - 0.04, target.z);
        rate = 30;
      } else if (idleMs) {
        if (paw.side === 'L' && mousing && B.atHome) {
          goal = new THREE.Vector3(mouseLocal.x, 0.3 / 0.88 - (s.mouseDown ? 0.05 : 0), mouseLocal.z + 0.02);
          rate = 16;
        } else if (B.grab > 0.05) {
          const hv = HOVER_PAW[paw.side];
          goal = new THREE.Vector3(hv.x * 0.8, hv.y + 0.1 + 0.05 * Math.sin(t / 130 + (sgn < 0 ? 0 : 1.6)), hv.z);
          rate = 14;
        } else if (shown && !shielding && hovering && B.atHome && sa < 0.35) {
          const hv = HOVER_PAW[paw.side];
          goal = new THREE.Vector3(hv.x, hv.y + 0.004 * Math.sin(t / 240 + (sgn < 0 ? 0 : 1.8)), hv.z + 0.6 * B.lean);
          rate = 20;
        } else {
          goal = idlePawGoal(rig, m, paw, t, shoulder, famPaw, covering);
          rate = idlePawRate(rig, m, jumping);
        }
      }
    }
    if (goal) paw.pos.lerp(goal, 1 - Math.exp(-rate * dt));
    if (shown && stand < 0.15 && !covering && p <= 0.02 && !celebrating && B.wave < 0.05) {
      const off = paw.pos.clone().sub(shoulder);
      if (off.length() > 1.54) paw.pos.copy(shoulder).addScaledVector(off.normalize(), 1.54);
    }
    const foot = pose.feet[paw.side === 'L' ? 'frontL' : 'frontR'];
    didi.poseLeg(paw.side, shoulder, paw.pos, { straight: stand * (1 - 0.75 * foot.bend), thick: stand > 0.5 ? 1.08 : 1, standing: stand });
  }
  for (const side of /** @type {const} */ (['L', 'R'])) {
    const sgn = side === 'L' ? -1 : 1;
    const ring = loft.rings;
    const hip = new THREE.Vector3(sgn * ring.w[8] * 0.42, ring.y[8] + lift, ring.z[8] - ring.h[8] * 0.2 * Math.cos(ring.phi[8]));
    const foot = pose.feet[side === 'L' ? 'hindL' : 'hindR'];
    const sitF = DIDI_GEO.hindFeet;
    const f = new THREE.Vector3(sgn * sitF[0], sitF[1], sitF[2]).lerp(new THREE.Vector3(sgn * famHind[0], famHind[1], famHind[2]), stand);
    f.y += 0.22 * Math.sin(Math.PI * stand) + foot.lift + 0.35 * pose.tuck;
    f.z += foot.z;
    didi.poseHind(side, hip, f, stand < 0.5 ? 1 : -1 - (foot.bend > 0.1 ? 2.2 : 0));
  }
}

/**
 * The tail group's sway, the collar's depth pull, the tail with its star, and the desk props.
 * @param {DidiRigParts} rig @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
 * @param {number} lift @param {number} flick
 */
function poseTailAndProps(rig, s, m, now, dt, lift, flick) {
  const { didi, B, paws, camera, board, mouse, mouseAt, camLocal } = rig;
  const { beat, rhythm, mousing, awake, striking, sa, grumpy, sleepE, pk, p, celebrating, pose, kE, stand, lieW, stretchW } = m;
  const t = now;
  didi.tailGroup.rotation.z = 0.05 * Math.sin(t / 900) * (1 - B.lowered) + (now - B.lastKeyAt < 3000 || rhythm ? 0.028 * Math.sin(t / 160) : 0);

  // The collar's depth is pulled towards the camera so the front legs never cut it, less so
  // while a paw is raised before the chest or the didi strikes or shields.
  const pawUp = Math.max(paws.L.pos.y, paws.R.pos.y) > 0.7 && stand < 0.35;
  /** @type {any} */ (didi.collarMat).uniforms.uPull.value = pawUp || sa > 0.1 || B.shield > 0.1 ? 0.05 : 0.18 + (0.06 - 0.18) * stand;

  // Tail.
  const wag = 0.7 * B.grab * Math.sin(t / 95) + 0.35 * B.pet * Math.sin(t / 260) + 0.22 * pose.gaitAmp * Math.sin(2 * Math.PI * pose.gaitPhase) +
    (pose.chasing ? 0.5 * Math.sin(t / 70) : 0) + 0.95 * flick * Math.sin(t / 58) +
    grumpy * Math.sin(t / (striking && sa > 0.3 ? 98 : 145)) * (0.32 + 0.36 * sa) + (celebrating ? 0.55 * Math.sin(t / 70) : 0) +
    (rhythm && awake && sa < 0.25 ? (0.18 + 0.26 * beat) * Math.sin(t / 135) : 0) +
    (p > 0.02 && awake && sa < 0.25 ? (0.12 + 0.24 * pk.waveAmt) * Math.sin(t / 300) : 0);
  B.lowered = ease(B.lowered, sleepE, 2.6, dt);
  didi.body.updateMatrixWorld(true);
  camLocal.copy(camera.position);
  didi.body.worldToLocal(camLocal);
  const camDir = camLocal.normalize();
  didi.poseTail({ sleepE, kE, tailUp: pose.tailUp, chase: pose.chase, chaseDir: pose.chaseDir, lie: lieW, stretch: stretchW,
    wag: clamp(wag, -1.5, 1.5), lowered: B.lowered, lift: lift }, camDir);

  // The mouse prop and the caps.
  const wig = mousing ? Math.min(0.04, 0.05 * Math.sin(t / 170) + 0.03 * Math.sin(t / 410)) : 0;
  mouse.group.position.set(mouseAt.x + wig, 0, mouseAt.z + (mousing ? 0.04 * Math.cos(t / 230) : 0));
  mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown) || now < B.mousePokeUntil, hitColor: board.pressed });
  board.syncCaps((k) => k.lit && sa < 0.3);
  const lastLand = Math.max(paws.L.landAt, paws.R.landAt);
  board.group.position.y = lastLand > 0 ? -0.025 * Math.exp(-(now - lastLand) / 55) : 0;
}

/**
 * The sprites over the head and the animating flag.
 * @param {DidiRigParts} rig @param {DidiMoods} m @param {number} now @param {number} dt @param {number} spin
 * @param {ReturnType<typeof aimHead>} aim
 */
function updateSprites(rig, m, now, dt, spin, { following, jumping, step }) {
  const { didi, B, vfx, theme, headWorld } = rig;
  const { petted, grabbed, sleep, sa, asleep, shielding, p, celebrating, pose, lieW, stretchW } = m;
  // Sprites and the animating flag.
  const quiet = grabbed || shielding || sa > 0.25 || p > 0.12;
  didi.head.getWorldPosition(headWorld);
  const lyingStep = lieW > 0.55 && step === 'lie';
  const fx = vfx.update({
    anchor: headWorld, sleepAmt: quiet ? 0 : asleep ? 1 : lyingStep && !following ? 0.85 : 0,
    snoreAmt: quiet ? 0 : asleep && sleep > 0.55 ? 1 : 0,
    moodAmt: quiet || asleep || sleep > 0.25 ? 0 : Math.min(1, (stretchW > 0.25 ? stretchW : 0) +
      (pose.chasing ? Math.max(0.65, pose.chase) : 0) + (pose.lick > 0.35 ? 0.8 * pose.lick : 0) + (petted ? 0.85 : 0) +
      (celebrating ? 0.95 : 0) + (jumping ? 0.8 : 0)),
    offsets: [0.88, 0.44], halo: [1.12, 0.42], drift: [0.42, 0.54], t: now / 1000, phase: B.breath, dt,
  });
  B.animating = pose.animating || spin !== 0 || fx.animating;
  theme.update(now / 1000);
  B.peekAmt = p;
}

/**
 * The didi's rendering around its figure, desk and sprites.
 * @param {{didi: ReturnType<typeof import('./model.js').buildDidi>, canvas: HTMLCanvasElement, scene: THREE.Scene,
 *   camera: THREE.PerspectiveCamera, desk: ReturnType<typeof import('../kit/desk.js').buildDesk>,
 *   vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>,
 *   theme: ReturnType<typeof import('../kit/looks.js').createThemeController>, behaviour: DidiBehaviour,
 *   toCanvas: (world: THREE.Vector3) => {x: number, y: number}, random: () => number}} o
 */
export function createDidiRig({ didi, canvas, scene, camera, desk, vfx, theme, behaviour, toCanvas, random }) {
  const { board, mouse, mouseAt } = desk;
  const { B, paws, mouth } = behaviour;
  const v3 = new THREE.Vector3();
  /** The key's world point in the didi's coordinates. @param {number} x @param {number} z */
  const keyTarget = (x, z) => {
    didi.root.updateWorldMatrix(true, false);
    return didi.root.worldToLocal(new THREE.Vector3(x, 0, z)).setY(KEY_TOP / 0.88 + 0.09);
  };

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  const legParts = (/** @type {PawSide} */ s) => [didi.legs[s].fill, didi.legs[s].footFill];
  /** @type {[() => THREE.Object3D[], PetHit | 'head'][]} */
  const hitOrder = [
    [() => [didi.earMeshes[0]], { part: 'ear', side: -1 }],
    [() => [didi.earMeshes[1]], { part: 'ear', side: 1 }],
    [() => [didi.headMesh, ...didi.tufts], 'head'],
    [() => legParts('L'), { part: 'paw', side: -1 }],
    [() => legParts('R'), { part: 'paw', side: 1 }],
    [() => [didi.tail, didi.starMesh], { part: 'tail', side: 1 }],
    [() => [didi.torso, didi.collar, didi.hind.L.fill, didi.hind.R.fill, didi.hind.L.foot, didi.hind.R.foot], { part: 'body', side: 0 }],
  ];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!didi.root.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    /** @type {[THREE.Object3D[], PetHit | 'head'][]} */
    const order = hitOrder.map(([objects, hit]) => [objects(), hit]);
    return firstPartHit(ray, order, x, () => toCanvas(didi.head.getWorldPosition(v3)).x, true) ?? deskHit(ray, board, mouse);
  }

  // ---- hit region ----
  const { rect, wholeRect, ellipse } = stageProjector(camera);
  /** @type {number[] | null} */
  let deskRect = null;
  /** @returns {PetHitRegion} */
  function computeHit() {
    scene.updateMatrixWorld(true);
    deskRect ??= wholeRect([board.group, mouse.group]);
    return {
      ellipses: [ellipse(rect([didi.headMesh]), 1),
        ellipse(rect([didi.torso, didi.hind.L.foot, didi.hind.R.foot]), 0.96)],
      rects: [wholeRect([didi.earMeshes[0]]), wholeRect([didi.earMeshes[1]]),
        wholeRect([didi.tail, didi.star]), deskRect],
    };
  }

  /** @type {DidiRigParts} */
  const rig = { didi, B, paws, mouth, camera, canvas, board, mouse, mouseAt, vfx, theme, random, keyTarget,
    headWorld: new THREE.Vector3(), camLocal: new THREE.Vector3() };
  /**
   * Poses the figure and the props for one frame.
   * @param {PetFrameState} s @param {DidiMoods} m @param {number} now @param {number} dt
   */
  function pose(s, m, now, dt) {
    const body = poseRootAndBody(rig, s, m, now, dt);
    const aim = aimHead(rig, s, m, now, dt);
    poseEars(rig, m, now);
    poseFace(rig, s, m, now, dt, aim);
    posePawsAndLegs(rig, s, m, now, dt, body, aim);
    poseTailAndProps(rig, s, m, now, dt, body.lift, aim.flick);
    updateSprites(rig, m, now, dt, body.spin, aim);
  }

  /** The seated pose at rest, so the first hit region holds the tail, legs and feet where they sit. */
  function restPose() {
    didi.body.updateMatrixWorld(true);
    didi.poseTail({ sleepE: 0, kE: 0, tailUp: 0, chase: 0, chaseDir: 1, lie: 0, stretch: 0, wag: 0, lowered: 0, lift: 0 },
      didi.body.worldToLocal(camera.position.clone()).normalize());
    for (const side of /** @type {const} */ (['L', 'R'])) {
      didi.poseLeg(side, SHOULDERS[side], REST_PAW[side], { straight: 0, thick: 1, standing: 0 });
      const sgn = side === 'L' ? -1 : 1;
      const r = /** @type {NonNullable<typeof didi.loft>} */ (didi.loft).rings;
      didi.poseHind(side, new THREE.Vector3(sgn * r.w[8] * 0.42, r.y[8], r.z[8]),
        new THREE.Vector3(sgn * DIDI_GEO.hindFeet[0], DIDI_GEO.hindFeet[1], DIDI_GEO.hindFeet[2]), 1);
    }
  }

  return { hitTest, computeHit, pose, restPose };
}
