// @ts-check
// The cat's rendering: the figure posed from what the behaviour's frame step answers (lean and
// breath by shear, place, head, ears, paws and legs, the desk, eyes, tail, sprites), the soft
// parts redrawn only when they moved, and hit testing.
import * as THREE from 'three';
import { between, clamp, approach, smooth } from '../kit/family.js';
import { canvasRay } from '../kit/engine-shell.js';
import { smootherstep } from '../../shared/theme-kit.js';
import {
  CAT_COLORS, CAT_GEO, clampLegReach, clampTypingX, eyePatch, eyeShape, leanShear, legControl, legOutlineRadius, legRadius,
  lidGoal, mayBlink, shearedPoint, stepLid, tailNeedsRebuild, tailPoints, tailRadius, tubeGeometry,
} from './model.js';
import { FALL, RISE, TAP } from './behaviour.js';
import { catHeadGoal } from './posture-rules.js';

/** @typedef {import('../../shared/types.js').PetFrameState} PetFrameState */
/** @typedef {import('../../shared/types.js').PetHit} PetHit */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */
/** @typedef {ReturnType<typeof import('./figure.js').buildCatFigure>} CatFigure */
/** @typedef {ReturnType<typeof import('./behaviour.js').createCatBehaviour>} CatBehaviour */
/** @typedef {ReturnType<CatBehaviour['step']>} CatStep */
/** @typedef {CatFigure['legs'][number]} Leg */

/**
 * What the posing steps reach: the figure's parts, the behaviour's state and paws, the sprites,
 * the random source, the limb, eye and point helpers, the tail's last shape and scratch values.
 * @typedef {Pick<CatFigure, 'keys' | 'pressedColor' | 'setKeyLit' | 'board' | 'mouseAt' | 'mouse' | 'cat' | 'petRoot' | 'upper' |
 *   'G' | 'head' | 'ears' | 'legs' | 'legSeg' | 'legSides' | 'tailGroup' | 'tail' | 'keyTarget'> & {B: CatBehaviour['B'],
 *   paws: CatBehaviour['paws'], vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>, random: () => number,
 *   v: (p: {x: number, y: number, z: number}, sx?: number) => THREE.Vector3, shoulderOf: (sg: number) => THREE.Vector3,
 *   drawLimb: (leg: Leg, paw: THREE.Vector3, cover: number) => void,
 *   drawEyes: (c: number, happy: boolean, looking: boolean, grab: number) => void,
 *   tailShape: {drawn: {down: number, wag: number} | null}, headWorld: THREE.Vector3, shear: THREE.Matrix4, breathM: THREE.Matrix4}} CatRigParts
 */

/**
 * The upper body's lean and breath (by shear) and the cat's place.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now
 */
function poseBody(rig, s, m, now) {
  const { cat, petRoot, upper, B, shear, breathM } = rig;
  const { sleep, pk, p, b, jumpH, q } = m;
  // Body.
  leanShear(B.s, B.f, shear);
  breathM.makeScale(1 + 0.012 * b + q, 1 + 0.012 * b - 0.04 * sleep - 1.4 * q, 1 + 0.02 * b + 0.5 * q);
  upper.matrix.multiplyMatrices(shear, breathM);
  upper.matrixWorldNeedsUpdate = true;

  cat.position.set(B.shift * (1 - p) + (pk.rootX / 1.1) * p,
    (0.28 * (s.hop ?? 0) - 0.07 * B.mouseLean) * (1 - p) + jumpH * (1 - 0.5 * p) + pk.rootY * p + B.grab * (0.06 + Math.sin(now / 120) * 0.025), 0);
  cat.rotation.set(0, pk.rootRotY * p, pk.rootRotZ * p);
  cat.visible = true;
  petRoot.updateMatrixWorld(true);
}

/**
 * The head's place on the sheared body and its turn, nod and tilt.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 */
function aimHead(rig, s, m, now, dt) {
  const { G, head, B } = rig;
  const { shown, sleep, asleep, petted, grabbed, shielding, mousing, aiWaiting, looking, beat, rhythm, rSide, following, pdx, pdy, pk, p,
    peekDir, celebrating, loafRest, groom, watch, b } = m;
  // Head place and pose.
  shearedPoint(B.s, B.f, { x: 0, y: G.y + 0.018 * b - 0.14 * Math.max(sleep, 0.78 * loafRest), z: G.z - 0.5 * B.f }, head.position);
  const quiet = !grabbed && !shielding && !petted && !celebrating && p < 0.08;
  const lastSg = B.lastPaw === 'L' ? -1 : 1;
  const hg = catHeadGoal({ asleep, shielding, celebrating, petted, petSide: s.petSide ?? 1, looking, lastSg, aiWaiting, shown, p,
    pk, following, pdx, pdy, rhythm, peekDir, beat, rSide, grabbed, mousing, quiet, groom, loaf: B.loaf, watch, now });
  const fast = shielding || B.shield > 0.08;
  B.turn = approach(B.turn, hg[0], fast ? 15 : 7, dt);
  B.nod = approach(B.nod, hg[1], fast ? 15 : 6, dt);
  B.tilt = approach(B.tilt, hg[2], fast ? 12 : 5, dt);
  head.rotation.set(B.nod, B.turn, B.tilt);
  head.updateMatrixWorld(true);
  return lastSg;
}

/**
 * The ears, relaxed or perked.
 * @param {CatRigParts} rig @param {CatStep} m
 */
function poseEars(rig, m) {
  const { ears, B } = rig;
  const { sleep, asleep, aiWaiting, beat, rhythm, pk, p, peekDir, celebrating, loafRest, watch } = m;
  // Ears.
  const perk = (!asleep ? (rhythm ? 0.06 + 0.13 * beat : peekDir ? 0.05 : 0) : 0) + p * (0.06 * pk.waveAmt + 0.05 * pk.tapBeat) + 0.12 * watch;
  const relax = 0.15 * Math.max(sleep, 0.85 * loafRest) + 0.2 * B.pet - 0.12 * B.grab + 0.16 * B.shield - 0.12 * (aiWaiting || celebrating ? 1 : 0) - perk;
  ears.forEach((ear, i) => {
    const sg = i === 0 ? -1 : 1;
    ear.rotation.z = -sg * (0.24 + relax) + (!asleep ? sg * beat * 0.07 : 0);
  });
}

/**
 * Each paw: striking and holding keys, else its goal (mouse, held, shield, peek, cheer, AI wave, hover, rest); then its leg.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 */
function posePaws(rig, s, m, now, dt) {
  const { mouse, cat, head, legs, keyTarget, B, paws, v, shoulderOf, drawLimb } = rig;
  const { shown, shielding, mousing, hovering, pk, p, celebrating, groom } = m;
  // Paws.
  const mouseWorld = mouse.group.position;
  for (const paw of [paws.L, paws.R]) {
    const sg = paw.sg;
    const since = now - paw.tapAt;
    const covering = B.shield > 0.03;
    const typesNow = shown && (paw.held.length > 0 || since < 192) && !covering;
    if (typesNow) {
      const target = keyTarget(paw);
      target.x = clampTypingX(target.x, paw.side);
      if (since < TAP) {
        const e = 1 - (1 - Math.min(1, since / 64)) ** 3;
        const top = Math.max(paw.from.y, target.y + 0.6);
        paw.pos.x = paw.from.x + (target.x - paw.from.x) * e;
        paw.pos.z = paw.from.z + (target.z - paw.from.z) * e;
        if (since < RISE) paw.pos.y = paw.from.y + (top - paw.from.y) * (since / RISE);
        else { const u = (since - RISE) / FALL; paw.pos.y = top + (target.y - 0.03 - top) * u * u; }
      } else {
        if (!paw.landed) { paw.landed = true; B.landAt = now; }
        if (paw.held.length) paw.pos.lerp(target.setY(target.y - 0.04), Math.min(1, 30 * dt));
        else paw.pos.lerp(v(CAT_GEO.hover, sg).setZ(CAT_GEO.hover.z + 0.6 * B.f), Math.min(1, 20 * dt));
      }
    } else {
      if (!paw.landed) { paw.landed = true; B.landAt = now; }
      /** @type {[THREE.Vector3, number]} */
      let goal;
      const noKey = !shown || paw.held.length === 0;
      if (paw.side === 'L' && mousing && !shielding) {
        goal = [cat.worldToLocal(new THREE.Vector3(mouseWorld.x + 0.04, s.mouseDown ? 0.24 : 0.28, mouseWorld.z - 0.03)), 16];
      } else if (B.grab > 0.05) {
        const hp = v(CAT_GEO.hover, sg);
        goal = [hp.set(hp.x * 0.8, hp.y + 0.1 + Math.sin(now / 130 + (sg < 0 ? 0 : 1.6)) * 0.05, hp.z), 14];
      } else if (B.shield > 0.03) {
        const eye = cat.worldToLocal(head.localToWorld(new THREE.Vector3(sg * 0.27, 0.09 + Math.sin(now / 320 + sg) * 0.015, 0.86)));
        eye.z += Math.sin(Math.PI * B.shield) * 0.20;
        goal = [eye, 24];
      } else if (!shown && p > 0.02) {
        goal = [pk.getPawTarget(paw.side, cat, shoulderOf(sg), new THREE.Vector3()), pk.waveAmt > 0.05 ? 20 : 14];
      } else if (celebrating && noKey) {
        goal = [new THREE.Vector3(sg * 0.66, 1.46 + Math.sin(now / 80 + sg) * 0.09, 0.72), 16];
      } else if (paw.side === 'R' && B.aiWave > 0.05 && noKey) {
        goal = [new THREE.Vector3(0.68 + Math.sin(now / 72) * 0.16, 1.48 + Math.cos(now / 72) * 0.06, 0.76), 18];
      } else if (hovering) {
        goal = [v(CAT_GEO.hover, sg).setZ(CAT_GEO.hover.z + 0.6 * B.f).add(new THREE.Vector3(0, Math.sin(now / 240 + (sg < 0 ? 0 : 1.8)) * 0.004, 0)), 20];
      } else if (p > 0.02) {
        goal = [v(CAT_GEO.rest, sg).lerp(pk.getPawTarget(paw.side, cat, shoulderOf(sg), new THREE.Vector3()), p), 14];
      } else {
        const g = v(CAT_GEO.rest, sg);
        if (paw.side === 'R' && groom > 0) g.lerp(new THREE.Vector3(0.58 + Math.sin(now / 210) * 0.06, 2.04 + Math.cos(now / 210) * 0.08, 0.78 + Math.sin(now / 210) * 0.04), groom);
        if (B.loaf > 0) g.lerp(new THREE.Vector3(sg * 0.13, 0.14, 0.46), smootherstep(0, 1, B.loaf));
        goal = [g, 9];
      }
      paw.pos.lerp(goal[0], Math.min(1, goal[1] * dt));
    }
    drawLimb(legs[sg < 0 ? 0 : 1], paw.pos, Math.max(B.shield, p));
  }
}

/**
 * The desk: caps, the board's dip and the mouse's wiggle.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 */
function poseDesk(rig, s, m, now, dt) {
  const { keys, pressedColor, setKeyLit, board, mouseAt, mouse, B } = rig;
  const { mousing } = m;
  // Desk: caps, board dip, mouse wiggle.
  keys.forEach((k, i) => {
    if (k.lit === k.prevLit) return;
    k.prevLit = k.lit;
    setKeyLit(i, k.lit);
  });
  board.position.y = -0.025 * Math.exp(-Math.max(0, now - B.landAt) / 55);
  mouse.group.position.set(mouseAt.x + (mousing ? Math.min(Math.sin(now / 170) * 0.05 + Math.sin(now / 410) * 0.03, 0.04) : 0), 0,
    mouseAt.z + (mousing ? Math.cos(now / 230) * 0.04 : 0));
  mouse.update(dt, { mousing, pressed: Boolean(s.mouseDown), hitColor: pressedColor });
}

/**
 * Blinks, lids and the gaze.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 * @param {number} lastSg
 */
function poseEyes(rig, s, m, now, dt, lastSg) {
  const { B, random, drawEyes } = rig;
  const { shown, sleep, petted, grabbed, shielding, mousing, aiWaiting, looking, beat, rhythm, following, pdx, pdy, pk, p, peekDir,
    celebrating, loafRest, groom, watch } = m;
  // Eyes.
  if (!s.noBlink && now >= B.blinkAt && mayBlink(grabbed, loafRest)) {
    B.blinkUntil = now + 130;
    B.blinkAt = now + between(random, 2600, 5600);
  }
  const goalLid = lidGoal({ sleep, loafRest, groom, close: s.close ?? 0, squint: s.squint ?? 0, shield: B.shield,
    blinking: now < B.blinkUntil, petted, celebrating });
  B.lid = stepLid(B.lid, goalLid, dt);
  const happy = (B.pet > 0.5 || celebrating || groom > 0.45) && !shielding && B.shield < 0.25;
  let gx = 0, gy = 0;
  if (watch > 0.3) { gx = 0.88; gy = 0.48; } else if (looking) { gx = -lastSg * 0.5; gy = 1; } else if (aiWaiting) { gx = 0.06; gy = -0.35; }
  else if (!shown && p > 0.02) { gx = clamp(2.2 * pk.gazeX + clamp(0.45 * pdx, -0.2, 0.2), -0.65, 0.65); gy = clamp(2.2 * pk.gazeY + clamp(0.45 * pdy, -0.2, 0.2), -0.45, 0.45); }
  else if (peekDir && rhythm) { gx = 0.6 * peekDir; gy = -0.06 + 0.12 * beat; } else if (following) { gx = clamp(2.4 * pdx, -1, 1); gy = clamp(2.4 * pdy, -1, 1); }
  else if (peekDir) { gx = 0.45 * peekDir; gy = -0.04; } else if (mousing) { gx = -0.8; gy = 1; }
  B.gazeX = approach(B.gazeX, gx, 9, dt);
  B.gazeY = approach(B.gazeY, gy, 9, dt);
  drawEyes(B.lid, happy, looking, B.grab);
}

/**
 * The tail: lowered when resting, its wag, rebuilt only when its shape moved.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 */
function poseTail(rig, s, m, now, dt) {
  const { legSeg, legSides, tailGroup, tail, B, tailShape } = rig;
  const { asleep, typing, beat, rhythm, p, celebrating, loafRest, groom, watch } = m;
  // Tail.
  B.down = approach(B.down, asleep || loafRest > 0.4 ? 1 : 0, 2.6, dt);
  const wag = B.grab * Math.sin(now / 95) * 0.7 + B.pet * Math.sin(now / 260) * 0.35 + (celebrating ? Math.sin(now / 75) * 0.65 : 0) +
    (rhythm && !asleep ? Math.sin(now / 135) * (0.16 + 0.22 * beat) : 0) + (p > 0.02 && !asleep ? Math.sin(now / 320) * (0.10 + 0.22 * (s.peekHover ? 1 : 0)) : 0) +
    watch * Math.sin(now / 150) * 0.85 + groom * Math.sin(now / 620) * 0.22;
  const next = { down: B.down, wag };
  if (tailNeedsRebuild(tailShape.drawn, next)) {
    tailShape.drawn = next;
    tubeGeometry(new THREE.CatmullRomCurve3(tailPoints(next.down, next.wag)), tailRadius, legSeg, legSides, tail.geometry);
  }
  tailGroup.rotation.z = Math.sin(now / 900) * 0.05 * (1 - B.down) + (typing || rhythm ? Math.sin(now / 160) * 0.028 : 0);
}

/**
 * The sprites over the head and the animating flag.
 * @param {CatRigParts} rig @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
 */
function updateSprites(rig, s, m, now, dt) {
  const { head, B, vfx, headWorld } = rig;
  const { asleep, petted, grabbed, shielding, mousing, typing, p, celebrating, act, gGoal, lGoal, wGoal, loafRest, groom, watch, jumping } = m;
  // Sprites and the animating flag.
  const blocked = grabbed || shielding || typing || mousing || p > 0.12 || Boolean(s.viewDebug);
  const zz = blocked ? 0 : asleep ? 1 : loafRest;
  head.getWorldPosition(headWorld);
  const fx = vfx.update({
    anchor: headWorld, sleepAmt: zz, snoreAmt: zz,
    moodAmt: blocked || asleep || loafRest > 0.25 ? 0 : Math.min(1, 0.85 * groom + 0.75 * watch + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0)),
    offsets: [0.68, 0.12], halo: [0.96, 0.18], drift: [0.42, 0.46], t: now / 1000, phase: B.phase, dt,
  });
  const lu = act.kind === 'cat_loaf' ? act.u : -1;
  B.animating = Math.abs(B.groom - gGoal) > 0.01 || Math.abs(B.loaf - lGoal) > 0.01 || Math.abs(B.watch - wGoal) > 0.01 ||
    act.kind === 'groom_paw' || act.kind === 'curious_tail' || (lu >= 0 && (lu < 0.2 || lu > 0.8)) || jumping || fx.animating;
}

/**
 * The cat's rendering around its figure and desk.
 * @param {{fig: CatFigure, canvas: HTMLCanvasElement, scene: THREE.Scene, camera: THREE.PerspectiveCamera,
 *   vfx: ReturnType<typeof import('../kit/looks.js').createIpVfxController>, behaviour: CatBehaviour,
 *   toCanvas: (world: THREE.Vector3) => {x: number, y: number}, random: () => number}} o
 */
export function createCatRig({ fig, canvas, scene, camera, vfx, behaviour, toCanvas, random }) {
  const { B, paws } = behaviour;
  const { keys, deskGroup, pressedColor, setKeyLit, board, mouseAt, mouse, cat, petRoot, upper, body, G, head, headBall,
    ears, eyes, legs, legSeg, legSides, tailGroup, tail, keyTarget } = fig;
  const v = (/** @type {{x: number, y: number, z: number}} */ p, sx = 1) => new THREE.Vector3(sx * p.x, p.y, p.z);
  /** The tail's shape last drawn (it is rebuilt only when that moved). */
  const tailShape = { drawn: /** @type {{down: number, wag: number} | null} */ (null) };

  const rayAt = canvasRay(canvas, scene, camera);
  const v3 = new THREE.Vector3();
  /** @param {number} x @param {number} y @returns {PetHit | null} */
  function hitTest(x, y) {
    if (!cat.visible || B.disposed) return null;
    const ray = rayAt(x, y);
    if (ray.intersectObjects([headBall, ...ears], false).length) {
      const centre = toCanvas(head.getWorldPosition(v3));
      return { part: 'head', side: x < centre.x ? -1 : 1 };
    }
    const bodyParts = [body, tail, ...legs.flatMap((l) => [l.fill, l.ball, l.sock])];
    if (ray.intersectObjects(bodyParts, false).length) return { part: 'body', side: 0 };
    if (deskGroup.visible && ray.intersectObjects([deskGroup, mouse.group], true).length) return { part: 'desk', side: 0 };
    return null;
  }

  // ---- drawing the soft parts ----
  const shoulderOf = (/** @type {number} */ sg) => shearedPoint(B.s, B.f, { x: sg * CAT_GEO.shoulder.x, y: CAT_GEO.shoulder.y, z: CAT_GEO.shoulder.z });
  /** @param {Leg} leg @param {THREE.Vector3} paw @param {number} cover */
  function drawLimb(leg, paw, cover) {
    const sg = leg.side === 'L' ? -1 : 1;
    const sh = shoulderOf(sg);
    clampLegReach(sh, paw, B.shield, B.peek);
    const key = [sh.x, sh.y, sh.z, paw.x, paw.y, paw.z, B.shield];
    const moved = !leg.drawn || key.some((n, i) => Math.abs(n - /** @type {number[]} */ (leg.drawn)[i]) >= (i === 6 ? 0.01 : 0.002));
    leg.sock.position.copy(paw);
    leg.ball.position.copy(sh);
    /** @type {THREE.MeshBasicMaterial} */ (leg.fill.material).color.setHex(CAT_COLORS.fur).lerp(new THREE.Color(CAT_COLORS.shieldArm), B.shield);
    if (!moved) return;
    leg.drawn = key;
    const tip = paw.clone().add(new THREE.Vector3(0, 0.0445, -0.089));
    const curve = new THREE.QuadraticBezierCurve3(sh, legControl(sh, tip, sg, cover, paw.y), tip);
    const far = Math.hypot(tip.x - sh.x, tip.z - sh.z);
    const outLift = Math.max(smooth(0.6, 1.0, far), smooth(0.25, 0.7, paw.y));
    tubeGeometry(curve, legRadius, legSeg, legSides, leg.fill.geometry);
    tubeGeometry(curve, (t) => legOutlineRadius(t, B.shield, outLift), legSeg, legSides, leg.outline.geometry);
  }

  /** @param {number} c @param {boolean} happy @param {boolean} looking @param {number} grab */
  function drawEyes(c, happy, looking, grab) {
    const shape = eyeShape(c, happy);
    const key = [c, B.gazeX, B.gazeY, happy ? 1 : 0].map((n) => Math.round(n * 200)).join();
    for (const eye of eyes) {
      if (eye.drawn === key) continue;
      eye.drawn = key;
      const { sg, parts } = eye;
      const turn = -sg * 0.08, cx = sg * 0.27;
      const cy = 0.18 - shape.drop;
      const irisMat = /** @type {THREE.MeshBasicMaterial} */ (parts.iris.material);
      irisMat.color.setHex(shape.arc ? CAT_COLORS.line : CAT_COLORS.eye);
      const ih = shape.arc ? 0.045 : shape.h;
      eyePatch({ cx, cy, hw: 0.2 * (shape.arc ? shape.arcWidth : 1), hh: ih, turn, lift: 0.006 }, parts.iris.geometry);
      const lidH = shape.arc ? ih * 0.8 : 0.158 * c;
      parts.lid.visible = lidH > 0.004;
      const lidY = shape.lidOver === 'upper' ? cy + ih - lidH * 0.9 : cy - ih + lidH * 0.9;
      eyePatch({ cx, cy: lidY, hw: 0.215 * (shape.arc ? shape.arcWidth : 1), hh: lidH, turn, lift: 0.012 }, parts.lid.geometry);
      const pw = 0.06 * (looking ? 1.2 : 1) * (1 + 0.35 * grab);
      const px = cx + B.gazeX * 0.084, py = cy - B.gazeY * 0.054;
      parts.pupil.visible = shape.pupil;
      eyePatch({ cx: px, cy: py, hw: pw, hh: Math.min(0.12, shape.h * 0.85), turn, lift: 0.008 }, parts.pupil.geometry);
      parts.glint.visible = shape.glint;
      eyePatch({ cx: px - pw * 0.45, cy: py + pw * 0.7, hw: 0.32 * pw, hh: 0.32 * pw, turn, lift: 0.010 }, parts.glint.geometry);
    }
  }

  /** @type {CatRigParts} */
  const rig = { keys, pressedColor, setKeyLit, board, mouseAt, mouse, cat, petRoot, upper, G, head, ears, legs, legSeg, legSides,
    tailGroup, tail, keyTarget, B, paws, vfx, random, v, shoulderOf, drawLimb, drawEyes, tailShape,
    headWorld: new THREE.Vector3(), shear: new THREE.Matrix4(), breathM: new THREE.Matrix4() };
  /**
   * Poses the figure and the props for one frame.
   * @param {PetFrameState} s @param {CatStep} m @param {number} now @param {number} dt
   */
  function pose(s, m, now, dt) {
    poseBody(rig, s, m, now);
    const lastSg = aimHead(rig, s, m, now, dt);
    poseEars(rig, m);
    posePaws(rig, s, m, now, dt);
    poseDesk(rig, s, m, now, dt);
    poseEyes(rig, s, m, now, dt, lastSg);
    poseTail(rig, s, m, now, dt);
    updateSprites(rig, s, m, now, dt);
  }


  /** Legs, tail, body and eyes at rest, so hit tests before the first frame find them. */
  function restPose() {
    for (const leg of legs) drawLimb(leg, paws[leg.side].pos, 0);
    tailShape.drawn = { down: 0, wag: 0 };
    tubeGeometry(new THREE.CatmullRomCurve3(tailPoints(0, 0)), tailRadius, legSeg, legSides, tail.geometry);
    leanShear(0, 0, upper.matrix);
    shearedPoint(0, 0, { x: 0, y: G.y, z: G.z }, head.position);
    drawEyes(0, false, false, 0);
  }

  return { hitTest, pose, restPose };
}
