// The capybara's body rules alone: where the seated body shifts along the desk, and when it
// still settles (so the page must draw another frame).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { capybaraSettling, capybaraShiftGoal } from '../../../web/engines/capybara/body-rules.js';
import { computeCapybaraMousingBodyTargets } from '../../../web/engines/capybara/pose.js';

const DX = 0.26;
/** Seated at the shown keyboard, awake, nothing going on. */
const still = {
  keyPaws: false, hover: false, mousing: false, following: false, shown: true, shielding: false, petting: false, awake: true,
  meanKeyX: DX, lastKeyX: DX, deskDx: DX, dirX: 0.5, dirY: -0.2, mouseAmt: 1, followAmt: 0.5, sleepE: 0,
};

test('the body shifts towards the working keys, the last key, then the mouse or the pointer', () => {
  const towards = computeCapybaraMousingBodyTargets(0.5, -0.2, 1, 0.5, 0);
  /** @type {[string, Record<string, unknown>, {goalX: number, goalZ: number, rateX: number, rateZ: number}][]} */
  const cases = [
    ['nothing to do', {}, { goalX: 0, goalZ: 0, rateX: 9.5, rateZ: 9.5 }],
    ['keys right of the centre', { keyPaws: true, meanKeyX: DX + 1 }, { goalX: 0.68, goalZ: 0.08, rateX: 16, rateZ: 14 }],
    ['keys far left, capped', { keyPaws: true, meanKeyX: DX - 2 }, { goalX: -0.84, goalZ: 0.08, rateX: 16, rateZ: 14 }],
    ['keys while on the mouse reach half as far, capped', { keyPaws: true, mousing: true, meanKeyX: DX + 1 },
      { goalX: 0.34, goalZ: 0.08, rateX: 16, rateZ: 14 }],
    ['hovering over the last key', { hover: true, lastKeyX: DX + 1 }, { goalX: 0.44, goalZ: 0.04, rateX: 9.5, rateZ: 9.5 }],
    ['hovering wins over the mouse', { hover: true, mousing: true, lastKeyX: DX + 1 }, { goalX: 0.242, goalZ: 0.04, rateX: 9.5, rateZ: 9.5 }],
    ['on the mouse', { mousing: true }, { goalX: towards.shiftX, goalZ: towards.shiftZ, rateX: 12, rateZ: 12 }],
    ['following the pointer', { following: true }, { goalX: towards.shiftX, goalZ: towards.shiftZ, rateX: 12, rateZ: 12 }],
    ['not while petted', { mousing: true, petting: true }, { goalX: 0, goalZ: 0, rateX: 9.5, rateZ: 9.5 }],
    ['not while shielding', { following: true, shielding: true }, { goalX: 0, goalZ: 0, rateX: 9.5, rateZ: 9.5 }],
    ['not asleep', { mousing: true, awake: false }, { goalX: 0, goalZ: 0, rateX: 9.5, rateZ: 9.5 }],
    ['not with the keyboard hidden', { following: true, shown: false }, { goalX: 0, goalZ: 0, rateX: 9.5, rateZ: 9.5 }],
  ];
  for (const [name, over, want] of cases) {
    const got = capybaraShiftGoal({ ...still, ...over });
    for (const k of /** @type {const} */ (['goalX', 'goalZ', 'rateX', 'rateZ'])) {
      assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${name}: ${k} ${got[k]} != ${want[k]}`);
    }
  }
});

test('the capybara settles only when every amount, the pad, the click, the peek and the shift have arrived', () => {
  const rest = {
    poseMoving: false, on: { typing: false, pet: true }, amt: { typing: 0, pet: 1 }, sl: 0,
    pacing: { blinkClosed: false, doubleBlinkPending: false }, pad: { x: 0.01, z: 0, yaw: 0 }, padGoal: { x: 0.01, z: 0, yaw: 0 },
    click: 0, peekAmt: 0, shift: { x: 0.2, z: 0.08 }, goalX: 0.2, goalZ: 0.08,
  };
  /** @type {[string, Record<string, unknown>, boolean][]} */
  const cases = [
    ['at rest', {}, false],
    ['fully asleep', { sl: 1 }, false],
    ['fully peeking', { peekAmt: 1 }, false],
    ['an amount within its tolerance', { amt: { typing: 0.003, pet: 0.997 } }, false],
    ['the pose moves', { poseMoving: true }, true],
    ['an amount on its way', { amt: { typing: 0.01, pet: 1 } }, true],
    ['a flag turned off, its amount still up', { on: { typing: false, pet: false } }, true],
    ['falling asleep', { sl: 0.5 }, true],
    ['a blink', { pacing: { blinkClosed: true, doubleBlinkPending: false } }, true],
    ['a second blink to come', { pacing: { blinkClosed: false, doubleBlinkPending: true } }, true],
    ['the pad turning', { padGoal: { x: 0.01, z: 0, yaw: 0.1 } }, true],
    ['the click', { click: 0.02 }, true],
    ['peeking halfway', { peekAmt: 0.5 }, true],
    ['the body shifting', { goalZ: 0 }, true],
  ];
  for (const [name, over, want] of cases) assert.equal(capybaraSettling({ ...rest, ...over }), want, name);
});
