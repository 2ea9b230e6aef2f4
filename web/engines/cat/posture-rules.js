// @ts-check
// The cat's posture rules: pure functions of one frame's circumstances, tested alone. The head's
// goal is the first row of its table that applies, blended towards the idle acts while nothing
// else holds the cat; the seat shifts towards the keys the paws work and towards the mouse.
import { clamp } from '../kit/family.js';

/**
 * What the head's goal depends on in one frame.
 * @typedef {{asleep: boolean, shielding: boolean, celebrating: boolean, petted: boolean, petSide: number, looking: boolean,
 *   lastSg: number, aiWaiting: boolean, shown: boolean, p: number, pk: {headTurn: number, headNod: number, headTilt: number},
 *   following: boolean, pdx: number, pdy: number, rhythm: boolean, peekDir: number, beat: number, rSide: number,
 *   grabbed: boolean, mousing: boolean, quiet: boolean, groom: number, loaf: number, watch: number, now: number}} HeadCircumstances
 */

/**
 * The head's turn, nod and tilt goals (radians) for one frame.
 * @param {HeadCircumstances} c @returns {[number, number, number]}
 */
export function catHeadGoal(c) {
  const { asleep, shielding, celebrating, petted, looking, lastSg, aiWaiting, shown, p, pk, following, pdx, pdy, rhythm,
    peekDir, beat, rSide, grabbed, mousing, quiet, groom, watch, now } = c;
  /** @type {[number, number, number]} */
  let hg;
  if (asleep) hg = [0, 0.5, 0.16];
  else if (shielding) hg = [-0.18, 0.06, 0.09];
  else if (celebrating) hg = [0, -0.14, Math.sin(now / 150) * 0.08];
  else if (petted) { const ps = c.petSide < 0 ? -1 : 1; hg = [-0.08 * ps, -0.12, 0.12 * ps + Math.sin(now / 330) * 0.06]; }
  else if (looking) hg = [-lastSg * 0.26, 0.28, 0];
  else if (aiWaiting) hg = [0.10, -0.14, 0.12 + Math.sin(now / 380) * 0.05];
  else if (!shown && p > 0.02) hg = [pk.headTurn + (following ? clamp(0.22 * pdx, -0.18, 0.18) : 0), pk.headNod + (following ? clamp(0.20 * pdy, -0.14, 0.18) : 0), pk.headTilt];
  else if (rhythm) hg = peekDir ? [peekDir * (0.28 + 0.08 * beat), -0.05 + 0.16 * beat, -0.09 * peekDir + rSide * (0.05 + 0.07 * beat)]
    : [rSide * 0.12 + Math.sin(now / 360) * 0.07, -0.05 + 0.16 * beat, rSide * (0.08 + 0.08 * beat)];
  else if (following) hg = [clamp(0.55 * pdx, -0.42, 0.42), clamp(0.45 * pdy, -0.24, 0.4), grabbed ? Math.sin(now / 140) * 0.08 : 0];
  else if (mousing) hg = [-0.34, 0.22, 0];
  else if (peekDir) hg = [peekDir * 0.24 + Math.sin(now / 2400) * 0.05, -0.04, -0.08 * peekDir + Math.sin(now / 2200) * 0.03];
  else hg = [Math.sin(now / 2600) * 0.05, 0, grabbed ? Math.sin(now / 140) * 0.08 : 0];
  const wActs = groom + c.loaf + watch;
  if (quiet && wActs > 0.001) {
    const actHead = [[0.24, 0.22 + Math.sin(now / 210) * 0.05, -0.14], [0.04, 0.36, 0.12], [0.44, 0.14, -0.16 + Math.sin(now / 420) * 0.04]];
    const wts = [groom, c.loaf, watch];
    const k = Math.min(1, wActs);
    hg = /** @type {[number, number, number]} */ (hg.map((g, i) => g + (wts.reduce((a, w, j) => a + w * actHead[j][i], 0) / wActs - g) * k));
  }
  return hg;
}

/**
 * How far the seated cat shifts along the desk: towards the mean of the typing paws' keys
 * (pulled towards the mouse while on it), to the mouse, or towards the last paw's key while
 * hovering; nowhere while shielding, asleep, held or celebrating. `deskDx` is the board's centre.
 * @param {{shown: boolean, shield: number, asleep: boolean, grabbed: boolean, celebrating: boolean, typing: boolean,
 *   mousing: boolean, hovering: boolean, active: {keyX: number}[], lastKeyX: number, deskDx: number}} c
 */
export function catShiftGoal({ shown, shield, asleep, grabbed, celebrating, typing, mousing, hovering, active, lastKeyX, deskDx: DESK_DX }) {
  const shiftOk = shown && shield <= 0.12 && !asleep && !grabbed && !celebrating;
  let shiftGoal = 0;
    if (shiftOk && active.length && typing) {
    const t = clamp((active.reduce((a, pw) => a + pw.keyX, 0) / active.length - DESK_DX) * 0.48, -0.58, 0.58);
    shiftGoal = mousing ? clamp(t + (-0.44 - t) * 0.45, -0.58, 0.18) : t;
  } else if (shiftOk && mousing) shiftGoal = -0.66;
  else if (shiftOk && hovering) shiftGoal = clamp((lastKeyX - DESK_DX) * 0.32, -0.36, 0.36);
  return shiftGoal;
}
