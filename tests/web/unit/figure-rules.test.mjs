// The figure template's rules without a GPU: paw choice, the paw-goal and head-goal rows, the
// blink and wink timers and the idle-act scheduler on a driven clock, and the members' springs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  actEnvelope, createBlinkTimer, createFigureActs, createWinkTimer, FIGURE_DESK_DX, FIGURE_UNIT, FIGURE_Z0, figureIsMousing, figurePawSide,
  figureShiftGoal, headGoalRow, keyBox, pawGoalRow,
} from '../../../web/engines/kit/figure-rules.js';
import { createPawChooser, damp, spring } from '../../../web/engines/kit/family.js';
import { USAGI, usagiEarGoals, usagiMouthGoal } from '../../../web/engines/figures/usagi.js';
import { HELLO_KITTY, bowSwingGoal } from '../../../web/engines/figures/hellokitty.js';
import { RILAKKUMA, bearEarFlick, bearEarGoal } from '../../../web/engines/figures/rilakkuma.js';

const MEMBERS = [USAGI, HELLO_KITTY, RILAKKUMA];
const near = (a, b, what, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const nearAll = (a, b, what) => a.forEach((v, i) => near(v, b[i], `${what}[${i}]`));

test('paw choice: the mouse hand gives every key to "R" and leaves the space alternation where it was', () => {
  const choose = createPawChooser();
  const cases = [['j', false, 'L'], ['f', false, 'R'], ['j', true, 'R'], ['space', true, 'R'], ['space', true, 'R'],
    ['space', false, 'R'], ['space', false, 'L'], [';', true, 'R'], [';', false, 'L']];
  for (const [label, mousing, side] of cases) assert.equal(figurePawSide(choose, label, mousing), side, `${label} mousing=${mousing}`);
});

test('mouse use: a recent move or a held button, keyboard shown, awake, not grabbed or petted', () => {
  const now = 10000;
  const cases = [
    [{ lastMouse: now - 1599 }, true], [{ lastMouse: now - 1600 }, false], [{ mouseDown: true }, true],
    [{ mouseDown: true, showKeyboard: false }, false], [{ mouseDown: true, sleep: 0.35 }, false],
    [{ mouseDown: true, grabbed: true }, false], [{ mouseDown: true, petting: true }, false], [{}, false],
  ];
  for (const [s, want] of cases) assert.equal(figureIsMousing({ showKeyboard: true, sleep: 0, ...s }, now), want, JSON.stringify(s));
});

test('key-target boxes mirror across the figure', () => {
  for (const M of MEMBERS) {
    const L = keyBox(M.k, 'L'), R = keyBox(M.k, 'R');
    near(L.x[0], -R.x[1], `${M.id} outer`);
    near(L.x[1], -R.x[0], `${M.id} inner`);
    near(L.y[1], M.k.shoulder[1] + 0.20, `${M.id} top`);
    assert.ok(L.x[0] < L.x[1]);
  }
});

test('paw goals: the first row that applies, with its rate', () => {
  const k = USAGI.k;
  const base = { side: 'R', k, now: 0, mousing: false, shielding: false, grab: 0, celebrating: false, shown: true, peek: 0, wave: 0,
    hover: false, otherActive: false, following: false, pdy: 0, actSum: 0, rhythm: false, beat: 0,
    mouseGoal: [-0.8, 0.3, 0.5], peekGoal: [1.2, 0.7, 0.5], actGoal: null };
  const rows = [
    // [what, overrides, row, goal, rate]
    ['L on the mouse', { side: 'L', mousing: true }, 1, [-0.8, 0.3, 0.5], 16],
    ['R ignores the mouse', { mousing: true }, 8, [0.86, 0.50, 0.26], 9],
    ['shielding L does not hold the mouse', { side: 'L', mousing: true, shielding: true }, 8, [-0.86, 0.50, 0.26], 9],
    ['dangling while grabbed', { grab: 0.5 }, 2, [0.80, 0.60 + 0.14 + Math.sin(1.6) * 0.05, 0.44], 14],
    ['celebrating paws up', { celebrating: true, grab: 0.05 }, 3, [0.86, 0.86 + Math.sin(1) * 0.09, 0.24], 16],
    ['peek grip with the keyboard hidden', { shown: false, peek: 0.5 }, 4, [(0.86 + 1.2) / 2, 0.6, 0.38], 14],
    ['full peek takes the grip itself', { shown: false, peek: 0.996 }, 4, [1.2, 0.7, 0.5], 14],
    ['peek ignored while the keyboard shows', { peek: 0.5 }, 8, [0.86, 0.50, 0.26], 9],
    ['R waves for the agent', { wave: 0.5 }, 5, [0.86, 0.86 + 0.06, 0.24], 18],
    ['L does not wave', { side: 'L', wave: 0.5 }, 8, [-0.86, 0.50, 0.26], 9],
    ['hover', { hover: true }, 6, [0.80, 0.60, 0.44], 18],
    ['hover beside an active paw', { hover: true, otherActive: true }, 6, [0.85, 0.69, 0.44], 18],
    ['both paws up for a pointer far above', { following: true, pdy: -0.6 }, 7, [0.86, 0.60, 0.24], 10],
    ['no paws up during an act', { following: true, pdy: -0.6, actSum: 0.2, actGoal: [0.5, 0.5, 0.5] }, 8,
      [0.86 + (0.5 - 0.86) * 0.2, 0.5, 0.26 + (0.5 - 0.26) * 0.2], 9],
    ['rest lifted by the beat', { rhythm: true, beat: 0.5 }, 8, [0.86, 0.535, 0.31], 9],
    ['rest blended into the act', { actSum: 1, actGoal: [0.44, 0.46, 0.52] }, 8, [0.44, 0.46, 0.52], 9],
    ['yaha with the keyboard hidden raises the paws', { shown: false, yahaHidden: [0.98, 0.78, 0.40] }, 8, [0.98, 0.78, 0.40], 9],
  ];
  for (const [what, over, row, goal, rate] of rows) {
    const r = pawGoalRow({ ...base, ...over });
    assert.equal(r.row, row, what);
    assert.equal(r.rate, rate, what);
    nearAll(r.goal, goal, what);
  }
});

test('head goals: the first row that applies', () => {
  const base = { now: 0, asleep: false, shielding: false, celebrating: false, petted: false, petSide: -1, rhythm: false, peekDir: 0,
    beat: 0, rhythmSide: 1, looking: false, lastPaw: 'L', aiWaiting: false, following: false, pdx: 0, pdy: 0, wink: false,
    mousing: false, earKick: 0 };
  const rows = [
    // [member, what, overrides, row, turn, nod, tilt]
    [USAGI, 'asleep', { asleep: true, shielding: true }, 'asleep', 0, 0.20, 0.12],
    [HELLO_KITTY, 'asleep', { asleep: true }, 'asleep', 0, -0.06, 0.09],
    [RILAKKUMA, 'asleep', { asleep: true }, 'asleep', 0, -0.06, 0.10],
    [USAGI, 'shield', { shielding: true, celebrating: true }, 'shield', -0.06, -0.22 + 0.12, 0.06],
    [RILAKKUMA, 'shield', { shielding: true }, 'shield', -0.06, -0.18 + 0.10, 0.06],
    [USAGI, 'celebrating', { celebrating: true, petted: true }, 'celebrating', 0, -0.28, 0],
    [USAGI, 'petted from the right', { petted: true, petSide: 1 }, 'petted', -0.08, -0.28, 0.14],
    [USAGI, 'rhythm', { rhythm: true, beat: 1, rhythmSide: -1 }, 'rhythm', -0.14, -0.22 - 0.04 + 0.12, -0.14],
    [HELLO_KITTY, 'rhythm while peeking', { rhythm: true, beat: 0, peekDir: 1 }, 'rhythm', 0.24, -0.22, -0.10 + 0.06],
    [USAGI, 'looking at the left paw', { looking: true, aiWaiting: true }, 'looking', -0.18, 0.02, 0],
    [HELLO_KITTY, 'looking at the right paw', { looking: true, lastPaw: 'R' }, 'looking', 0.16, -0.12, 0],
    [RILAKKUMA, 'waiting', { aiWaiting: true }, 'waiting', 0.10, -0.24, 0.12],
    [USAGI, 'peeking', { peekDir: -1 }, 'peeking', -0.22, -0.24, 0.09],
    [USAGI, 'following up', { following: true, peekDir: 1, pdx: 0, pdy: -1 }, 'following', 0, -0.22 + Math.tanh(-0.36) * 0.44, 0],
    [HELLO_KITTY, 'following far down is clamped', { following: true, pdy: 9 }, 'following', 0, -0.06, 0],
    [USAGI, 'following during a yaha tilts more', { following: true, pdx: 1, yaha: true }, 'following', Math.tanh(0.26) * 0.34, -0.22,
      -Math.tanh(0.25) * 0.06 - 0.05],
    [RILAKKUMA, 'wink', { wink: true, mousing: true }, 'wink', 0.05, -0.22, -0.07],
    [USAGI, 'mousing', { mousing: true }, 'mousing', -0.14, -0.04, 0],
    [HELLO_KITTY, 'mousing', { mousing: true }, 'mousing', -0.14, -0.14, 0],
    [RILAKKUMA, 'otherwise, with an ear kick', { earKick: 1 }, 'otherwise', 0, -0.18, 0.05],
    [USAGI, 'otherwise: no ear kick on usagi', { earKick: 1 }, 'otherwise', 0, -0.22, 0],
  ];
  for (const [M, what, over, row, turn, nod, tilt] of rows) {
    const g = headGoalRow({ ...base, k: M.k, ...over });
    assert.equal(g.row, row, `${M.id} ${what}`);
    nearAll([g.turn, g.nod, g.tilt], [turn, nod, tilt], `${M.id} ${what}`);
  }
});

test('blinks: first at the member\'s time, 135 ms long, skipped while blocked, then within the window', () => {
  for (const M of MEMBERS) {
    const b = createBlinkTimer({ random: () => 0, now: 1000, ...M.k.blink });
    const first = 1000 + M.k.blink.first;
    assert.equal(b.update(first - 1, false), false, M.id);
    assert.equal(b.update(first, false), true, M.id);
    assert.equal(b.update(first + 134, false), true, M.id);
    assert.equal(b.update(first + 135, false), false, M.id);
    const next = first + M.k.blink.every[0];
    assert.equal(b.update(next, true), false, `${M.id}: blocked, no blink`);
    assert.equal(b.update(next + 1, false), false, `${M.id}: a skipped blink waits a whole window`);
    assert.equal(b.update(next + M.k.blink.every[0], false), true, M.id);
  }
});

test('winks: the timer, the return key\'s 1050 ms and a trigger moving the next one', () => {
  for (const M of MEMBERS) {
    const w = createWinkTimer({ random: () => 1, now: 0, first: M.k.wink.first, every: M.k.wink.every, length: M.k.wink.length });
    w.update(M.k.wink.first - 1, true);
    assert.equal(w.running(M.k.wink.first - 1), false, M.id);
    w.update(M.k.wink.first, false);
    assert.equal(w.running(M.k.wink.first), false, `${M.id}: not while disallowed`);
    w.update(M.k.wink.first + 10, true);
    assert.equal(w.running(M.k.wink.first + 10 + M.k.wink.length - 1), true, M.id);
    assert.equal(w.running(M.k.wink.first + 10 + M.k.wink.length), false, M.id);
    const t = 30000;
    w.trigger(t, 1050);
    assert.equal(w.running(t + 1049), true, `${M.id} ret`);
    assert.equal(w.running(t + 1050), false, `${M.id} ret`);
    assert.equal(w.s.at, t + 1050 + M.k.wink.every[1], `${M.id}: the next wink moves`);
  }
});

test('idle acts: each member\'s first wait, press margin, stop and end windows; never the same act twice', () => {
  for (const M of MEMBERS) {
    const a = M.k.acts;
    for (const [r, pick] of [[0, 0], [0.999, 1]]) {
      const s = createFigureActs({ random: () => r, now: 1000, acts: M.acts, ...a });
      assert.equal(s.update(1000 + a.first - 1, true).kind, null, M.id);
      const first = s.update(1000 + a.first, true);
      assert.ok(first.kind, M.id);
      // Stopped because no longer allowed.
      s.update(20000, false);
      near(s.s.next, 20000 + a.stopped[pick], `${M.id} stopped`, 5);
      // Ends by itself.
      const started = s.s.next;
      const next = s.update(started, true);
      const length = M.acts.find((x) => x.kind === next.kind).length;
      assert.notEqual(next.kind, first.kind, `${M.id}: not twice in a row`);
      assert.equal(s.update(started + length + 1, true).kind, null);
      near(s.s.next, started + length + 1 + a.ended[pick], `${M.id} ended`, 5);
      s.interrupt(100000);
      assert.equal(s.s.next, 100000 + a.margin, `${M.id} press margin`);
    }
  }
  near(actEnvelope(0.5, 0.14), 1, 'envelope middle');
  near(actEnvelope(0, 0.14), 0, 'envelope start');
  near(actEnvelope(1, 0.16), 0, 'envelope end');
});

test('usagi ears: a yaha bends the right ear far more, sneaking straightens them, the nap droops both', () => {
  const base = { now: 0, flop: 0, napEar: 0, pet: 0, shield: 0, celebrating: false, typing: false, beat: 0, earKick: 0, sneak: 0, groove: 0 };
  const cases = [
    // [what, overrides, bend L, bend R]
    ['rest', {}, 0, 0],
    ['yaha', { flop: 0.92 }, 0.16 * 0.92, 0.96 * 0.92],
    ['yaha while sneaking', { flop: 0.92, sneak: 0.9 }, 0.16 * 0.92 * 0.1, 0.96 * 0.92 * 0.1],
    ['nap', { napEar: 1 }, 0.68, 0.68],
    ['groove wave on the right ear', { groove: 1, now: 155 * Math.PI / 2 }, 0, 1.02],
  ];
  for (const [what, over, bl, br] of cases) {
    near(usagiEarGoals({ ...base, ...over, side: -1 }).bend, bl, `${what} left`, 1e-9);
    near(usagiEarGoals({ ...base, ...over, side: 1 }).bend, br, `${what} right`, 1e-9);
  }
  near(usagiEarGoals({ ...base, side: -1 }).tilt, 0.125, 'left ear leans out');
  assert.ok(usagiEarGoals({ ...base, side: 1, flop: 0.92 }).tilt < usagiEarGoals({ ...base, side: 1 }).tilt - 0.25, 'the right ear flops over');
  // The bend spring settles on its goal without overshoot.
  const s = spring(0);
  let peak = 0;
  for (let i = 0; i < 120; i++) peak = Math.max(peak, damp(s, 0.88, 10, 1 / 60));
  assert.ok(peak <= 0.88 + 1e-9 && s.x > 0.87, `${peak} ${s.x}`);
  const mouth = [[{ asleep: true, yaha: true }, 0], [{ napRest: 0.5 }, 0], [{ sneak: 0.5, yaha: true }, 0.14], [{ yaha: true }, 0.96],
    [{ petted: true, typing: true }, 0.96], [{ typing: true }, 0.72], [{}, 0.56]];
  for (const [c, want] of mouth) {
    assert.equal(usagiMouthGoal({ asleep: false, napRest: 0, sneak: 0, yaha: false, celebrating: false, petted: false, typing: false, ...c }), want);
  }
});

test('the bow swings with typing, the beat, pats and jumps', () => {
  const base = { now: 0, typing: false, beat: 0, side: 1, celebrating: false, petted: false, pat: 0, patU: 0, jump: 0, headTilt: 0 };
  const cases = [
    ['rest', {}, -0.40],
    ['typing', { typing: true, now: 100 * Math.PI / 2 }, -0.40 + 0.06],
    ['beat to the left', { beat: 0.5, side: -1 }, -0.40 - 0.06],
    ['pat', { pat: 1, patU: 1 / 12 }, -0.40 + 0.14],
    ['jump', { jump: 0.1 }, -0.30],
    ['head tilt', { headTilt: 0.2 }, -0.45],
  ];
  for (const [what, over, want] of cases) near(bowSwingGoal({ ...base, ...over }), want, what, 1e-9);
});

test('rilakkuma ears rest outward and a poke flicks them further out before they settle', () => {
  const base = { now: 0, typing: false, belly: 0, jump: 0, headTilt: 0 };
  for (const side of [-1, 1]) {
    const rest = bearEarGoal({ ...base, side });
    near(rest, -0.22 * side, 'rest');
    const s = spring(rest);
    s.v += bearEarFlick(side);
    let far = rest;
    for (let i = 0; i < 90; i++) {
      damp(s, rest, 12, 1 / 60);
      far = side > 0 ? Math.min(far, s.x) : Math.max(far, s.x);
    }
    // Rotation about z by −side leans the ear's top away from the head's middle.
    assert.ok(Math.abs(far - rest) > 0.03 && Math.sign(far - rest) === -side, `side ${side}: ${far}`);
    near(s.x, rest, 'settled', 0.01);
  }
});

test('the figure shifts towards the working keys, pulled towards the mouse on it, else to the mouse or the last key', () => {
  const k = USAGI.k, sh = k.shift, DX = FIGURE_DESK_DX, row = FIGURE_Z0 + 0.5 * FIGURE_UNIT;
  const at = (keyX, keyZ = row) => ({ keyX, keyZ });
  /** @type {[string, Record<string, unknown>, {gx: number, gz: number, rate: number}][]} */
  const cases = [
    ['home', {}, { gx: 0, gz: 0, rate: 4 }],
    ['a key right of the centre', { active: [at(DX + 1)] }, { gx: 0.76, gz: 0.10, rate: 14 }],
    ['far right and far back, capped', { active: [at(DX + 2, row + 1)] }, { gx: 0.88, gz: 0.18, rate: 14 }],
    ['two paws, their mean', { active: [at(DX + 1), at(DX - 1)] }, { gx: 0, gz: 0.10, rate: 14 }],
    ['a key while on the mouse', { active: [at(DX + 1)], mousing: true, hover: true },
      { gx: Math.min(0.24, Math.max(sh.mouseLow, 0.76 + (sh.mouseMix - 0.76) * 0.5)), gz: 0.10, rate: 14 }],
    ['on the mouse', { mousing: true, hover: true }, { gx: sh.mouseOnly, gz: 0.14, rate: 10 }],
    ['hovering after a key', { hover: true, lastKeyX: DX + 1 }, { gx: sh.hover, gz: 0.06, rate: 4 }],
    ['hovering far left, capped', { hover: true, lastKeyX: DX - 3 }, { gx: -sh.hoverMax, gz: 0.06, rate: 4 }],
  ];
  for (const [what, over, want] of cases) {
    const got = figureShiftGoal({ k, active: [], mousing: false, hover: false, lastKeyX: DX, ...over });
    for (const key of ['gx', 'gz', 'rate']) near(got[key], want[key], `${what}: ${key}`, 1e-9);
  }
});
