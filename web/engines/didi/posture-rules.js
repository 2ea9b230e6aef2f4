// @ts-check
// The didi's posture rules: pure functions of one frame's circumstances, so they are tested
// alone. The head's goal is the first row of its table that applies, then blended towards
// walking, sleep, a tail flick, an ear tilt, a wave and the strike.
import { clamp, smooth } from '../kit/family.js';

/** Exponential approach of `v` to `goal` at rate `k` over `dt` seconds. @param {number} v @param {number} goal @param {number} k @param {number} dt */
export const ease = (v, goal, k, dt) => v + (goal - v) * (1 - Math.exp(-k * dt));
/** @param {number[]} a @param {number[]} b @param {number} t */
export const mix3 = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

/**
 * What the head's goal depends on in one frame.
 * @typedef {{jumping: boolean, shielding: boolean, petted: boolean, petSide: number, lookKeys: boolean, lastSide: number,
 *   aiWaiting: boolean, p: number, shown: boolean, pk: {headTurn: number, headNod: number, headTilt: number},
 *   following: boolean, pdx: number, pdy: number, rhythm: boolean, awake: boolean, sa: number, peekDir: number,
 *   beat: number, rSide: number, pose: import('./episodes.js').EpisodeFrame, lieW: number, grabbed: boolean,
 *   mousing: boolean, stand: number, walking: number, sleepE: number, flick: number, grumpy: number, dir: number,
 *   huff: number, now: number, B: {shield: number, earTiltAt: number, earTiltSide: number, waveSide: string, wave: number}}} HeadCircumstances
 */

/**
 * The head's turn, nod and tilt goals (radians) for one frame.
 * @param {HeadCircumstances} c @returns {{turn: number, nod: number, tilt: number}}
 */
export function didiHeadGoal(c) {
  const { jumping, shielding, petted, petSide, lookKeys, lastSide, aiWaiting, p, shown, pk, following, pdx, pdy, rhythm,
    awake, sa, peekDir, beat, rSide, pose, lieW, grabbed, mousing, stand, walking, sleepE, flick, grumpy, dir, huff, now, B } = c;
  const t = now;
  let turn = 0, nod = 0, tilt = 0;
  const step = pose.stepKind;
  if (jumping) { nod = -0.15; }
  else if (shielding || B.shield > 0.08) { turn = -0.18; nod = 0.06; tilt = 0.09; }
  else if (petted) { turn = -0.08 * petSide; nod = -0.12; tilt = 0.12 * petSide + 0.06 * Math.sin(t / 330); }
  else if (lookKeys) { turn = 0.26 * lastSide; nod = 0.28; }
  else if (aiWaiting) { turn = 0.08; nod = -0.14; tilt = 0.11 + 0.05 * Math.sin(t / 420); }
  else if (p > 0.02 && !shown) {
    turn = pk.headTurn + (following ? clamp(0.22 * pdx, -0.18, 0.18) : 0);
    nod = pk.headNod + (following ? clamp(0.20 * pdy, -0.14, 0.18) : 0);
    tilt = pk.headTilt;
  } else if (rhythm && awake && sa < 0.35) {
    turn = peekDir ? peekDir * (0.28 + 0.08 * beat) : rSide * 0.12 + 0.07 * Math.sin(t / 360);
    nod = -0.05 + 0.16 * beat;
    tilt = peekDir ? -peekDir * 0.09 + rSide * (0.05 + 0.07 * beat) : rSide * (0.08 + 0.08 * beat);
  } else if (step === 'stretch') { nod = -0.3 * pose.stretch; }
  else if (step === 'chase') { turn = 0.6 * pose.chaseDir; }
  else if (step === 'lick') { turn = -0.14 * pose.lick; nod = 0.24 * pose.lick; tilt = 0.08 * pose.lick; }
  else if (step === 'lie' || lieW > 0.12) {
    const side = pose.yaw > 0 ? -1 : 1;
    turn = 0.22 * side + (following ? clamp(0.35 * pdx, -0.28, 0.28) : 0.12 * Math.sin(t / 3100));
    nod = following ? clamp(0.28 * pdy, -0.08, 0.22) : 0.08;
    tilt = 0.06 * Math.sin(t / 2700);
  } else if (following) {
    turn = clamp(0.55 * pdx, -0.42, 0.42); nod = clamp(0.45 * pdy, -0.24, 0.4); tilt = grabbed ? 0.08 * Math.sin(t / 140) : 0;
  } else if (mousing) { turn = -0.34; nod = 0.22; }
  else if (peekDir) { turn = peekDir * 0.24 + 0.05 * Math.sin(t / 2400); nod = -0.04; tilt = -peekDir * 0.08 + 0.03 * Math.sin(t / 2200); }
  else {
    turn = 0.05 * Math.sin(t / 2600) + 0.32 * stand * Math.sin(t / 1900);
    nod = -0.06 * stand;
    tilt = grabbed ? 0.08 * Math.sin(t / 140) : 0.07 * stand * Math.sin(t / 2300);
  }
  const walkW = smooth(0.03, 0.22, walking) * pose.gaitAmp;
  if (walkW > 0 && !jumping && !petted && !lookKeys && !pose.chasing) {
    turn += (-0.32 * Math.sign(pose.yaw) - turn) * walkW;
    nod += (0.04 + 0.03 * Math.sin(4 * Math.PI * pose.gaitPhase) - nod) * walkW;
    tilt += (0 - tilt) * walkW;
  }
  if (sleepE > 0 && !jumping && !petted) {
    turn += (0.24 * lieW - turn) * sleepE;
    nod += (0.28 + (0.12 - 0.28) * lieW - nod) * sleepE;
    tilt += (0.14 + (0.08 - 0.14) * lieW - tilt) * sleepE;
  }
  if (flick > 0) { turn += (0.46 - turn) * flick; tilt += (-0.1 - tilt) * flick; }
  const et = (now - B.earTiltAt) / 620;
  if (et >= 0 && et < 1) tilt += 0.22 * Math.sin(Math.PI * et) * B.earTiltSide;
  const waveSgn = B.waveSide === 'L' ? -1 : 1;
  if (B.wave > 0.05) {
    turn += (0.14 * waveSgn - turn) * 0.65 * B.wave;
    tilt += (0.14 * waveSgn - tilt) * 0.65 * B.wave;
    nod += (-0.1 - nod) * 0.7 * B.wave;
  }
  if (grumpy > 0.15 && stand < 0.35) tilt += 0.06 * grumpy * Math.sin(t / 380);
  if (sa > 0.03 && stand < 0.35 && !jumping && !petted) {
    turn += (0.44 * dir - turn) * sa;
    nod += (-0.08 - nod) * sa;
    tilt += (-0.14 * dir - tilt) * sa + 0.05 * huff * Math.sin(t / 40);
  }
  return { turn, nod, tilt };
}

/**
 * How far the seated didi shifts along the desk towards the keys its paws work (and towards the
 * mouse): only at home with the keyboard shown.
 * @param {{kE: number, shown: boolean, x: number, mousing: boolean,
 *   activePaws: {side: string, keyX: number}[]}} c
 */
export function seatShiftGoal({ kE, shown, x, mousing, activePaws }) {
  let shiftGoal = 0;
  if (kE < 0.15 && shown && Math.abs(x) < 0.04) {
    const rKey = activePaws.find((pw) => pw.side === 'R' && pw.keyX > 0.45);
    const lKey = activePaws.find((pw) => pw.side === 'L' && pw.keyX < -0.35);
    if (mousing && rKey) shiftGoal = clamp(-0.18 + 0.16 * (rKey.keyX - 0.5), -0.24, 0.12);
    else if (mousing) shiftGoal = -0.46;
    else if (rKey) shiftGoal = clamp(0.40 * (rKey.keyX - 0.35), 0, 0.46);
    else if (lKey) shiftGoal = clamp(0.40 * (lKey.keyX + 0.25), -0.46, 0);
  }
  return shiftGoal;
}
