// The didi's torso loft: the ring table blended between sitting and standing bends the spine
// instead of shrinking it, and no posture puts the body through the desk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { blendRings, poseLoft, profileAt, RING_POINTS, RINGS, SHOULDER_RING, tables } from '../../../web/engines/didi/loft.js';

const close = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('profiles pass through their points and hold beyond their ends', () => {
  const pts = [[0, 0.74], [0.08, 0.8], [0.3, 0.86], [1.46, 0.58]];
  for (const [t, v] of pts) assert.ok(close(profileAt(pts, t), v), `at ${t}`);
  assert.equal(profileAt(pts, -1), 0.74);
  assert.equal(profileAt(pts, 9), 0.58);
});

test('stand weight 0 gives the sitting table, 1 the stand table, anything between bends the spine', () => {
  const { sit, stand } = tables();
  const cases = [[0, sit], [1, stand]];
  for (const [k, want] of cases) {
    const got = blendRings(k, 0, 0);
    for (let i = 0; i < RINGS; i++) {
      for (const key of ['y', 'z', 'w', 'h', 'phi']) assert.ok(close(got[key][i], want[key][i], 1e-9), `k ${k} ring ${i} ${key}`);
    }
  }
  for (const k of [0.1, 0.25, 0.5, 0.75, 0.9]) {
    for (const [lie, stretch] of [[0, 0], [0.6, 0], [0, 0.7], [0.3, 0.3]]) {
      const fam = blendRings(1, lie, stretch);
      const got = blendRings(k, lie, stretch);
      for (let i = 1; i < RINGS; i++) {
        const len = Math.hypot(got.y[i] - got.y[i - 1], got.z[i] - got.z[i - 1]);
        const a = sit.len[i], b = fam.len[i];
        assert.ok(len >= Math.min(a, b) - 1e-9 && len <= Math.max(a, b) + 1e-9,
          `k ${k} lie ${lie} stretch ${stretch} segment ${i}: ${len} outside ${a}..${b}`);
      }
      // The shoulder ring is the one held: its centre is the plain mix of the two tables.
      assert.ok(close(got.y[SHOULDER_RING], sit.y[SHOULDER_RING] + (fam.y[SHOULDER_RING] - sit.y[SHOULDER_RING]) * k, 1e-9));
    }
  }
});

test('no posture blend puts a vertex below the desk, and a body resting on it is not lifted', () => {
  let lifted = 0;
  for (let k = 0; k <= 1.0001; k += 0.05) {
    for (const [lie, stretch] of [[0, 0], [1, 0], [0, 1], [0.5, 0.5], [0.8, 0]]) {
      for (const bob of [0, 0.03, -0.1]) {
        const { positions, lift } = poseLoft({ k, lie: lie * k, stretch: stretch * k, bob });
        assert.equal(positions.length, RINGS * RING_POINTS * 3);
        let minY = Infinity;
        for (let o = 1; o < positions.length; o += 3) minY = Math.min(minY, positions[o]);
        assert.ok(minY >= -1e-6, `k ${k.toFixed(2)} lie ${lie} stretch ${stretch} bob ${bob}: lowest ${minY}`);
        if (lift > 1e-9) {
          lifted++;
          assert.ok(close(minY, 0, 1e-6), `a lifted body rests on the desk, not above it (${minY})`);
        }
      }
    }
  }
  assert.ok(lifted > 0, 'halfway postures do need the lift');
  assert.ok(poseLoft({ k: 0, lie: 0, stretch: 0, bob: 0 }).lift < 1e-9, 'the seated body stands on its own');
});
