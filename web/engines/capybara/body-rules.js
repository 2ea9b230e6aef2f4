// @ts-check
// The capybara's body rules: pure functions of one frame's circumstances, tested alone. Where the
// seated body shifts along the desk (towards the keys the paws work, the last key, the mouse or
// the pointer), and whether anything is still on its way so that another frame must be drawn.
import { clamp } from '../kit/family.js';
import { computeCapybaraMousingBodyTargets } from './pose.js';

/**
 * The body's shift goal along the desk and its rates: towards the mean of the working paws' keys,
 * else the last key while the paws hover, else the mouse or the pointer. On the mouse the reach
 * towards the keys is halved. `deskDx` is the board's centre.
 * @param {{keyPaws: boolean, hover: boolean, mousing: boolean, following: boolean, shown: boolean, shielding: boolean,
 *   petting: boolean, awake: boolean, meanKeyX: number, lastKeyX: number, deskDx: number, dirX: number, dirY: number,
 *   mouseAmt: number, followAmt: number, sleepE: number}} c
 */
export function capybaraShiftGoal(c) {
  const { keyPaws, hover, mousing, following, shown, shielding, petting, awake, meanKeyX, deskDx: DESK_DX, sleepE } = c;
  let goalX = 0, goalZ = 0, rateX = 9.5, rateZ = 9.5;
  if (keyPaws) {
    const x = clamp(0.68 * (meanKeyX - DESK_DX), -0.84, 0.84);
    goalX = mousing ? clamp(0.55 * x, -0.34, 0.34) : x;
    goalZ = 0.08; rateX = 16; rateZ = 14;
  } else if (hover) {
    const x = clamp(0.44 * (c.lastKeyX - DESK_DX), -0.52, 0.52);
    goalX = mousing ? clamp(0.55 * x, -0.26, 0.26) : x;
    goalZ = 0.04;
  } else if ((mousing || following) && shown && !shielding && !petting && awake) {
    const m = computeCapybaraMousingBodyTargets(c.dirX, c.dirY, c.mouseAmt, c.followAmt, sleepE);
    goalX = m.shiftX; goalZ = m.shiftZ; rateX = rateZ = 12;
  }
  return { goalX, goalZ, rateX, rateZ };
}

/**
 * Whether the capybara is still settling: the pose moves, an eased amount has not reached its
 * flag, sleep is between its ends, a blink runs, the mouse pad, the click, the edge peek or the
 * body's shift is on its way.
 * @param {{poseMoving: boolean, on: Record<string, boolean>, amt: Record<string, number>, sl: number,
 *   pacing: {blinkClosed: boolean, doubleBlinkPending: boolean}, pad: {x: number, z: number, yaw: number},
 *   padGoal: {x: number, z: number, yaw: number}, click: number, peekAmt: number, shift: {x: number, z: number},
 *   goalX: number, goalZ: number}} c
 */
export function capybaraSettling({ poseMoving, on, amt, sl, pacing, pad, padGoal, click, peekAmt, shift, goalX, goalZ }) {
  const amountsMoving = Object.entries(on).some(([k, v]) => Math.abs(amt[k] - (v ? 1 : 0)) > 0.004);
  return poseMoving || amountsMoving || (sl > 0.005 && sl < 0.995) || pacing.blinkClosed || pacing.doubleBlinkPending ||
    Math.abs(pad.x - padGoal.x) > 0.003 || Math.abs(pad.z - padGoal.z) > 0.003 || Math.abs(pad.yaw - padGoal.yaw) > 0.003 ||
    click > 0.01 || (peekAmt > 0.005 && peekAmt < 0.995) || Math.abs(shift.x - goalX) > 0.004 || Math.abs(shift.z - goalZ) > 0.004;
}
