// The didi's posture rules alone: the head's goal is the first row of its table that applies,
// then blended towards sleep, a tail flick and the strike; the seat shifts towards the keys the
// paws work and towards the mouse, only at home with the keyboard shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { didiHeadGoal, seatShiftGoal } from '../../../web/engines/didi/posture-rules.js';

/** A calm, seated didi at time 0 (every idle sway is then zero). */
const calm = () => ({
  jumping: false, shielding: false, petted: false, petSide: 1, lookKeys: false, lastSide: 1, aiWaiting: false, p: 0,
  shown: true, pk: { headTurn: 0.3, headNod: 0.2, headTilt: 0.1 }, following: false, pdx: 0, pdy: 0, rhythm: false,
  awake: true, sa: 0, peekDir: 0, beat: 0, rSide: 1, lieW: 0, grabbed: false, mousing: false, stand: 0, walking: 0,
  sleepE: 0, flick: 0, grumpy: 0, dir: 1, huff: 0, now: 0,
  pose: { stepKind: 'sit', stretch: 0, chaseDir: 1, lick: 0, yaw: 0, gaitPhase: 0, gaitAmp: 0, chasing: false },
  B: { shield: 0, earTiltAt: -1e9, earTiltSide: 0, waveSide: 'R', wave: 0 },
});

/** @param {Record<string, number>} got @param {[number, number, number]} want @param {string} name */
function near(got, [turn, nod, tilt], name) {
  for (const [k, v] of Object.entries({ turn, nod, tilt })) assert.ok(Math.abs(got[k] - v) < 1e-9, `${name}: ${k} ${got[k]} != ${v}`);
}

test('the head takes the first row of its table that applies', () => {
  /** @type {[string, Record<string, unknown>, [number, number, number]][]} */
  const cases = [
    ['at rest', {}, [0, 0, 0]],
    ['standing at rest', { stand: 1 }, [0, -0.06, 0]],
    ['jumping', { jumping: true, petted: true, shielding: true }, [0, -0.15, 0]],
    ['shielding', { shielding: true, petted: true }, [-0.18, 0.06, 0.09]],
    ['still lowering the shield', { B: { ...calm().B, shield: 0.1 } }, [-0.18, 0.06, 0.09]],
    ['petted from the left', { petted: true, petSide: -1, lookKeys: true }, [0.08, -0.12, -0.12]],
    ['looking at the keys of the left paw', { lookKeys: true, lastSide: -1, aiWaiting: true }, [-0.26, 0.28, 0]],
    ['an agent waits', { aiWaiting: true }, [0.08, -0.14, 0.11]],
    ['peeking with the keyboard hidden', { p: 0.5, shown: false }, [0.3, 0.2, 0.1]],
    ['peeking does not count with the keyboard shown', { p: 0.5 }, [0, 0, 0]],
    ['following the pointer, clamped', { following: true, pdx: 1, pdy: 1, mousing: true }, [0.42, 0.4, 0]],
    ['on the mouse', { mousing: true }, [-0.34, 0.22, 0]],
    ['watching the right edge', { peekDir: -1 }, [-0.24, -0.04, 0.08]],
  ];
  for (const [name, over, want] of cases) near(didiHeadGoal({ ...calm(), ...over }), want, name);
});

test('sleep, a tail flick and the strike pull the head towards their own goals', () => {
  /** @type {[string, Record<string, unknown>, [number, number, number]][]} */
  const cases = [
    ['asleep sitting', { sleepE: 1 }, [0, 0.28, 0.14]],
    ['asleep lying', { sleepE: 1, lieW: 1, pose: { ...calm().pose, stepKind: 'lie' } }, [0.24, 0.12, 0.08]],
    ['asleep but petted keeps the petting row', { sleepE: 1, petted: true }, [-0.08, -0.12, 0.12]],
    ['a full tail flick', { flick: 1 }, [0.46, 0, -0.1]],
    ['striking to the left', { sa: 1, dir: -1 }, [-0.44, -0.08, 0.14]],
    ['no strike pose while standing', { sa: 1, stand: 1 }, [0, -0.06, 0]],
  ];
  for (const [name, over, want] of cases) near(didiHeadGoal({ ...calm(), ...over }), want, name);
});

test('the seat shifts towards the working paw and the mouse, only at home with the keyboard shown', () => {
  const R = (keyX) => ({ side: 'R', keyX }), L = (keyX) => ({ side: 'L', keyX });
  const home = { kE: 0, shown: true, x: 0, mousing: false, activePaws: [] };
  /** @type {[string, Record<string, unknown>, number][]} */
  const cases = [
    ['nothing to do', {}, 0],
    ['on the mouse', { mousing: true }, -0.46],
    ['on the mouse with the right paw far right', { mousing: true, activePaws: [R(0.7)] }, -0.18 + 0.16 * 0.2],
    ['right paw on a right key', { activePaws: [R(1)] }, 0.4 * 0.65],
    ['right paw far right, capped', { activePaws: [R(2)] }, 0.46],
    ['right paw near the middle counts not', { activePaws: [R(0.4)] }, 0],
    ['left paw on a left key', { activePaws: [L(-1)] }, 0.4 * -0.75],
    ['the right paw wins over the left', { activePaws: [L(-1), R(1)] }, 0.4 * 0.65],
    ['standing up', { kE: 0.2, activePaws: [R(1)] }, 0],
    ['keyboard hidden', { shown: false, mousing: true }, 0],
    ['away from home', { x: 0.05, mousing: true }, 0],
  ];
  for (const [name, over, want] of cases) {
    assert.ok(Math.abs(seatShiftGoal({ ...home, ...over }) - want) < 1e-9, name);
  }
});
