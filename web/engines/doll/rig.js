// @ts-check
// The doll's rendering: the figure posed from what the behaviour's frame step answers (root,
// sleeves, the desk props, head, hair, soft ears, tail, eyes and face, sprites), hit testing, the
// hit region at rest and the two-pass drawing that keeps the desk under the figure.
import * as THREE from 'three';
import { approach, between, clamp, damp, smooth } from '../kit/family.js';
import { canvasRay, createDrawGate, deskHit, firstPartHit, stageProjector } from '../kit/engine-shell.js';
import { drawSleeve, HOVER_PAW, REST_PAW, SHOULDERS, updateSoftEar } from './model.js';
import { FALL, KEY_TOP, RISE, TAP } from './behaviour.js';
import { dollHeadGoal } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {ReturnType<typeof import('./behaviour.js').createDollBehaviour>} DollBehaviour */
/** @typedef {ReturnType<DollBehaviour['step']>} DollStep */

/**
 * What the posing steps reach: the figure, the behaviour's state, paws, mouth and strike, the
 * desk props, the sprites, the random source, the key targets and a scratch vector.
 * @typedef {{doll: ReturnType<typeof import('./model.js').buildDoll>, B: DollBehaviour['B'], paws: DollBehaviour['paws'],
 *   mouth: DollBehaviour['mouth'], strike: DollBehaviour['strike'],
 *   board: ReturnType<typeof import('../kit/desk.js').buildDesk>['board'], mouse: ReturnType<typeof import('../kit/desk.js').buildDesk>['mouse'],
 *   mouseAt: ReturnType<typeof import('../kit/desk.js').buildDesk>['mouseAt'],
 *   vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>, random: () => number,
 *   keyTarget: (side: PawSide, x: number, z: number) => THREE.Vector3, headWorld: THREE.Vector3}} DollRigParts
 */

/**
 * The root and the rig over it: breathing, jumps, spins, the huff, the peek; the feet.
 * @param {DollRigParts} rig @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
 */
function poseRoot(rig, s, m, now, dt) {
  const { doll, B, strike } = rig;
  const { mousing, sa, dir, sleepIn, asleep, following, pdx, typing, pk, p, doze } = m;
  // Root.
  B.phase += dt * (asleep ? 1.8 : 2.9);
  const breath = Math.sin(B.phase) * (asleep ? 0.015 : 0.025);
  const ju = (now - B.jumpAt) / 620;
  const jumpH = ju >= 0 && ju < 1 ? Math.sin(Math.PI * ju) * 0.42 : 0;
  const su = (now - B.spinAt) / 560;
  const spin = su >= 0 && su < 1 ? smooth(0, 1, su) * Math.PI * 2 * B.spinDir : 0;
  const hu = (now - strike.m.huffAt) / 360;
  const huff = sa > 0.1 && hu >= 0 && hu < 1 ? Math.sin(4 * Math.PI * hu) * (1 - hu) * 0.08 : 0;
  doll.root.position.set(B.shiftX * (1 - p) + pk.rootX * p, pk.rootY * p, -0.14 + B.shiftZ * (1 - p));
  const sink = asleep ? -0.16 : -0.16 * smooth(0.3, 0.9, sleepIn) - 0.085 * doze;
  doll.rig.position.y = Math.max(-0.18, sink + jumpH * (1 - 0.5 * p) + 0.45 * breath + 0.05 * (s.hop ?? 0) * (1 - p));
  const followYaw = following && !typing ? Math.tanh(0.55 * pdx) * 0.22 * (1 - B.shield) : 0;
  doll.rig.rotation.set(
    (-0.05 * sa + (typing && sa <= 0.25 ? 0.14 : mousing ? 0.08 : 0)) * (1 - p),
    (0.04 + spin + dir * 0.16 * sa + huff + followYaw + clamp(-0.18 * B.shiftX, -0.18, 0.18)) * (1 - p) + pk.rootRotY * p,
    (clamp(-0.08 * B.shiftX, -0.08, 0.08) + B.pet * Math.sin(now * 0.008) * 0.05) * (1 - p) + pk.rootRotZ * p);
  doll.feet.children.forEach((f, i) => {
    f.position.y = sa > 0.25 ? Math.sin(now * 0.020 + i * Math.PI) * 0.04 : 0.14 * jumpH;
    f.rotation.x = (i === 0) === (pk.sideSign > 0) ? pk.legSwing * 0.08 * p : 0;
  });
  doll.root.updateMatrixWorld(true);
  return { jumpH, spin };
}

/**
 * Each paw's goal (shield, strike, cheer, wave, peek, keys, rest) and its sleeve.
 * @param {DollRigParts} rig @param {DollStep} m @param {number} now @param {number} dt
 */
function posePaws(rig, m, now, dt) {
  const { doll, B, paws, keyTarget } = rig;
  const { shown, sa, dir, asleep, shielding, busy, aiWaiting, happy, typingPaw, pk, p, cuddle, doze } = m;
  // Paws.
  for (const paw of [paws.L, paws.R]) {
    const sgn = paw.side === 'L' ? -1 : 1;
    const rest = REST_PAW[paw.side], hover = HOVER_PAW[paw.side];
    const waveU = (now - B.waveAt) / B.waveLen;
    const waving = B.waveSide === paw.side && waveU >= 0 && waveU < 1;
    const lift = waving ? Math.sin(Math.PI * waveU) : 0;
    /** @type {[THREE.Vector3, number] | null} */
    let goal = null;
    if (shielding || B.shield > 0.03) {
      doll.head.updateWorldMatrix(true, false);
      const eye = doll.rig.worldToLocal(doll.head.localToWorld(new THREE.Vector3(sgn * 0.185, 0.14 + Math.sin(now * 0.005 + sgn) * 0.014, 0.67)));
      const k = B.shield;
      goal = [new THREE.Vector3(rest.x + (eye.x - rest.x) * k, rest.y + (eye.y - rest.y) * k * k, rest.z + (eye.z - rest.z) * k + Math.sin(Math.PI * k) * 0.36), 20];
    } else if (sa > 0.25) {
      const c = (paw.side === 'L') === (dir > 0) ? 0.06 : -0.04;
      goal = [new THREE.Vector3(sgn * (0.20 + c), 0.56 + Math.sin(now * 0.012 + sgn) * 0.04, 0.30), 12];
    } else if (happy) {
      goal = [new THREE.Vector3(sgn * 0.50, 0.66 + Math.sin(now * 0.014 + sgn) * 0.07, 0.20), 12];
    } else if (aiWaiting && waving && paw.held.length === 0) {
      goal = [new THREE.Vector3(rest.x + sgn * (0.14 + Math.sin(now * 0.016) * 0.08) * lift, 0.48 + 0.38 * lift, 0.22 + 0.10 * lift), 15];
    } else if (p > 0.02 && !shown) {
      goal = [pk.getPawTarget(paw.side, doll.rig, SHOULDERS[paw.side], new THREE.Vector3()), pk.waveAmt > 0.05 ? 16 : 12];
    } else if (typingPaw(paw)) {
      const target = keyTarget(paw.side, paw.keyX, paw.keyZ);
      const u = (now - paw.tapAt) / TAP;
      if (u < RISE / TAP) {
        const q = u / (RISE / TAP);
        paw.pos.copy(paw.from).lerp(target, smooth(0, 1, q));
        paw.pos.y += Math.sin(q * Math.PI) * 0.18;
      } else if (u < 1) {
        if (!paw.landed) { paw.landed = true; paw.landAt = now; }
        paw.pos.copy(target).lerp(hover, 0.6 * smooth(0, 1, (u - RISE / TAP) / (FALL / TAP)));
      } else {
        paw.pos.lerp(paw.held.length ? target : hover, Math.min(1, (paw.held.length ? 18 : 10) * dt));
      }
    } else if (waving && !busy) {
      goal = [new THREE.Vector3(rest.x + sgn * 0.12 * lift, 0.44 + 0.34 * lift, 0.20 + 0.10 * lift), 14];
    } else if (asleep) {
      goal = [new THREE.Vector3(0.9 * rest.x, 0.34, 0.20), 8];
    } else {
      const g = rest.clone();
      g.y += Math.sin(B.phase + sgn * 0.4) * 0.022;
      const wAct = Math.min(1, cuddle + doze);
      if (wAct > 0) {
        const cg = new THREE.Vector3(sgn * 0.24, 0.56 + Math.sin(B.phase + sgn * 0.4) * 0.014, 0.30);
        const dg = new THREE.Vector3(sgn * 0.32, 0.38, 0.24);
        const actGoal = cg.multiplyScalar(cuddle).add(dg.multiplyScalar(doze)).divideScalar(Math.max(1e-6, cuddle + doze));
        g.lerp(actGoal, wAct);
      }
      if (p > 0.02) g.lerp(pk.getPawTarget(paw.side, doll.rig, SHOULDERS[paw.side], new THREE.Vector3()), p);
      goal = [g, 9];
    }
    if (goal) paw.pos.lerp(goal[0], Math.min(1, goal[1] * dt));
    drawSleeve(doll, paw.side, paw.pos, Math.max(B.shield, 0.42 * p), B.shield);
  }
}

/**
 * The mouse prop and the key caps.
 * @param {DollRigParts} rig @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
 */
function poseProps(rig, s, m, now, dt) {
  const { board, mouse, mouseAt } = rig;
  const { mousing, sa } = m;
  // The mouse prop and the caps.
  mouse.group.position.set(mouseAt.x + (mousing ? Math.sin(now * 0.008) * 0.04 : 0), mousing && s.mouseDown ? -0.012 : 0, mouseAt.z);
  mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: board.pressed });
  board.syncCaps((k) => k.lit && sa < 0.3);
}

/**
 * The head's turn, nod and tilt, with the jolt of a landing paw.
 * @param {DollRigParts} rig @param {DollStep} m @param {number} now @param {number} dt
 */
function aimHead(rig, m, now, dt) {
  const { doll, B, paws } = rig;
  const { shown, peekDir, beat, rhythm, rSide, mousing, sa, dir, asleep, shielding, aiWaiting, following, pdx, pdy, typing, pk, p, cuddle,
    doze } = m;
  // Head.
  const shieldHead = shielding || B.shield > 0.08;
  const lastLand = Math.max(paws.L.landAt, paws.R.landAt);
  const sincePaw = now - lastLand;
  const jolt = sincePaw >= 0 && sincePaw < 160 ? Math.sin(Math.PI * sincePaw / 160) : 0;
  const keyboardHiddenPeek = p > 0.02 && !shown;
  const { turnGoal, nodGoal, tiltGoal } = dollHeadGoal({ shielding, sa, dir, typing, lastKeyX: B.lastKeyX, aiWaiting,
    keyboardHiddenPeek, pk, following, pdx, pdy, rhythm, asleep, peekDir, beat, rSide, mousing, lookGoal: B.lookGoal, cuddle,
    doze, earTilt: now - B.earTiltAt < 750, earTiltSide: B.earTiltSide, turnNow: B.turn.x, now });
  damp(B.turn, turnGoal, shieldHead ? 16 : 11, dt);
  damp(B.nod, nodGoal, shieldHead ? 16 : 9, dt);
  damp(B.tilt, tiltGoal, shieldHead ? 14 : 11, dt);
  const landDip = sincePaw >= 0 && sincePaw < 140 ? 0.04 : 0;
  doll.head.rotation.set(B.nod.x + landDip + 0.05 * beat, B.turn.x, B.tilt.x);
  return { jolt, keyboardHiddenPeek };
}

/**
 * The hair's locks and petals on their springs.
 * @param {DollRigParts} rig @param {DollStep} m @param {number} now @param {number} dt
 * @param {number} jumpH @param {number} jolt
 */
function poseHair(rig, m, now, dt, jumpH, jolt) {
  const { doll, B } = rig;
  const { beat, rSide, mousing } = m;
  // Hair.
  const slide = mousing ? Math.sin(now * 0.008) * 0.04 : 0;
  const jumpK = jumpH / 0.42;
  damp(B.hairX, clamp(-0.065 * B.turn.v - 0.42 * B.tilt.x, -0.22, 0.22) + Math.sin(1.15 * B.phase) * 0.032 + 0.55 * slide +
    B.pet * Math.sin(now * 0.014) * 0.075 + rSide * beat * 0.055, 7.5, dt);
  damp(B.hairY, clamp(-0.055 * B.nod.v, -0.15, 0.15) + Math.cos(1.15 * B.phase) * 0.024 - 0.095 * jolt - 0.075 * beat - 0.22 * jumpK, 8.5, dt);
  const across = B.hairX.x, vertical = B.hairY.x;
  doll.locks.forEach((lock, i) => {
    const sg = i === 0 ? -1 : 1;
    lock.rotation.set(clamp(-0.55 * Math.abs(vertical) - 0.05 * jolt, -0.15, 0.01), 0.28 * across,
      0.75 * across + Math.sin(1.2 * B.phase + 0.7 * sg) * 0.028 + sg * (0.020 * Math.abs(B.turn.v) + 0.045 * jolt + 0.05 * B.pet));
  });
  doll.petals.forEach((petal, i) => {
    petal.rotation.set(clamp(-0.45 * Math.abs(vertical) - 0.04 * jolt, -0.12, 0.01), 0.20 * across,
      0.55 * across + Math.sin(1.25 * B.phase + (i - 1) * 0.45) * 0.020);
  });
  return jumpK;
}

/**
 * The ears: their own twitches, perk, sway and the soft ear's shape.
 * @param {DollRigParts} rig @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
 * @param {number} jolt @param {number} jumpK
 */
function poseEars(rig, s, m, now, dt, jolt, jumpK) {
  const { doll, B, paws, mouse, random } = rig;
  const { peekDir, beat, rhythm, rSide, asleep, aiWaiting, celebrating, following, typing, cuddle, dozeRest } = m;
  // Ears.
  if (!asleep && now >= B.autoEarAt) {
    const r = random();
    B.autoEarSide = r < 0.42 ? 'left' : r < 0.84 ? 'right' : 'both';
    B.autoEarUntil = now + between(random, 650, 1200);
    B.autoEarAt = B.autoEarUntil + between(random, 1600, 3800);
    if (random() < 0.65) {
      if (B.autoEarSide !== 'right') B.earTwitch[0] = now;
      if (B.autoEarSide !== 'left') B.earTwitch[1] = now;
    }
  }
  const bumpRaw = now < B.autoEarUntil ? Math.sin(Math.PI * (now - (B.autoEarUntil - 900)) / 900) : 0;
  const bump = Math.max(0, bumpRaw);
  const base = (following ? 0.35 : 0) + (typing ? 0.28 : 0) + (rhythm && !asleep ? 0.34 + 0.36 * beat : peekDir && !asleep ? 0.20 : 0) +
    0.45 * B.pet + (B.lookGoal ? 0.25 : 0) + (aiWaiting ? 0.52 : 0) + (celebrating ? 0.68 : 0);
  const turnNow = B.turn.x;
  damp(B.perkL, clamp(base + (B.autoEarSide !== 'right' ? 0.45 * bump : 0) + (turnNow < -0.05 ? 0.45 * -turnNow : 0), 0, 1), 6.0, dt);
  damp(B.perkR, clamp(base + (B.autoEarSide !== 'left' ? 0.45 * bump : 0) + (turnNow > 0.05 ? 0.45 * turnNow : 0), 0, 1), 6.0, dt);
  damp(B.earZ, clamp(-0.095 * B.turn.v - 0.48 * B.tilt.x, -0.28, 0.28) + B.pet * Math.sin(now * 0.012) * 0.12 + rSide * beat * 0.09, 5.2, dt);
  damp(B.earX, clamp(-0.080 * B.nod.v, -0.22, 0.22) - 0.12 * jolt - 0.10 * beat - 0.26 * jumpK, 5.8, dt);
  const mouseTip = new THREE.Vector3(mouse.group.position.x + 0.02, 0.26 - (s.mouseDown ? 0.02 : 0), mouse.group.position.z + 0.05);
  doll.ears.forEach((ear, i) => {
    const sg = i === 0 ? -1 : 1;
    const paw = paws[i === 0 ? 'L' : 'R'];
    const tapE = now - paw.tapAt;
    const tap = tapE >= 0 && tapE < 280 ? Math.sin(Math.PI * tapE / 280) : 0;
    const tw = (now - B.earTwitch[i]) / 560;
    const twitch = tw >= 0 && tw < 1 ? Math.sin(3 * Math.PI * tw) * (1 - tw) * 0.42 : 0;
    const perk = (i === 0 ? B.perkL : B.perkR).x;
    ear.group.rotation.set(0.04 - 0.06 * perk + 0.08 * cuddle, sg * (0.54 - 0.08 * perk - 0.14 * cuddle),
      sg * (0.04 + 0.08 * perk + 0.15 * twitch - 0.06 * cuddle) + 0.25 * B.earZ.x);
    ear.group.updateMatrixWorld(true);
    const m = i === 0 ? B.earMouse : 0;
    updateSoftEar(ear, {
      m, waveX: -(B.nod.x + 0.15) * 0.18 + B.earX.x + 0.24 * cuddle, waveZ: B.earZ.x + Math.sin(B.phase + 0.7 * i) * 0.055 - sg * 0.14 * cuddle,
      perk, twitch, tap, asleep: Math.max(asleep ? 1 : 0, dozeRest), down: Boolean(s.mouseDown), phase: B.phase, time: now,
      mouseLocal: m > 0.001 ? ear.group.worldToLocal(mouseTip.clone()) : null,
    });
  });
}

/**
 * The tail's sway and flick.
 * @param {DollRigParts} rig @param {DollStep} m @param {number} now
 */
function poseTail(rig, m, now) {
  const { doll, B } = rig;
  const { beat, rhythm, asleep } = m;
  // Tail.
  const tf = (now - B.tailAt) / 600;
  const flick = tf >= 0 && tf < 1 ? Math.sin(3 * Math.PI * tf) * (1 - tf) * 0.35 : 0;
  doll.tailPivot.rotation.set(0.05 * Math.sin(B.phase), flick + Math.sin(now * 0.005) * (0.08 + 0.25 * B.pet + (rhythm && !asleep ? 0.18 + 0.18 * beat : 0)), 0);
}

/**
 * Blinks, lids and the gaze.
 * @param {DollRigParts} rig @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
 * @param {boolean} keyboardHiddenPeek
 */
function poseEyes(rig, s, m, now, dt, keyboardHiddenPeek) {
  const { B, random } = rig;
  const { peekDir, beat, rhythm, sleepIn, asleep, shielding, following, pdx, pdy, pk, dozeRest } = m;
  // Eyes.
  if (!s.noBlink && now >= B.blinkAt && !asleep && dozeRest < 0.35) {
    B.blinkUntil = now + 135;
    B.blinkAt = now + between(random, 2600, 6000);
  }
  const squint = Math.max(s.squint ?? 0, 0.85 * B.pet, 0.65 * B.grab);
  const lidGoal = asleep || shielding || B.shield > 0.45 || (s.close ?? 0) > 0.3 ? 1 : dozeRest > 0.4 ? dozeRest
    : now < B.blinkUntil ? 1 : 0.55 * squint + Math.max(0, (sleepIn - 0.1) * 0.9);
  B.lid = approach(B.lid, lidGoal, 24, dt);
  const gx = keyboardHiddenPeek ? clamp(2.4 * pk.gazeX + (following ? Math.tanh(0.5 * pdx) * 0.25 : 0), -0.7, 0.7)
    : peekDir && rhythm ? 0.54 * peekDir : following ? clamp(Math.tanh(0.85 * pdx) * 0.82, -0.8, 0.8) : peekDir ? 0.42 * peekDir
    : clamp(-0.9 * B.turn.x, -0.6, 0.6);
  const gy = keyboardHiddenPeek ? clamp(2.4 * pk.gazeY - (following ? Math.tanh(0.5 * pdy) * 0.20 : 0), -0.5, 0.5)
    : peekDir && rhythm ? -0.04 + 0.08 * beat : following ? clamp(-Math.tanh(0.75 * pdy) * 0.62, -0.6, 0.6) : 0;
  B.gazeX = approach(B.gazeX, gx, 12, dt);
  B.gazeY = approach(B.gazeY, gy, 12, dt);
}

/**
 * The face shader's inputs from the mouth and the moods.
 * @param {DollRigParts} rig @param {DollStep} m @param {number} now
 */
function poseFace(rig, m, now) {
  const { doll, B, mouth } = rig;
  const { sa, grumpy, asleep, drowsy, busy, aiWaiting, celebrating, happy, cuddle } = m;
  // Face.
  const mo = mouth.update(now, { asleep, drowsy, idleMs: now - B.lastKeyAt, busy });
  const f = doll.face;
  f.uLook.value.set(B.gazeX, B.gazeY);
  f.uLid.value = B.lid;
  f.uAngry.value = grumpy;
  f.uHappy.value = happy || cuddle > 0.45 ? 1 : 0;
  f.uSqueeze.value = Math.max(mo.squeeze, 0.8 * B.pet, B.shield > 0.35 ? 1 : 0);
  f.uPet.value = Math.max(B.pet, 0.55 * cuddle, celebrating ? 0.45 : 0, 0.38 * B.shield);
  f.uGrumpy.value = grumpy;
  f.uOpen.value = sa > 0.25 || B.shield > 0.35 ? 0 : Math.max(mo.open, celebrating ? 0.65 : aiWaiting ? 0.22 : 0);
  f.uWide.value = sa > 0.25 ? 0.92 : mo.wide;
  f.uFrown.value = Math.min(1, 1.15 * grumpy);
  f.uTongue.value = sa > 0.25 ? 0 : mo.tongue;
  f.uTongueX.value = mo.tongueX;
}

/**
 * The sprites over the head and the animating flag.
 * @param {DollRigParts} rig @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
 * @param {number} jumpH @param {number} spin
 */
function updateSprites(rig, s, m, now, dt, jumpH, spin) {
  const { doll, B, vfx, headWorld } = rig;
  const { petted, sa, asleep, shielding, celebrating, p, act, cGoal, dGoal, cuddle, dozeRest } = m;
  // Sprites and the animating flag.
  const quiet = Boolean(s.grabbed) || shielding || sa > 0.2 || p > 0.12 || Boolean(s.viewDebug);
  doll.head.getWorldPosition(headWorld);
  const fx = vfx.update({
    anchor: headWorld, sleepAmt: quiet ? 0 : asleep ? 1 : dozeRest, snoreAmt: 0,
    moodAmt: quiet || asleep || dozeRest > 0.25 ? 0 : Math.min(1, cuddle + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
    offsets: [0.68, 0.42], halo: [0.88, 0.40], drift: [0.42, 0.54], t: now / 1000, phase: B.phase, dt,
  });
  const du = act.kind === 'hood_doze' ? act.u : -1;
  B.animating = Math.abs(B.cuddleAmt - cGoal) > 0.01 || Math.abs(B.dozeAmt - dGoal) > 0.01 || act.kind === 'ear_cuddle' ||
    (du >= 0 && (du < 0.2 || du > 0.8)) || jumpH > 0 || spin !== 0 || fx.animating;
}

/**
 * The doll's rendering around its figure, desk and sprites.
 * @param {{doll: ReturnType<typeof import('./model.js').buildDoll>, canvas: HTMLCanvasElement, scene: THREE.Scene,
 *   camera: THREE.PerspectiveCamera, renderer: THREE.WebGLRenderer, desk: ReturnType<typeof import('../kit/desk.js').buildDesk>,
 *   vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>, behaviour: DollBehaviour,
 *   toCanvas: (world: THREE.Vector3) => {x: number, y: number}, random: () => number}} o
 */
export function createDollRig({ doll, canvas, scene, camera, renderer, desk, vfx, behaviour, toCanvas, random }) {
  const { board, mouse, mouseAt, reveal } = desk;
  const { B, paws, mouth, strike } = behaviour;
  const v3 = new THREE.Vector3();
  /** The tap target of a key in rig space, clamped to what a short arm reaches. @param {PawSide} side @param {number} x @param {number} z */
  const keyTarget = (side, x, z) => {
    doll.rig.updateWorldMatrix(true, false);
    const t = doll.rig.worldToLocal(new THREE.Vector3(x, KEY_TOP + 0.08, z));
    const sx = SHOULDERS[side].x;
    return t.set(clamp(t.x, sx - 0.22, sx + 0.22), clamp(t.y, 0.30, 0.56), clamp(t.z, 0.16, 0.38));
  };
  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  /** @type {[THREE.Object3D[], PetHit | 'head'][]} */
  const hitOrder = [
    [[doll.ears[0].fill], { part: 'ear', side: -1 }],
    [[doll.ears[1].fill], { part: 'ear', side: 1 }],
    [[doll.parts.hood, doll.parts.face, ...doll.parts.hairMeshes], 'head'],
    [[doll.sleeves.L.fill], { part: 'paw', side: -1 }],
    [[doll.sleeves.R.fill], { part: 'paw', side: 1 }],
    [[doll.parts.tail], { part: 'tail', side: 1 }],
    [[doll.parts.torso, doll.parts.collar, ...doll.parts.feet], { part: 'body', side: 0 }],
  ];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!doll.root.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    // The sleeves and ears are reshaped every frame: their bounds must follow.
    for (const side of /** @type {const} */ (['L', 'R'])) doll.sleeves[side].fill.geometry.computeBoundingSphere();
    for (const e of doll.ears) e.fill.geometry.computeBoundingSphere();
    return firstPartHit(ray, hitOrder, x, () => toCanvas(doll.head.getWorldPosition(v3)).x) ?? deskHit(ray, board, mouse);
  }

  // ---- hit region, once at rest ----
  function computeHit() {
    const { rect, wholeRect, ellipse } = stageProjector(camera);
    scene.updateMatrixWorld(true);
    return {
      ellipses: [ellipse(rect([doll.parts.hood, doll.parts.face]), 1),
        ellipse(rect([doll.parts.torso, ...doll.parts.feet, doll.ears[0].fill, doll.ears[1].fill]), 0.96)],
      rects: [wholeRect([doll.ears[0].fill]), wholeRect([doll.ears[1].fill]), wholeRect([doll.parts.tail]),
        wholeRect([board.group, mouse.group])],
    };
  }

  /** @type {DollRigParts} */
  const rig = { doll, B, paws, mouth, strike, board, mouse, mouseAt, vfx, random, keyTarget, headWorld: new THREE.Vector3() };
  /**
   * Poses the figure and the props for one frame.
   * @param {PetFrameState} s @param {DollStep} m @param {number} now @param {number} dt
   */
  function pose(s, m, now, dt) {
    const { jumpH, spin } = poseRoot(rig, s, m, now, dt);
    posePaws(rig, m, now, dt);
    poseProps(rig, s, m, now, dt);
    const { jolt, keyboardHiddenPeek } = aimHead(rig, m, now, dt);
    const jumpK = poseHair(rig, m, now, dt, jumpH, jolt);
    poseEars(rig, s, m, now, dt, jolt, jumpK);
    poseTail(rig, m, now);
    poseEyes(rig, s, m, now, dt, keyboardHiddenPeek);
    poseFace(rig, m, now);
    updateSprites(rig, s, m, now, dt, jumpH, spin);
  }


  const gate = createDrawGate();
  /** @param {boolean} shown @param {number} dt @param {boolean} instant @param {boolean} force @returns {boolean} whether it drew */
  function draw(shown, dt, instant, force) {
    reveal.apply(shown, dt, instant);
    if (!gate.shouldDraw(scene, camera, renderer, force)) {
      reveal.restore();
      return false;
    }
    renderer.info.reset();
    renderer.autoClear = false;
    const deskOn = board.group.visible || mouse.group.visible;
    if (deskOn) {
      const petOn = doll.root.visible;
      doll.root.visible = false;
      vfx.group.visible = false;
      renderer.clear(true, true, true);
      renderer.render(scene, camera);
      doll.root.visible = petOn;
      vfx.group.visible = true;
      if (petOn) {
        const [kb, ms] = [board.group.visible, mouse.group.visible];
        board.group.visible = mouse.group.visible = false;
        renderer.clearDepth();
        renderer.render(scene, camera);
        board.group.visible = kb;
        mouse.group.visible = ms;
      }
    } else {
      renderer.clear(true, true, true);
      renderer.render(scene, camera);
    }
    reveal.restore();
    return true;
  }

  return { hitTest, computeHit, pose, draw };
}
