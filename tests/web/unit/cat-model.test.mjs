// The cat's shaping rules in node: profiles, lean by shear, leg reach, tail, eyelids, paws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import {
  bodySection, CAT_GEO, clampLegReach, clampTypingX, createCatPawChooser, eyeShape, leanShear, lidGoal, mayBlink,
  profileAt, shearedPoint, stepLid, TAIL_STEP, tailNeedsRebuild, tailPoints, TYPE_REACH,
} from '../../../web/engines/cat/model.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('profiles pass through their points, stay smooth between them and hold beyond the ends', () => {
  for (const [name, pts] of [['halfW', CAT_GEO.halfW], ['front', CAT_GEO.front], ['back', CAT_GEO.back]]) {
    for (const [y, value] of pts) assert.ok(near(profileAt(pts, y), value), `${name} at ${y}`);
    const [y0, v0] = pts[0], [yn, vn] = pts[pts.length - 1];
    assert.equal(profileAt(pts, y0 - 1), v0, `${name} below`);
    assert.equal(profileAt(pts, yn + 1), vn, `${name} above`);
    // Between two points the curve stays near them (no overshoot wilder than the neighbours' spread).
    for (let i = 0; i + 1 < pts.length; i++) {
      const mid = profileAt(pts, (pts[i][0] + pts[i + 1][0]) / 2);
      const lo = Math.min(...pts.map((p) => p[1])), hi = Math.max(...pts.map((p) => p[1]));
      assert.ok(mid >= lo - 0.05 && mid <= hi + 0.05, `${name} between ${pts[i][0]} and ${pts[i + 1][0]}: ${mid}`);
    }
  }
  // The seat is rounded to a point on the desk and the top closes into the neck.
  const cases = [
    [0, 0, 0],
    [0.12, profileAt(CAT_GEO.halfW, 0.12), 1e-9],
    [2.45, 0.2 * 0.5, 1e-9],
  ];
  for (const [y, w, eps] of cases) assert.ok(near(bodySection(y).halfW, w, eps), `half width at ${y}: ${bodySection(y).halfW}`);
  const s = bodySection(0.95);
  assert.ok(near(s.cz, (0.59 - 1.15) / 2) && near(s.halfD, (0.59 + 1.15) / 2), 'centre and depth from front and back');
});

test('the lean keeps the seat on the desk and carries the head without distorting it', () => {
  for (const [sx, f] of [[0, 0], [0.2, 0], [0, 0.42], [-0.2, 0.25]]) {
    const m = leanShear(sx, f);
    const seat = new THREE.Vector3(0.4, 0, -0.3).applyMatrix4(m);
    assert.deepEqual(seat.toArray(), [0.4, 0, -0.3], `seat at s ${sx} f ${f}`);
    const q = 1 - 0.35 * f * f;
    const top = new THREE.Vector3(0, 2, 0).applyMatrix4(m);
    assert.ok(near(top.x, 2 * sx) && near(top.y, 2 * q) && near(top.z, 2 * f), `top at s ${sx} f ${f}`);
    // The head's centre lands where the sheared body carries it.
    const c = { x: 0, y: CAT_GEO.head.y, z: CAT_GEO.head.z };
    const viaShear = new THREE.Vector3(c.x, c.y, c.z).applyMatrix4(m);
    const head = shearedPoint(sx, f, c);
    assert.ok(head.distanceTo(viaShear) < 1e-12, `head centre at s ${sx} f ${f}`);
  }
});

test('legs: the paw is pulled back to the reach, which grows while covering or peeking; typing reach', () => {
  const shoulder = new THREE.Vector3(0.25, 1.47, 0.19);
  const cases = [
    // [distance asked, shield, peek, distance kept]
    [1.2, 0, 0, 1.2],
    [3, 0, 0, 1.66],
    [3, 1, 0, 2.35],
    [3, 0, 1, 2.35],
    [3, 0.5, 0.2, (1.66 + 2.35) / 2],
    [2, 0.5, 0, 2],
  ];
  for (const [asked, shield, peek, kept] of cases) {
    const dir = new THREE.Vector3(0.3, -0.8, 0.52).normalize();
    const paw = shoulder.clone().addScaledVector(dir, asked);
    clampLegReach(shoulder, paw, shield, peek);
    assert.ok(near(paw.distanceTo(shoulder), kept, 1e-9), `${asked} with shield ${shield} peek ${peek}`);
    assert.ok(paw.clone().sub(shoulder).normalize().distanceTo(dir) < 1e-9, 'the direction stays');
  }
  assert.equal(TYPE_REACH, 1.05);
  const sx = CAT_GEO.shoulder.x;
  const typing = [['L', -3, -sx - 1.05], ['L', 3, -sx + 1.05], ['L', 0.2, 0.2], ['R', 3, sx + 1.05], ['R', -3, sx - 1.05]];
  for (const [side, x, want] of typing) assert.ok(near(clampTypingX(x, side), want), `${side} aiming at ${x}`);
});

test('the tail blends from up to down, wags only at its end and is rebuilt only on a real change', () => {
  const up = tailPoints(0, 0), down = tailPoints(1, 0);
  assert.deepEqual(up[5].toArray(), [1.62, 0.89, -0.33]);
  assert.deepEqual(down[5].toArray(), [1.26, 0.12, 0.52]);
  assert.deepEqual(up[0].toArray(), down[0].toArray(), 'the root stays put');
  const wagged = tailPoints(0, 0.5);
  for (let i = 0; i < 4; i++) assert.deepEqual(wagged[i].toArray(), up[i].toArray(), `point ${i} does not wag`);
  assert.ok(wagged[5].x - up[5].x > wagged[4].x - up[4].x && wagged[4].x > up[4].x, 'the tip swings most');
  assert.ok(wagged[5].y > up[5].y, 'and rises');
  const drawn = { down: 0.5, wag: 0.1 };
  const cases = [
    [null, drawn, true],
    [drawn, { down: 0.5, wag: 0.1 }, false],
    [drawn, { down: 0.5 + TAIL_STEP / 2, wag: 0.1 - TAIL_STEP / 2 }, false],
    [drawn, { down: 0.5 + 1.01 * TAIL_STEP, wag: 0.1 }, true],
    [drawn, { down: 0.5, wag: 0.1 - 1.01 * TAIL_STEP }, true],
  ];
  for (const [a, b, want] of cases) assert.equal(tailNeedsRebuild(a, b), want, JSON.stringify([a, b]));
});

test('eyelids: the goal is the strongest reason to close; they shut fast and open slowly', () => {
  const base = { sleep: 0, loafRest: 0, groom: 0, close: 0, squint: 0, shield: 0, blinking: false, petted: false, celebrating: false };
  const cases = [
    [{}, 0], [{ sleep: 0.4 }, 0.4], [{ loafRest: 0.7, sleep: 0.2 }, 0.7], [{ groom: 1 }, 0.78], [{ squint: 1 }, 0.6],
    [{ close: 0.5, squint: 0.5 }, 0.5], [{ shield: 0.9 }, 0.9], [{ blinking: true }, 1], [{ petted: true }, 1], [{ celebrating: true }, 0.92],
  ];
  for (const [f, want] of cases) assert.ok(near(lidGoal({ ...base, ...f }), want), JSON.stringify(f));
  assert.ok(near(stepLid(0, 1, 0.01), 0.34) && near(stepLid(1, 0, 0.01), 1 - 0.16), 'rates 34 closing, 16 opening');
  assert.equal(stepLid(0.2, 1, 0.05), 1, 'no overshoot');
  const open = eyeShape(0, false), half = eyeShape(0.4, false), shut = eyeShape(0.9, false), happy = eyeShape(0.9, true);
  assert.ok(near(open.h, 0.158) && !open.arc && open.pupil && open.glint);
  assert.ok(!half.glint && half.pupil, 'the glint goes before the pupil');
  assert.ok(shut.arc && !shut.pupil && shut.lidOver === 'upper', 'sleep and blinks: a downward arc');
  assert.ok(happy.arc && happy.lidOver === 'lower' && happy.h > shut.h, 'happy: an upward arc');
  assert.ok(mayBlink(false, 0.34) && !mayBlink(false, 0.35) && !mayBlink(true, 0), 'no blink when grabbed or loafing');
});

test('paw choice: the family rules, but every key goes to "R" while the mouse is in use', () => {
  const choose = createCatPawChooser();
  const cases = [['j', false, 'L'], ['f', false, 'R'], ['space', false, 'R'], ['space', false, 'L'], ['a', true, 'R'],
    ['space', true, 'R'], ['j', true, 'R'], ['space', false, 'R']];
  for (const [label, mousing, side] of cases) assert.equal(choose(label, mousing), side, `${label} mousing ${mousing}`);
});
