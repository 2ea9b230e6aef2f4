// The capybara's pose composer in node: a pure function of the amounts, the pacing frame, the
// time and the previous pose, so its rules are driven here frame by frame with made-up inputs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CAPY_PAW_ANCHORS, capybaraStretchLimit, composeCapybaraPose, computeCapybaraEdgePeekPawGoal, computeCapybaraEdgeShoulderPivot,
  computeCapybaraFollowTargets, computeCapybaraMouseGestureGoal, computeCapybaraMousePadTargets, computeCapybaraMousingBodyTargets,
  evalCapybaraFollowX, evalCapybaraMousing, resolveCapybaraPointerCoords, shouldApplyCapybaraAiWave, stageCapybaraActs,
  stepSpring,
} from '../../../web/engines/capybara/pose.js';
import { computeCapybaraCoverCurve, solveCapybaraArm } from '../../../web/engines/capybara/model.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);

/** A pacing frame with nothing running. */
const pacing = (extra = {}) => ({
  tier: 'light', idleMs: 20000, quietBufferMs: 15000, quietBufferRemainingMs: 0, actKind: null, actU: 0, actEnv: 0,
  loungeKind: null, loungeU: 0.5, loungeElapsedMs: 0, loungeRemainingMs: 0, sleepPose: null, blinkClosed: false,
  doubleBlinkPending: false, earFlickSide: 0, glance: { active: false, gazeX: 0, gazeY: 0, turn: 0, tilt: 0 }, zenNodCycle: 0,
  event: null, ...extra,
});
const noPeek = { amt: 0, sideSign: -1, outDir: 1, waveAmt: 0, tapBeat: 0, duckAmt: 0, happyBoost: 0, rootX: 0, rootY: 0, rootRotY: 0,
  rootRotZ: 0, headTurn: 0, headTilt: 0, headNod: 0, gazeX: 0, gazeY: 0, legSwing: 0 };
const zeroAmt = () => ({ typing: 0, mouse: 0, hover: 0, look: 0, follow: 0, pet: 0, grab: 0, shield: 0, cheer: 0, cheeky: 0, aiWait: 0,
  aiCelebrate: 0, rhythm: 0, wave: 0 });
const idlePaw = (side) => ({ strikeAt: -1e9, start: { x: side * 0.684, y: 0.47, z: 0.17 }, keyPoint: null, holdPoint: null, holds: false, landed: true });

/** One composer input; `staged` is filled from the pacing frame when not given. */
function input(prev, o = {}) {
  const p = o.pacing ?? pacing();
  const amt = { ...zeroAmt(), ...(o.amt ?? {}) };
  const pk = { ...noPeek, ...(o.pk ?? {}) };
  const dt = o.dt ?? 1 / 60;
  const staged = o.staged ?? stageCapybaraActs(prev, p, { dt, sleepPose: false, sleepE: 0, wakeQuick: false, peek: pk.amt,
    grab: amt.grab, cheer: amt.cheer, shield: amt.shield });
  return {
    t: o.t ?? 10000, dt, shown: o.shown ?? true, peeking: false, peekDir: 0, beat: 0, rhythmSide: 1, sway: 0, earKick: 0, hop: 0,
    petSide: 0, sleep: 0, sleepE: 0, asleep: false, grabbed: false, shielding: false, cheering: false, petting: false, cheekyOn: false,
    typingOn: false, mousingOn: false, following: false, amt, pk, ptr: { followX: 0, pdx: 0, pdy: 0, dirX: 0, dirY: 0 },
    shift: { x: 0, z: 0 }, stepPhase: 0, stepEnergy: 0, tapImpulse: 0, lastTapSide: 1, lastStrikeAt: -1e9, keyPaws: false,
    meanKeyX: 0.26, click: 0, clickBounce: 0, jumpAt: -1e9, pacing: p, staged, hasTangerine: true,
    paws: { L: idlePaw(-1), R: idlePaw(1), ...(o.paws ?? {}) }, coverTips: null, ...(o.extra ?? {}),
  };
}

/** Runs frames of `ms` at 60 Hz from `prev`; `each(t)` gives per-frame options. */
function run(prev, ms, each, t0 = 10000) {
  let pose = prev;
  for (let t = 0; t < ms; t += 1000 / 60) {
    const o = each(t0 + t);
    pose = composeCapybaraPose(pose, input(pose, { ...o, t: t0 + t }));
  }
  return pose;
}

test('an interrupted act fades out over about a tenth of a second, keeping its kind while it fades', () => {
  const playing = pacing({ actKind: 'stretch', actU: 0.5, actEnv: 1 });
  let pose = run(null, 1500, () => ({ pacing: playing }));
  assert.equal(pose.act.kind, 'stretch');
  assert.ok(pose.act.amt > 0.99, `at full strength: ${pose.act.amt}`);
  // A key press: the director drops the act at once; the pose lets it go gradually.
  const at = (ms) => run(pose, ms, () => ({ pacing: pacing() }), 12000);
  const after50 = at(50), after100 = at(100), after400 = at(400);
  assert.ok(after50.act.amt > 0.3 && after50.act.amt < 0.6, `half way at 50 ms: ${after50.act.amt}`);
  assert.ok(after100.act.amt > 0.1 && after100.act.amt < 0.3, `nearly gone at 100 ms: ${after100.act.amt}`);
  assert.equal(after100.act.kind, 'stretch', 'the fading act still shapes the pose');
  assert.equal(after400.act.kind, null, 'forgotten once below 0.002');
  // The stretch's arms rise and come down with it: no snap.
  const y = (p) => p.arms.R.goal.y;
  assert.ok(y(after50) > y(after100) && y(after100) > y(after400), `${y(after50)} > ${y(after100)} > ${y(after400)}`);
});

test('lounge weights: overlapping lounges never add up to more than one, masks and stage order hold', () => {
  // A knight lounge fading out while the sleep pose (a nap) fades in.
  const prev = { act: { kind: null, u: 0, amt: 0 }, lounge: { tracked: { knight: 0.9, knightLean: 0.95, pillow: 0, pillowRest: 0, nap: 0.8,
    napRoll: 0.3, zen: 0 } } };
  const ctx = { dt: 1 / 60, sleepPose: true, sleepE: 1, wakeQuick: false, peek: 0, grab: 0, cheer: 0, shield: 0 };
  const { lounge } = stageCapybaraActs(prev, pacing({ tier: 'sleep', loungeKind: 'nap_floor' }), ctx);
  const first = lounge.shown.knight + lounge.shown.pillow + lounge.shown.nap + lounge.shown.zen;
  assert.ok(near(first, 1, 1e-9), `first stages sum to one: ${first}`);
  assert.ok(lounge.shown.nap > lounge.tracked.nap * 0.5 && lounge.shown.nap < lounge.tracked.nap, 'scaled, not cut');
  assert.ok(lounge.shown.knightLean <= lounge.shown.knight, 'a second stage never exceeds its first');
  assert.ok(near(lounge.total, 1, 1e-9));
  assert.ok(lounge.targets.nap > 0.99 && lounge.targets.napRoll > 0.99 && lounge.targets.knight === 0, 'asleep: the nap at full');
  // Each mask takes its share off every weight.
  for (const [key, v] of [['peek', 0.5], ['grab', 0.5], ['cheer', 0.5], ['shield', 0.5]]) {
    const masked = stageCapybaraActs(prev, pacing({ tier: 'sleep', loungeKind: 'nap_floor' }), { ...ctx, [key]: v }).lounge;
    assert.ok(near(masked.total, 0.5, 1e-9), `${key}: ${masked.total}`);
  }
  // Awake, a lounge ramps in over its window after the start and out before the end.
  const early = stageCapybaraActs(null, pacing({ loungeKind: 'zen_sit', loungeElapsedMs: 1400, loungeRemainingMs: 20000 }), { ...ctx, sleepPose: false });
  assert.ok(near(early.lounge.targets.zen, 0.5, 1e-9), `half way through its 2800 ms window: ${early.lounge.targets.zen}`);
  assert.ok(early.lounge.ramping);
});

test('the cover curve ends one hand short of its tip; only a covering arm may stretch past its limit', () => {
  const tip = { x: 0.30, y: 1.62, z: 0.98 };
  const curve = computeCapybaraCoverCurve(1, tip);
  assert.ok(near(dist(curve.c3, tip), 0.138, 1e-6), `one hand (0.138) short: ${dist(curve.c3, tip)}`);
  // On the line from C2 towards the tip.
  const a = { x: tip.x - curve.c2.x, y: tip.y - curve.c2.y, z: tip.z - curve.c2.z };
  const b = { x: curve.c3.x - curve.c2.x, y: curve.c3.y - curve.c2.y, z: curve.c3.z - curve.c2.z };
  const cross = Math.hypot(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  assert.ok(cross < 1e-9, 'C3 lies between C2 and the tip');
  const far = { x: 0.9, y: 2.4, z: 1.2 };
  const free = solveCapybaraArm({ side: 1, tip: far, stretchLimit: 1.06, cover: 0 });
  assert.ok(near(free.lengthScale, 1.06), `held at its limit: ${free.lengthScale}`);
  const covering = solveCapybaraArm({ side: 1, tip: far, stretchLimit: 1.06, cover: 1, curve });
  assert.ok(covering.lengthScale > 1.06, `the covering arm reaches as far as it must: ${covering.lengthScale}`);
  assert.ok(dist(covering.handPosition, curve.c3) < 1e-6, 'the hand sits on the curve\'s end');
});

test('with the keyboard hidden the paws hang at the rest anchors, or reach along the edge while docked', () => {
  const busy = { mouse: 1, hover: 1, typing: 0 };
  const hidden = run(null, 800, () => ({ shown: false, amt: busy }));
  for (const [key, side] of [['L', -1], ['R', 1]]) {
    const g = hidden.arms[key].goal;
    const rest = CAPY_PAW_ANCHORS.rest;
    assert.ok(Math.abs(g.x - side * rest.x) < 0.01 && Math.abs(g.y - rest.y) < 0.02 && Math.abs(g.z - rest.z) < 0.01, `${key} at rest: ${JSON.stringify(g)}`);
  }
  const shown = run(null, 800, () => ({ shown: true, amt: busy }));
  assert.ok(shown.arms.R.goal.y > 0.8, 'shown, the same amounts raise the paws to hover');
  const docked = run(null, 800, () => ({ shown: false, pk: { amt: 1, sideSign: -1, outDir: 1, waveAmt: 0 } }), 20000);
  const want = computeCapybaraEdgePeekPawGoal(1, -1, 0, 0, 0, docked.t);
  assert.ok(dist(docked.arms.R.goal, want) < 1e-6, JSON.stringify(docked.arms.R.goal));
});

test('a second key pressed while the other paw is mid-strike lifts the hovering paw 0.14 and 0.08 further out', () => {
  const t = 50000;
  const keyPoint = { x: 0.5, y: 0.6, z: 0.5 };
  const striking = { strikeAt: t - 50, start: { x: 0.68, y: 0.84, z: 0.52 }, keyPoint, holdPoint: keyPoint, holds: true, landed: false };
  const base = { t, amt: { hover: 1, typing: 1 }, paws: { R: striking } };
  const mid = composeCapybaraPose(null, input(null, base));
  const after = composeCapybaraPose(null, input(null, { ...base, paws: { R: { ...striking, strikeAt: t - 400 } } }));
  const hv = CAPY_PAW_ANCHORS.hover;
  assert.ok(near(mid.arms.L.goal.y, hv.y + 0.14, 1e-9) && near(mid.arms.L.goal.x, -(hv.x + 0.08), 1e-9), JSON.stringify(mid.arms.L.goal));
  assert.ok(near(after.arms.L.goal.y, hv.y, 1e-9), 'back down once the strike is over');
  // The striking paw itself rides the strike: lifted on its way, landing after the rise.
  assert.deepEqual(mid.landed, ['R']);
  const rising = composeCapybaraPose(null, input(null, { ...base, paws: { R: { ...striking, strikeAt: t - 23 } } }));
  assert.ok(rising.arms.R.target.y > keyPoint.y + 0.2, `lifted over the key mid-rise: ${rising.arms.R.target.y}`);
  assert.deepEqual(rising.landed, []);
});

test('stretch limits: each reason reaches its own cap, the largest wins', () => {
  const none = { typing: 0, mouse: 0, loungeTotal: 0, pillow: 0, cheer: 0, stretchAct: 0, peek: 0, side: 1 };
  const cases = [
    [{}, 1.06], [{ typing: 1 }, 1.10], [{ mouse: 1, side: -1 }, 1.12], [{ mouse: 1, side: 1 }, 1.06],
    [{ loungeTotal: 1 }, 1.48], [{ loungeTotal: 1, pillow: 1 }, 1.62], [{ cheer: 1 }, 1.38], [{ stretchAct: 1 }, 1.22],
    [{ peek: 1 }, 1.12], [{ cheer: 1, typing: 1 }, 1.38], [{ cheer: 0.5 }, 1.22],
  ];
  for (const [o, want] of cases) assert.ok(near(capybaraStretchLimit({ ...none, ...o }), want, 1e-9), `${JSON.stringify(o)} -> ${want}`);
  // The composer hands the stretch act's limit to the arms.
  const stretching = run(null, 1200, () => ({ pacing: pacing({ actKind: 'stretch', actU: 0.5, actEnv: 1 }) }));
  assert.ok(stretching.arms.R.stretchLimit > 1.2, `${stretching.arms.R.stretchLimit}`);
});

test('docked arms: the wall paw grips, the outer paw taps, waves in an arc and lifts its shoulder', () => {
  const t = 3000;
  const rest = computeCapybaraEdgePeekPawGoal(-1, -1, 1, 1, 0, t);
  assert.ok(near(rest.x, -0.74) && near(rest.z, 0.16), 'the wall paw stays at rest whatever the wave');
  const tap = computeCapybaraEdgePeekPawGoal(1, -1, 0, 1, 0, t);
  assert.ok(near(tap.y - computeCapybaraEdgePeekPawGoal(1, -1, 0, 0, 0, t).y, 0.070) && near(tap.z, 0.21));
  const wave = computeCapybaraEdgePeekPawGoal(1, -1, 1, 0, 0, t);
  const s = Math.sin(t / 85);
  assert.ok(near(wave.x, 1.34 + 0.04 * s) && near(wave.y, 1.61 + 0.04 * s), JSON.stringify(wave));
  const half = computeCapybaraEdgePeekPawGoal(1, -1, 0.5, 0, 0, t);
  const line = (0.74 + 1.34 + 0.04 * s) / 2;
  assert.ok(near(half.x, line + 0.16, 1e-9), 'half way it swings out round the shoulder');
  const duck = computeCapybaraEdgePeekPawGoal(-1, -1, 0, 0, 1, t);
  assert.ok(near(rest.y - duck.y, 0.020));
  assert.deepEqual(computeCapybaraEdgeShoulderPivot(-1, -1, 1, 1, 0, 0), { x: 0, y: 0, z: 0 });
  const lift = computeCapybaraEdgeShoulderPivot(1, -1, 1, 1, 0, 0);
  assert.ok(near(lift.x, 0.06) && near(lift.y, 0.04) && near(lift.z, 0.03));
  assert.ok(near(computeCapybaraEdgeShoulderPivot(1, -1, 1, 1, 0, 1).y, 0), 'not while covering');
});

test('the AI wave: only the right paw, never while docked with the keyboard hidden', () => {
  const cases = [
    ['R', 1, true, 0, true], ['L', 1, true, 0, false], ['R', 0.001, true, 0, false], ['R', 1, false, 0.02, true],
    ['R', 1, false, 0.5, false], ['R', 1, true, 1, true],
  ];
  for (const [paw, wave, shown, peek, want] of cases) assert.equal(shouldApplyCapybaraAiWave(paw, wave, shown, peek), want, JSON.stringify([paw, wave, shown, peek]));
  const waving = run(null, 600, () => ({ amt: { wave: 1 } }));
  assert.ok(waving.arms.R.goal.y > 1.4 && waving.arms.L.goal.y < 0.6, 'the right paw goes up, the left stays');
  const docked = run(null, 600, () => ({ shown: false, amt: { wave: 1 }, pk: { amt: 1, sideSign: -1 } }));
  assert.ok(docked.arms.R.goal.y < 0.6, `docked, no wave: ${docked.arms.R.goal.y}`);
});

test('pointer following: the curve, its sources and its targets', () => {
  for (const v of [0, NaN, Infinity, -Infinity]) assert.equal(evalCapybaraFollowX(v), 0);
  for (const [x, want] of [[0.5, 0.514], [-0.5, -0.276], [1, 0.814], [-1, -0.436]]) {
    assert.ok(Math.abs(evalCapybaraFollowX(x) - want) < 0.0015, `${x}: ${evalCapybaraFollowX(x)}`);
  }
  assert.ok(Math.abs(evalCapybaraFollowX(0.5, { asymmetric: false }) - 0.296) < 0.0015);
  let last = -1;
  for (let x = -6; x <= 6; x += 0.05) {
    const v = evalCapybaraFollowX(x);
    assert.ok(v > last && Math.abs(v) < 1, `increasing and inside (-1, 1) at ${x}`);
    last = v;
  }
  const head = { x: 0.1, y: 0.4 };
  const local = resolveCapybaraPointerCoords({ pointer: { x: 420, y: 130 }, width: 560, height: 520, headNdc: head, peekAmt: 0 });
  assert.equal(local.source, 'local');
  assert.ok(near(local.pdx, 0.5) && near(local.pdy, 0.4 - 0.5));
  assert.ok(near(resolveCapybaraPointerCoords({ pointer: { x: 420, y: 130 }, width: 560, height: 520, headNdc: head, peekAmt: 1 }).pdx, 0.4));
  const screen = resolveCapybaraPointerCoords({ pointer: null, screenPtr: { x: 3, y: -0.5 }, width: 560, height: 520, headNdc: head });
  assert.deepEqual(screen, { source: 'screen_fallback', pdx: 2, pdy: -0.65 });
  assert.equal(resolveCapybaraPointerCoords({ pointer: { x: 10, y: 10 }, width: 2, height: 520, headNdc: head }).source, 'none');
  const f = computeCapybaraFollowTargets({ source: 'local', pdx: 1, pdy: 0.5 });
  assert.ok(near(f.headTurn, 0.37 * f.followX) && near(f.headTilt, -0.085 * f.followX) && f.gazeY < 0);
  assert.equal(computeCapybaraFollowTargets({ source: 'none', pdx: 0, pdy: 0 }).headTurn, 0);
});

test('mouse use: the rule, the pad under the paw, the upright body and the paw over the mouse', () => {
  const cases = [
    [{ mouseDown: true }, 0, true], [{ lastMouse: 0 }, 819, true], [{ lastMouse: 0 }, 820, false],
    [{ mouseDown: true, grabbed: true }, 0, false], [{ mouseDown: true, petting: true }, 0, false],
    [{ mouseDown: true, showKeyboard: false }, 0, false], [{ mouseDown: true, sleep: 0.35 }, 0, false], [{}, 0, false],
  ];
  for (const [s, now, want] of cases) assert.equal(evalCapybaraMousing(s, now), want, JSON.stringify([s, now]));
  assert.deepEqual(computeCapybaraMousePadTargets(2, -2, 1, true), { x: 0.028, y: -0.016, z: -0.085, yaw: -0.24 });
  const body = computeCapybaraMousingBodyTargets(1, 1, 1, 0, 0);
  assert.deepEqual([body.squat, body.pelvisPitch, body.waistBend, body.rootDrop], [0, 0, 0, 0]);
  assert.ok(near(body.shiftX, 0.09) && near(body.shiftZ, 0.02));
  const g = computeCapybaraMouseGestureGoal(0, 0, 1, 0);
  assert.ok(near(g.y, 0.72 - 0.155) && g.x < -0.88, 'a click presses the paw down');
});

test('springs settle on their target without overshoot and stay stable at long frames', () => {
  let s = { x: 0, v: 0 };
  let max = 0;
  for (let i = 0; i < 120; i++) { s = stepSpring(s, 1, 12, 1 / 60); max = Math.max(max, s.x); }
  assert.ok(Math.abs(s.x - 1) < 1e-3 && max <= 1 + 1e-9, `settled at ${s.x}, peak ${max}`);
  let long = { x: 0, v: 50 };
  for (let i = 0; i < 40; i++) long = stepSpring(long, 0, 12, 0.11);
  assert.ok(Math.abs(long.x) < 1e-3, `a hard kick dies out at long frames too: ${long.x}`);
});
