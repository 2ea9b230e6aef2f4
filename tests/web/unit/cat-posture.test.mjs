// The cat's posture rules alone: the head's goal is the first row of its table that applies,
// blended towards the idle acts only while nothing else holds the cat; the seat shifts towards
// the working paws' keys and the mouse, never while shielding, asleep, held or celebrating.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { catHeadGoal, catShiftGoal } from '../../../web/engines/cat/posture-rules.js';

/** A calm cat at time 0 (every idle sway is then zero). */
const calm = {
  asleep: false, shielding: false, celebrating: false, petted: false, petSide: 1, looking: false, lastSg: 1, aiWaiting: false,
  shown: true, p: 0, pk: { headTurn: 0.3, headNod: 0.2, headTilt: 0.1 }, following: false, pdx: 0, pdy: 0, rhythm: false,
  peekDir: 0, beat: 0, rSide: 1, grabbed: false, mousing: false, quiet: false, groom: 0, loaf: 0, watch: 0, now: 0,
};

/** @param {number[]} got @param {number[]} want @param {string} name */
const near = (got, want, name) => want.forEach((w, i) => assert.ok(Math.abs(got[i] - w) < 1e-9, `${name}: [${got}] != [${want}]`));

test('the head takes the first row of its table that applies', () => {
  /** @type {[string, Record<string, unknown>, number[]][]} */
  const cases = [
    ['at rest', {}, [0, 0, 0]],
    ['asleep, even when shielding', { asleep: true, shielding: true }, [0, 0.5, 0.16]],
    ['shielding', { shielding: true, celebrating: true }, [-0.18, 0.06, 0.09]],
    ['celebrating', { celebrating: true, petted: true }, [0, -0.14, 0]],
    ['petted from the left', { petted: true, petSide: -1, looking: true }, [0.08, -0.12, -0.12]],
    ['looking at the right paw\'s key', { looking: true, aiWaiting: true }, [-0.26, 0.28, 0]],
    ['an agent waits', { aiWaiting: true }, [0.10, -0.14, 0.12]],
    ['peeking with the keyboard hidden', { shown: false, p: 0.5 }, [0.3, 0.2, 0.1]],
    ['in rhythm', { rhythm: true, beat: 1 }, [0.12, 0.11, 0.16]],
    ['in rhythm at the left edge', { rhythm: true, beat: 1, peekDir: 1 }, [0.36, 0.11, 0.03]],
    ['following the pointer, clamped', { following: true, pdx: 1, pdy: 1, mousing: true }, [0.42, 0.4, 0]],
    ['on the mouse', { mousing: true }, [-0.34, 0.22, 0]],
  ];
  for (const [name, over, want] of cases) near(catHeadGoal({ ...calm, ...over }), want, name);
});

test('idle acts turn the head only while the cat is quiet, in proportion to their weight', () => {
  /** @type {[string, Record<string, unknown>, number[]][]} */
  const cases = [
    ['grooming, quiet', { quiet: true, groom: 1 }, [0.24, 0.22, -0.14]],
    ['half a loaf, quiet', { quiet: true, loaf: 0.5 }, [0.02, 0.18, 0.06]],
    ['watching its tail, quiet', { quiet: true, watch: 1 }, [0.44, 0.14, -0.16]],
    ['grooming while not quiet', { groom: 1 }, [0, 0, 0]],
  ];
  for (const [name, over, want] of cases) near(catHeadGoal({ ...calm, ...over }), want, name);
});

test('the seat shifts towards the working keys and the mouse', () => {
  const DX = 0.3;
  const seated = { shown: true, shield: 0, asleep: false, grabbed: false, celebrating: false, typing: false, mousing: false,
    hovering: false, active: [], lastKeyX: DX, deskDx: DX };
  /** @type {[string, Record<string, unknown>, number][]} */
  const cases = [
    ['nothing to do', {}, 0],
    ['typing right of the centre', { typing: true, active: [{ keyX: DX + 1 }] }, 0.48],
    ['typing far right, capped', { typing: true, active: [{ keyX: DX + 2 }] }, 0.58],
    ['typing with two paws, their mean', { typing: true, active: [{ keyX: DX + 1 }, { keyX: DX - 1 }] }, 0],
    ['typing on the mouse, pulled towards it', { typing: true, mousing: true, active: [{ keyX: DX + 1 }] }, 0.48 - 0.92 * 0.45],
    ['on the mouse', { mousing: true }, -0.66],
    ['typing without a working paw, on the mouse', { typing: true, mousing: true }, -0.66],
    ['hovering over the last key', { hovering: true, lastKeyX: DX + 1 }, 0.32],
    ['hovering far left, capped', { hovering: true, lastKeyX: DX - 2 }, -0.36],
    ['shielding', { shield: 0.2, mousing: true }, 0],
    ['asleep', { asleep: true, mousing: true }, 0],
    ['held', { grabbed: true, mousing: true }, 0],
    ['celebrating', { celebrating: true, mousing: true }, 0],
    ['keyboard hidden', { shown: false, mousing: true }, 0],
  ];
  for (const [name, over, want] of cases) assert.ok(Math.abs(catShiftGoal({ ...seated, ...over }) - want) < 1e-9, name);
});
