// The doll's posture rules alone: where the body shifts along the desk, and the head's turn, nod
// and tilt goals, each the first case of its chain that applies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dollHeadGoal, dollShiftGoal } from '../../../web/engines/doll/posture-rules.js';
import { DESK_DX, UNIT, Z0 } from '../../../web/engines/doll/behaviour.js';

test('the body shifts towards the working keys, to the mouse, else slowly home', () => {
  const row = Z0 + 0.5 * UNIT;
  const layout = { deskDx: DESK_DX, z0: Z0, unit: UNIT };
  /** @type {[string, {active: {keyX: number, keyZ: number}[], mousing: boolean}, {x: number, z: number, rateX: number, rateZ: number}][]} */
  const cases = [
    ['home', { active: [], mousing: false }, { x: 0, z: 0, rateX: 3.2, rateZ: 3.2 }],
    ['to the mouse', { active: [], mousing: true }, { x: -0.48, z: 0.14, rateX: 9, rateZ: 9 }],
    ['a key right of the centre, on the first row', { active: [{ keyX: DESK_DX + 1, keyZ: row }], mousing: true },
      { x: 0.88, z: 0.16, rateX: 14, rateZ: 12 }],
    ['two paws, their mean', { active: [{ keyX: DESK_DX + 1, keyZ: row }, { keyX: DESK_DX - 1, keyZ: row + 0.4 }], mousing: false },
      { x: 0, z: 0.16 + 0.45 * 0.2, rateX: 14, rateZ: 12 }],
    ['far right and far back, capped', { active: [{ keyX: DESK_DX + 2, keyZ: row + 2 }], mousing: false }, { x: 0.92, z: 0.36, rateX: 14, rateZ: 12 }],
    ['far left and in front, capped', { active: [{ keyX: DESK_DX - 2, keyZ: row - 2 }], mousing: false }, { x: -0.92, z: 0.08, rateX: 14, rateZ: 12 }],
  ];
  for (const [name, c, want] of cases) {
    const got = dollShiftGoal({ ...c, ...layout });
    for (const k of /** @type {const} */ (['x', 'z', 'rateX', 'rateZ'])) assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${name}: ${k} ${got[k]}`);
  }
});

test('the head\'s goals take the first case of their chains', () => {
  /** A calm doll at time 0 (every idle sway is then zero). */
  const calm = {
    shielding: false, sa: 0, dir: 1, typing: false, lastKeyX: 0.28, aiWaiting: false, keyboardHiddenPeek: false,
    pk: { headTurn: 0.3, headNod: 0.2, headTilt: 0.1 }, following: false, pdx: 0, pdy: 0, rhythm: false, asleep: false,
    peekDir: 0, beat: 0, rSide: 1, mousing: false, lookGoal: 0, cuddle: 0, doze: 0, earTilt: false, earTiltSide: 0, turnNow: 0, now: 0,
  };
  /** @type {[string, Record<string, unknown>, [number, number, number]][]} */
  const cases = [
    ['at rest', {}, [0, -0.15, 0]],
    ['shielding', { shielding: true, sa: 1, typing: true }, [-0.16, -0.04, 0.08]],
    ['striking to the right', { sa: 0.5, typing: true, asleep: true }, [-0.42, -0.18, 0.12]],
    ['typing right of the centre, capped', { typing: true, lastKeyX: 1.28, aiWaiting: true }, [0.36, 0.06, 0.12]],
    ['asleep', { asleep: true }, [0, 0.18, 0]],
    ['an ear tilted from the left', { earTilt: true, earTiltSide: -1, aiWaiting: true }, [0.08, -0.20, -0.12]],
    ['an agent waits', { aiWaiting: true }, [0.08, -0.20, 0.12]],
    ['peeking with the keyboard hidden', { keyboardHiddenPeek: true }, [0.3, 0.06, 0.1]],
    ['on the mouse', { mousing: true }, [-0.28, -0.15, 0]],
    ['an idle look, the head already turned', { lookGoal: 0.34, turnNow: 0.2 }, [0.34, -0.15, 0.024]],
    ['dozing in the hood', { doze: 1 }, [0, 0.07, 0.12]],
  ];
  for (const [name, over, [turn, nod, tilt]] of cases) {
    const got = dollHeadGoal({ ...calm, ...over });
    const want = { turnGoal: turn, nodGoal: nod, tiltGoal: tilt };
    for (const [k, w] of Object.entries(want)) assert.ok(Math.abs(got[k] - w) < 1e-9, `${name}: ${k} ${got[k]} != ${w}`);
  }
});
