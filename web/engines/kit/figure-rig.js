// @ts-check
// The figure template's rendering: the figure posed from what the behaviour's frame step
// answers (breath, jump, root and lean, feet, tail, paws and plush arms, the desk props, head,
// eyes, the member's own parts, sparkles, sprites), and hit testing.
import * as THREE from 'three';
import { clamp, smooth } from './family.js';
import { canvasRay, deskHit } from './engine-shell.js';
import {
  actEnvelope, clampToBox, ease, FIGURE_DESK_DX, FIGURE_FALL, FIGURE_KEY_TOP, FIGURE_RISE, FIGURE_TAP, headGoalRow, pawGoalRow,
} from './figure-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {import('./figure-rules.js').Vec3} Vec3 */
/** @typedef {ReturnType<typeof import('./figure-behaviour.js').createFigureBehaviour>} FigureBehaviour */
/** @typedef {ReturnType<FigureBehaviour['step']>} FigureStep */
/** @typedef {ReturnType<typeof import('./figure-template.js').buildFigure>} FigureParts */

const JUMP_MS = 560;
/** @param {Vec3} v */
const vec = (v) => new THREE.Vector3(v[0], v[1], v[2]);

/**
 * What the posing steps reach: the member and its numbers, the figure's parts, the behaviour's
 * state, paws and act amounts, the sprites, the paw box and key targets, and a scratch vector.
 * @typedef {Pick<FigureParts, 'board' | 'mouse' | 'mouseAt' | 'root' | 'upper' | 'head' | 'model' | 'eyes' | 'winkArc' | 'plush' |
 *   'arms' | 'E'> & {M: import('./figure-template.js').FigureMember, k: import('./figure-template.js').FigureMember['k'],
 *   B: FigureBehaviour['B'], paws: FigureBehaviour['paws'], amounts: FigureBehaviour['amounts'],
 *   vfx: ReturnType<typeof import('./looks.js').createIpVfxController>,
 *   intoBox: (side: PawSide, world: THREE.Vector3) => THREE.Vector3,
 *   keyTarget: (paw: {side: PawSide, keyX: number, keyZ: number}, holding: boolean) => THREE.Vector3,
 *   headWorld: THREE.Vector3}} FigureRigParts
 */

/**
 * The plush's shield look, the jump, the root and the upper body's lean.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
 */
function poseBody(rig, s, m, now, dt) {
  const { k, B, paws, root, upper, plush } = rig;
  const { sleep, asleep, mousing, beat, rhythm, rSide, peekDir, sinceKey, typing, following, pdx, pdy, pk, p, actSum, breath, bodySum,
    active } = m;
  // The plush's shield look, the jump, root and lean.
  plush.update(B.shield);
  const ju = (now - B.jumpAt) / JUMP_MS;
  const jumping = ju >= 0 && ju < 1;
  const jump = jumping ? Math.sin(Math.PI * ju) * k.jump : 0;
  const squash = jumping ? (ju < 0.2 || ju > 0.8 ? 0.05 : -0.035) : 0;
  const bs = k.breathScale;
  upper.scale.set(1 + bs[0] * breath + squash, 1 + bs[1] * breath - 0.05 * sleep - 1.35 * squash, 1 + bs[2] * breath + 0.5 * squash);
  const bounce = typing ? Math.exp(-sinceKey / 70) * k.bounce[0] : k.bounce[1] * beat;
  const grabBob = B.grab * (0.08 + Math.sin(now / 120) * 0.025);
  const rx = B.shiftX + bodySum((q) => q.body?.x);
  const ry = k.hop * (s.hop ?? 0) + jump + bounce + bodySum((q) => q.body?.y) + grabBob;
  root.position.set(rx + (pk.rootX - rx) * p, ry + (pk.rootY + 0.45 * jump - ry) * p,
    k.petZ + (B.shiftZ + bodySum((q) => q.body?.z)) * (1 - p));
  const followLook = following && pdy < -0.5 ? -0.10 * smooth(-0.5, -3.0, pdy) * (1 - B.shield) : 0;
  const L = k.lean;
  const pitchGoal = (typing ? L.typing : mousing && !followLook ? 0.11 : rhythm ? L.rhythm[0] + L.rhythm[1] * beat : 0) +
    followLook + (asleep ? L.asleep : 0) + bodySum((q) => q.body?.pitch);
  const meanX = active.length ? active.reduce((a, q) => a + q.keyX, 0) / active.length : FIGURE_DESK_DX;
  const yawGoal = (typing ? clamp((meanX - B.shiftX) * L.yaw, -L.yaw, L.yaw) : peekDir ? peekDir * (0.14 + 0.05 * beat)
    : following ? Math.tanh(0.25 * pdx) * 0.08 : mousing ? -0.06 : 0) * (1 - p) * (1 - L.actCut * Math.min(1, actSum));
  const lastTap = Math.max(paws.L.tapAt, paws.R.tapAt);
  const rock = now - lastTap < 180 ? (B.lastPaw === 'L' ? -1 : 1) * L.rock[0] : rhythm ? rSide * beat * L.rock[1] : 0;
  const rollGoal = (clamp(-0.05 * B.shiftX, -0.05, 0.05) + (mousing && !typing ? 0.09 : 0) + rock + 0.08 * (s.sway ?? 0)) * (1 - 0.72 * p);
  B.pitch = ease(B.pitch, pitchGoal, 11, dt);
  B.yaw = ease(B.yaw, yawGoal, 10, dt);
  B.roll = ease(B.roll, rollGoal, 10, dt);
  upper.rotation.set(B.pitch, B.yaw, B.roll);
  const actRoll = bodySum((q) => q.body?.roll);
  root.rotation.set(0, pk.rootRotY * p, actRoll + (pk.rootRotZ - actRoll) * p);
  return jump;
}

/**
 * The feet (from where they were built, plus the jump) and the tail.
 * @param {FigureRigParts} rig @param {FigureStep} m @param {number} now
 * @param {number} jump
 */
function poseFeetAndTail(rig, m, now, jump) {
  const { k, B, root, model } = rig;
  const { typing, celebrating } = m;
  // Feet start each frame from where they were built; members add their acts' moves on top.
  model.feet.forEach((f, i) => {
    const base = f.userData.base ?? (f.userData.base = { p: f.position.clone(), r: f.rotation.clone() });
    f.position.copy(base.p);
    f.rotation.copy(base.r);
    f.position.y += B.grab * Math.sin(now / 110 + i * Math.PI) * 0.04 + (jump / k.jump) * k.feetJump;
  });
  const t = k.tail;
  model.tail.rotation.y = B.grab * Math.sin(now / 85) * t.grab + B.pet * Math.sin(now / 190) * t.pet +
    (celebrating ? Math.sin(now / 70) * t.celebrate : 0) + (typing ? Math.sin(now / 130) * t.typing : Math.sin(now / t.idlePeriod) * t.idle);
  root.updateMatrixWorld(true);
}

/**
 * Each paw: tapping, holding, else its goal row; then its plush arm.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
 */
function posePaws(rig, s, m, now, dt) {
  const { M, k, B, paws, mouse, upper, arms, intoBox, keyTarget } = rig;
  const { shown, shielding, mousing, beat, rhythm, celebrating, hover, following, pdy, pk, p, poses, winkOn } = m;
  // Paws and arms.
  const maxStretch = Math.max(k.stretch[0] + (k.stretch[1] - k.stretch[0]) * p,
    ...poses.map((q) => (q.pose.stretch ? k.stretch[0] + (q.pose.stretch - k.stretch[0]) * q.w : 0)));
  const mouseGoalW = new THREE.Vector3(mouse.group.position.x + 0.02, s.mouseDown ? 0.195 : 0.23, mouse.group.position.z - 0.02);
  for (const paw of [paws.L, paws.R]) {
    const other = paw.side === 'L' ? paws.R : paws.L;
    const since = now - paw.tapAt;
    const sgn = paw.side === 'L' ? -1 : 1;
    const hoverP = new THREE.Vector3(sgn * Math.abs(k.hover[0]), k.hover[1], k.hover[2]);
    if (shown && since >= 0 && since < FIGURE_RISE) {
      const target = keyTarget(paw, false);
      const u = since / FIGURE_RISE;
      paw.pos.copy(paw.from).lerp(target, smooth(0, 1, u));
      paw.pos.y += Math.sin(Math.PI * u) * k.tap.lift;
      paw.pos.x += sgn * Math.sin(Math.PI * u) * k.tap.out;
    } else if (shown && since >= 0 && since < FIGURE_TAP) {
      if (!paw.landed) { paw.landed = true; paw.landAt = now; }
      paw.pos.copy(keyTarget(paw, false)).lerp(hoverP, 0.55 * smooth(0, 1, (since - FIGURE_RISE) / FIGURE_FALL));
    } else if (shown && paw.held.length) {
      paw.pos.lerp(keyTarget(paw, true), 1 - Math.exp(-24 * dt));
    } else if (!(shown && since >= FIGURE_TAP && since < 178)) {
      paw.landed = true;
      const actPaws = poses.filter((q) => q.pose.paws?.[paw.side]);
      const actW = actPaws.reduce((a, q) => a + q.w, 0);
      /** @type {Vec3 | null} */
      const actGoal = actW > 0 ? /** @type {Vec3} */ ([0, 1, 2].map((i) => actPaws.reduce((a, q) => a + /** @type {Vec3} */ (q.pose.paws?.[paw.side])[i] * q.w, 0) / actW)) : null;
      const peekGoal = p > 0.02 ? pk.getPawTarget(paw.side, upper, arms[paw.side].shoulder, new THREE.Vector3()) : null;
      const mg = intoBox(paw.side, mouseGoalW);
      const row = pawGoalRow({ side: paw.side, k, now, mousing, shielding, grab: B.grab, celebrating, shown, peek: p,
        wave: B.waveAmt, hover, otherActive: now - other.tapAt < 118, following, pdy, actSum: actW, rhythm, beat,
        mouseGoal: [mg.x, mg.y, mg.z], peekGoal: peekGoal ? [peekGoal.x, peekGoal.y, peekGoal.z] : [0, 0, 0], actGoal,
        yahaHidden: !shown && winkOn && M.yahaHiddenPaws ? M.yahaHiddenPaws : null });
      paw.pos.lerp(vec(row.goal), 1 - Math.exp(-row.rate * dt));
    }
    arms[paw.side].pose(paw.pos, maxStretch, B.shield);
  }
}

/**
 * The mouse prop, the caps and the keyboard's dip.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
 */
function poseDesk(rig, s, m, now, dt) {
  const { paws, board, mouse, mouseAt } = rig;
  const { mousing } = m;
  // Mouse prop, caps, keyboard dip.
  mouse.group.position.set(mouseAt.x + (mousing ? Math.min(Math.sin(now / 170) * 0.05 + Math.sin(now / 410) * 0.03, 0.04) : 0), 0,
    mouseAt.z + (mousing ? Math.cos(now / 230) * 0.04 : 0));
  mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: board.pressed });
  board.syncCaps((key) => key.lit);
  const landing = Math.max(paws.L.landAt, paws.R.landAt);
  board.group.position.y = now >= landing ? -0.024 * Math.exp(-(now - landing) / 55) : 0;
}

/**
 * The head's goal row, the acts' and the peek's pull, eased.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
 */
function aimHead(rig, s, m, now, dt) {
  const { k, B, head } = rig;
  const { asleep, grabbed, petted, shielding, aiWaiting, mousing, beat, rhythm, rSide, peekDir, celebrating, looking, following, pdx, pdy,
    pk, p, actSum, B0, poses, winkOn } = m;
  // Head.
  const hg = headGoalRow({ k, now, asleep, shielding, celebrating, petted, petSide: s.petSide ?? -1, rhythm, peekDir, beat,
    rhythmSide: rSide, looking, lastPaw: B.lastPaw, aiWaiting, following, pdx, pdy, wink: winkOn, mousing,
    earKick: s.earKick ?? 0, yaha: winkOn });
  let { turn, nod, tilt } = hg;
  if (actSum > 0.01 && !grabbed && !shielding && !petted && !celebrating && p < 0.08) {
    const hp = poses.filter((q) => q.pose.head);
    const hw = hp.reduce((a, q) => a + q.w, 0);
    if (hw > 0) {
      const m = Math.min(1, actSum);
      const av = [0, 1, 2].map((i) => hp.reduce((a, q) => a + /** @type {Vec3} */ (q.pose.head)[i] * q.w, 0) / hw);
      turn += (av[0] - turn) * m; nod += (av[1] - nod) * m; tilt += (av[2] - tilt) * m;
    }
  }
  if (p > 0.01 && !asleep && !shielding && !grabbed && !celebrating) {
    const pt = pk.headTurn + (following ? clamp(Math.tanh(0.22 * pdx) * 0.14, -0.14, 0.14) : 0);
    const pn = B0 + pk.headNod + (following ? clamp(-Math.tanh(0.22 * pdy) * 0.10, -0.10, 0.10) : 0);
    turn += (pt - turn) * p; nod += (pn - nod) * p; tilt += (pk.headTilt - tilt) * p;
  }
  const fast = shielding || B.shield > 0.08;
  B.turn = ease(B.turn, turn, fast ? 15 : 7.5, dt);
  B.nod = ease(B.nod, nod, fast ? 16 : 8.5, dt);
  B.tilt = ease(B.tilt, tilt, fast ? 13 : 5.5, dt);
  head.rotation.set(B.nod, B.turn, B.tilt);
}

/**
 * Lids, the happy and winking eyes and the gaze.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} dt
 */
function poseEyes(rig, s, m, dt) {
  const { k, B, eyes, winkArc, E } = rig;
  const { sleep, petted, aiWaiting, celebrating, looking, following, pdx, pdy, tr, winkOn, blinking } = m;
  // Eyes.
  const lidGoal = Math.max(sleep, tr.rest, s.close ?? 0, B.shield, blinking ? 1 : 0);
  B.lid = ease(B.lid, lidGoal, 22, dt);
  const shut = B.lid >= 0.5;
  const happy = !shut && (petted || celebrating || tr.happy);
  const winkEye = !shut && !happy && (winkOn || aiWaiting);
  const [g, hgz] = k.gaze.follow;
  const lsg = B.lastPaw === 'L' ? -1 : 1;
  B.gazeX = ease(B.gazeX, following ? clamp(Math.tanh(0.35 * pdx) * g, -g, g) : looking ? lsg * k.gaze.look[0] : 0, 12, dt);
  B.gazeY = ease(B.gazeY, following ? clamp(-Math.tanh(0.45 * pdy) * hgz, -hgz, hgz) : looking ? -k.gaze.look[1] : 0, 12, dt);
  eyes.forEach((e, i) => {
    const right = i === 1;
    e.open.visible = !shut && !happy && !(right && winkEye);
    e.happy.visible = happy;
    e.shut.visible = shut;
    e.hi.position.set(E.highlight[1] + B.gazeX * E.gazeK[0], E.highlight[2] + B.gazeY * E.gazeK[0], E.highlight[3]);
    if (e.lowHi && E.lowHighlight) e.lowHi.position.set(E.lowHighlight[1] + B.gazeX * E.gazeK[1], E.lowHighlight[2] + B.gazeY * E.gazeK[1], E.lowHighlight[3]);
    e.open.position.set(B.gazeX * 0.4, B.gazeY * 0.4, 0);
  });
  winkArc.visible = winkEye;
  return happy;
}

/**
 * The member's own parts.
 * @param {FigureRigParts} rig @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
 * @param {number} jump @param {boolean} happy
 */
function poseMemberParts(rig, s, m, now, dt, jump, happy) {
  const { M, B, model } = rig;
  const { sleep, asleep, petted, shielding, beat, rSide, typing, celebrating, following, pdy, act, w, winkOn } = m;
  // The member's own parts.
  M.update?.(model, { now, dt, asleep, sleep, petted, typing, beat, rhythmSide: rSide, celebrating, shielding, pet: B.pet,
    shield: B.shield, jump, headTilt: B.tilt, wink: winkOn, weights: w, earKick: s.earKick ?? 0, following, pdy, happy,
    jumping: jump > 0.02, actKind: act.kind, actU: clamp(act.u, 0, 1) });
}

/**
 * The sparkles' pulse.
 * @param {FigureRigParts} rig @param {FigureStep} m @param {number} now
 */
function poseSparkles(rig, m, now) {
  const { k, model } = rig;
  const { sleep, petted, celebrating, tr, winkOn } = m;
  // Sparkles.
  const sp = k.sparkle;
  const lively = winkOn || celebrating || tr.lively;
  const pulse = [0.72 + 0.28 * Math.sin(now / sp.periods[0]), 0.72 + 0.28 * Math.cos(now / sp.periods[1])];
  const boost = lively || petted ? 1 : sp.boost;
  const quiet = clamp(1 - Math.max(sleep, sp.quiet * tr.rest), 0, 1);
  model.sparkles.forEach((m, i) => {
    m.scale.setScalar(pulse[i] * (lively ? sp.big[i] : sp.small[i]));
    /** @type {THREE.MeshBasicMaterial} */ (m.material).opacity = boost * ((i ? 0.45 : 0.55) + 0.42 * pulse[i]) * quiet;
  });
}

/**
 * The sprite effects and the animating flag.
 * @param {FigureRigParts} rig @param {FigureStep} m @param {number} now @param {number} dt
 */
function updateSprites(rig, m, now, dt) {
  const { M, k, B, amounts, vfx, headWorld } = rig;
  const { asleep, grabbed, petted, shielding, mousing, typing, celebrating, p, act, tr } = m;
  // Sprite effects and the animating flag.
  const blocked = grabbed || shielding || typing || mousing || p > 0.12;
  const sleepAmt = blocked ? 0 : asleep ? 1 : Math.min(1, tr.sleepFx);
  const fx = vfx.update({
    anchor: headWorld, sleepAmt, snoreAmt: M.vfx.snore ? sleepAmt : 0,
    moodAmt: blocked || asleep || sleepAmt > 0.25 ? 0 : Math.min(1, tr.mood + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
    offsets: M.vfx.offsets, halo: M.vfx.halo, drift: M.vfx.drift, t: now / 1000, phase: B.phase, dt,
  });
  const running = act.kind ? M.acts.find((a) => a.kind === act.kind) : null;
  B.animating = M.acts.some((a) => Math.abs(amounts[a.kind] - (running === a ? actEnvelope(act.u, k.acts.edge) : 0)) > 0.01) ||
    Boolean(running && (!running.calm || act.u < tr.edge || act.u > 1 - tr.edge)) || fx.animating;
}

/**
 * The rendering of a figure built by the template.
 * @param {{M: import('./figure-template.js').FigureMember, fig: FigureParts, canvas: HTMLCanvasElement, scene: THREE.Scene,
 *   camera: THREE.PerspectiveCamera, vfx: ReturnType<typeof import('./looks.js').createIpVfxController>,
 *   behaviour: FigureBehaviour, toCanvas: (world: THREE.Vector3) => {x: number, y: number}}} o
 */
export function createFigureRig({ M, fig, canvas, scene, camera, vfx, behaviour, toCanvas }) {
  const k = M.k;
  const KEY_TOP = FIGURE_KEY_TOP;
  const { B, paws, amounts } = behaviour;
  const { board, mouse, mouseAt, root, upper, head, model, eyes, winkArc, plush, armHits, arms, E } = fig;
  /** A world point in upper-body space, clamped to the paw's box. @param {PawSide} side @param {THREE.Vector3} world */
  const intoBox = (side, world) => {
    upper.updateWorldMatrix(true, false);
    const t = upper.worldToLocal(world.clone());
    const c = clampToBox(k, side, [t.x, t.y, t.z]);
    return t.set(c[0], c[1], c[2]);
  };
  /** @param {{side: PawSide, keyX: number, keyZ: number}} paw @param {boolean} holding */
  const keyTarget = (paw, holding) => intoBox(paw.side, new THREE.Vector3(paw.keyX, KEY_TOP + (holding ? 0.03 : 0.05), paw.keyZ));

  // ---- hit testing ----
  const rayAt = canvasRay(canvas, scene, camera);
  const bodyHits = [...model.bodyMeshes, ...armHits];
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (B.disposed) return null;
    const ray = rayAt(x, y);
    const visible = (/** @type {THREE.Object3D} */ o) => {
      for (let p = /** @type {THREE.Object3D | null} */ (o); p; p = p.parent) if (!p.visible) return false;
      return true;
    };
    if (ray.intersectObjects(model.headMeshes.filter(visible), false).length) {
      const centre = toCanvas(head.getWorldPosition(new THREE.Vector3()));
      return { part: 'head', side: x < centre.x ? -1 : 1 };
    }
    if (ray.intersectObjects(bodyHits, false).length) return { part: 'body', side: 0 };
    // The mouse is part of the figure's desk: no mouse of its own to poke.
    return deskHit(ray, board, mouse) ? { part: 'desk', side: 0 } : null;
  }

  /** @type {FigureRigParts} */
  const rig = { M, k, B, paws, amounts, vfx, board, mouse, mouseAt, root, upper, head, model, eyes, winkArc, plush, arms, E, intoBox,
    keyTarget, headWorld: new THREE.Vector3() };
  /**
   * Poses the figure and the props for one frame.
   * @param {PetFrameState} s @param {FigureStep} m @param {number} now @param {number} dt
   */
  function pose(s, m, now, dt) {
    const jump = poseBody(rig, s, m, now, dt);
    poseFeetAndTail(rig, m, now, jump);
    posePaws(rig, s, m, now, dt);
    poseDesk(rig, s, m, now, dt);
    aimHead(rig, s, m, now, dt);
    const happy = poseEyes(rig, s, m, dt);
    poseMemberParts(rig, s, m, now, dt, jump, happy);
    poseSparkles(rig, m, now);
    updateSprites(rig, m, now, dt);
  }


  return { hitTest, pose };
}
