// @ts-check
// The frame book of a pet that types on the family's board: where a paw taps for a key, and a
// book whose paws, letting one key go while they hold others, tap again at the newest of them.
import { keyTapPoint } from './family.js';
import { createFrameBook } from './engine-shell.js';

/** @typedef {import('./family.js').KeyCap} KeyCap */
/** @typedef {import('../../shared/types.js').PawSide} PawSide */

/**
 * @template {{side: PawSide, held: string[]}} P
 * @param {{keys: KeyCap[], paws: Record<PawSide, P>, clock: () => number, now: number, spaceReach: number,
 *   tap: (paw: P, at: {x: number, z: number}, now: number) => void, minStep?: number}} o
 *   `spaceReach` is how far from the space bar's middle each paw taps it; `tap` starts a paw's tap.
 */
export function createKeyBook({ keys, paws, clock, now, spaceReach, tap, minStep }) {
  /** @param {string} label @param {PawSide} side */
  const tapPoint = (label, side) => keyTapPoint(keys, label, side, spaceReach);
  const book = createFrameBook({
    keys, paws, now, minStep,
    retap: (paw, newest) => {
      const at = tapPoint(newest, paw.side);
      if (at) tap(paw, at, clock());
    },
  });
  return { book, tapPoint };
}
