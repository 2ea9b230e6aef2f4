// @ts-check
// The doll's posture rules: pure functions of one frame's circumstances, tested alone. Where the
// body shifts along the desk (towards the working paws' keys, to the mouse, home), and the head's
// turn, nod and tilt goals, each the first case of its chain that applies.
import { clamp } from '../kit/family.js';

/**
 * The body's shift goal and rates: towards the mean of the working paws' keys, to the mouse, or
 * slowly home. `deskDx`, `z0` and `unit` are the desk's layout.
 * @param {{active: {keyX: number, keyZ: number}[], mousing: boolean, deskDx: number, z0: number, unit: number}} c
 */
export function dollShiftGoal({ active, mousing, deskDx: DESK_DX, z0: Z0, unit: UNIT }) {
  if (active.length) {
    const mx = active.reduce((a, p) => a + p.keyX, 0) / active.length, mz = active.reduce((a, p) => a + p.keyZ, 0) / active.length;
    return { x: clamp((mx - DESK_DX) * 0.88, -0.92, 0.92), rateX: 14, z: clamp((mz - (Z0 + 0.5 * UNIT)) * 0.45 + 0.16, 0.08, 0.36), rateZ: 12 };
  }
  if (mousing) return { x: -0.48, rateX: 9, z: 0.14, rateZ: 9 };
  return { x: 0, rateX: 3.2, z: 0, rateZ: 3.2 };
}

/**
 * What the head's goal depends on in one frame.
 * @typedef {{shielding: boolean, sa: number, dir: number, typing: boolean, lastKeyX: number, aiWaiting: boolean,
 *   keyboardHiddenPeek: boolean, pk: {headTurn: number, headNod: number, headTilt: number}, following: boolean,
 *   pdx: number, pdy: number, rhythm: boolean, asleep: boolean, peekDir: number, beat: number, rSide: number,
 *   mousing: boolean, lookGoal: number, cuddle: number, doze: number, earTilt: boolean, earTiltSide: number,
 *   turnNow: number, now: number}} HeadCircumstances
 */

/**
 * The head's turn, nod and tilt goals (radians) for one frame.
 * @param {HeadCircumstances} c @returns {{turnGoal: number, nodGoal: number, tiltGoal: number}}
 */
export function dollHeadGoal(c) {
  const { shielding, sa, dir, typing, aiWaiting, keyboardHiddenPeek, pk, following, pdx, pdy, rhythm, asleep, peekDir, beat,
    rSide, mousing, cuddle, doze, earTilt, now } = c;
  const turnGoal = shielding ? -0.16 : sa > 0.25 ? -dir * 0.42 : typing ? clamp(0.36 * (c.lastKeyX - 0.28), -0.40, 0.40)
    : aiWaiting ? 0.08 : keyboardHiddenPeek ? pk.headTurn + (following ? Math.tanh(0.40 * pdx) * 0.22 : 0)
    : rhythm && !asleep ? (peekDir ? peekDir * (0.26 + 0.08 * beat) : rSide * 0.12 + Math.sin(now * 0.004) * 0.06)
    : following ? Math.tanh(0.72 * pdx) * 0.62 : mousing ? -0.28 : peekDir ? peekDir * 0.22 + Math.sin(now * 0.0012) * 0.04 : c.lookGoal;
  const nodGoal = shielding ? -0.04 : sa > 0.25 ? -0.18 : asleep ? 0.18 : typing ? 0.06 : aiWaiting ? -0.20
    : keyboardHiddenPeek ? -0.14 + pk.headNod + (following ? Math.tanh(0.35 * pdy) * 0.16 : 0)
    : rhythm ? -0.16 + 0.15 * beat : following ? -0.15 + Math.tanh(0.62 * pdy) * 0.34 : peekDir ? -0.16
    : -0.15 + 0.04 * cuddle + 0.22 * doze;
  const tiltGoal = shielding ? 0.08 : sa > 0.25 ? dir * 0.12 : earTilt ? 0.12 * c.earTiltSide
    : aiWaiting ? 0.12 + Math.sin(now * 0.0055) * 0.05 : keyboardHiddenPeek ? pk.headTilt
    : rhythm && !asleep ? (peekDir ? -peekDir * 0.09 + rSide * (0.05 + 0.07 * beat) : rSide * (0.08 + 0.08 * beat))
    : following ? clamp(-Math.tanh(0.60 * pdx) * 0.15, -0.15, 0.15) : peekDir ? -peekDir * 0.08 + Math.sin(now * 0.0015) * 0.03
    : 0.12 * c.turnNow + cuddle * (0.14 + Math.sin(now * 0.0022) * 0.04) + 0.12 * doze;
  return { turnGoal, nodGoal, tiltGoal };
}
