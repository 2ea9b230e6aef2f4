// The capybara's model in node: its distance fields and head surface at known points, the
// surface-nets mesher (closed, on the surface, deterministic), the body's arm weights, the leg
// rings, and the arm solver's reach, clamps, shoulder moves and bend, down to the hand's place
// in the scene graph.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import {
  BIND_DIR, BIND_SHOULDER, BODY_BOUND, buildCapybaraBodyMeshData, buildCapybaraHandMeshData, CAPY_TESSELLATION,
  evalCapybaraArmSDF, evalCapybaraBodyBlendK, evalCapybaraBodySDF, evalCapybaraHandSDF, evalCapybaraTorsoSDF,
  HAND_BOUND, meshSignedDistance, mirrorMeshDataZ,
} from '../../../web/engines/capybara/mesh.js';
import {
  buildCapybaraLegMeshData, buildCapybaraModel, buildCapybaraMouse, capybaraPalmWorld, computeCapybaraCoverCurve,
  computeCapybaraCoverTip, evalCapybaraHeadPoint, evalCapybaraLegRing, evalCubicArcLength, evalMouseShellUpperY,
  poseCapybaraArm, solveCapybaraArm,
} from '../../../web/engines/capybara/model.js';

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const nearV = (a, b, eps, what) => assert.ok(a.distanceTo(b) <= eps, `${what}: ${a.toArray()} vs ${b.toArray()}`);

test('head surface: crown, chin, side and the snout-bulged front; symmetric and continuous', () => {
  for (const [dir, axis, want] of [[[0, 1, 0], 'y', 0.554], [[0, -1, 0], 'y', -0.562], [[1, 0, 0], 'x', 0.7015], [[0, 0, 1], 'z', 0.758]]) {
    near(evalCapybaraHeadPoint(...dir)[axis], want, 5e-4, dir.join());
  }
  const a = evalCapybaraHeadPoint(0.6, 0.3, 0.742), b = evalCapybaraHeadPoint(-0.6, 0.3, 0.742);
  near(a.x, -b.x, 1e-12, 'mirror x');
  near(a.z, b.z, 1e-12, 'mirror z');
  // Neighbouring directions give neighbouring points, also across the width profile's switch at y -0.34.
  let worst = 0;
  for (let i = 0; i < 400; i++) {
    const th = (i / 400) * Math.PI, ph = 0.7;
    const d0 = [Math.sin(th) * Math.cos(ph), Math.cos(th), Math.sin(th) * Math.sin(ph)];
    const d1 = [Math.sin(th + 1e-3) * Math.cos(ph), Math.cos(th + 1e-3), Math.sin(th + 1e-3) * Math.sin(ph)];
    const p = evalCapybaraHeadPoint(...d0), q = evalCapybaraHeadPoint(...d1);
    worst = Math.max(worst, Math.hypot(p.x - q.x, p.y - q.y, p.z - q.z) / 1e-3);
  }
  assert.ok(worst < 2.5, `largest stretch ${worst}`);
});

test('distance fields: inside and outside at known points, the blend radius, the mouse shell', () => {
  const cases = [
    ['torso centre', evalCapybaraTorsoSDF(0, 0, 0), -1],
    ['above the torso', evalCapybaraTorsoSDF(0, 0.62, 0), 1],
    ['in front of the belly', evalCapybaraTorsoSDF(0, 0, 0.45), 1],
    ['beside the hips', evalCapybaraTorsoSDF(0.62, -0.3, 0), 1],
    ['in the hips', evalCapybaraTorsoSDF(0.5, -0.3, 0), -1],
    ['along the arm', evalCapybaraArmSDF(BIND_SHOULDER.x + BIND_DIR.x * 0.2, BIND_SHOULDER.y + BIND_DIR.y * 0.2, BIND_SHOULDER.z + BIND_DIR.z * 0.2, 1), -1],
    ['past the wrist', evalCapybaraArmSDF(BIND_SHOULDER.x + BIND_DIR.x * 0.37, BIND_SHOULDER.y + BIND_DIR.y * 0.37, BIND_SHOULDER.z + BIND_DIR.z * 0.37, 1), 1],
    ['left arm, right side', evalCapybaraArmSDF(0.7, 0.15, 0.03, -1), 1],
    ['left arm, left side', evalCapybaraArmSDF(-0.7, 0.15, 0.03, -1), -1],
    ['forearm of the body', evalCapybaraBodySDF(-0.75, 0.10, 0.03), -1],
    ['between arm and hip', evalCapybaraBodySDF(0.70, -0.25, 0.0), 1],
    ['palm', evalCapybaraHandSDF(0, 0.03, 0.01), -1],
    ['thumb tip', evalCapybaraHandSDF(-0.11, 0.07, 0.068), -1],
    ['beside the hand', evalCapybaraHandSDF(0.16, 0.05, 0), 1],
  ];
  for (const [what, d, sign] of cases) assert.equal(Math.sign(d), sign, `${what}: ${d}`);
  // Level with the shoulder the arm is a sphere of radius 0.115 round it.
  const side = new THREE.Vector3(0, 0.3, 0.2).normalize().multiplyScalar(0.3);
  near(evalCapybaraArmSDF(BIND_SHOULDER.x + side.x, BIND_SHOULDER.y + side.y, BIND_SHOULDER.z + side.z, 1), 0.3 - 0.115, 1e-9, 'shoulder level');
  for (const [y, k] of [[-0.3, 0.062], [0.08, 0.062], [0.32, 0.200], [0.6, 0.200]]) near(evalCapybaraBodyBlendK(y), k, 1e-12, `blend at ${y}`);
  assert.ok(evalCapybaraBodySDF(0.55, 0.2, 0.03) <= Math.min(evalCapybaraTorsoSDF(0.55, 0.2, 0.03), evalCapybaraArmSDF(0.55, 0.2, 0.03, 1)));
  near(evalMouseShellUpperY(0.012, 0.015), 0.2175, 5e-4, 'the paw point on the mouse');
  assert.ok(evalMouseShellUpperY(0, -0.2) > evalMouseShellUpperY(0, 0.25), 'higher at the back');
  near(evalMouseShellUpperY(0.5, 0), 0.0632, 2e-4, 'beyond the side: held at the skirt\'s edge');
});

test('cubic arc length: a straight curve with even points is its chord', () => {
  const P = (x, y, z) => ({ x, y, z });
  near(evalCubicArcLength(P(0, 0, 0), P(1, 2, 2), P(2, 4, 4), P(3, 6, 6)), 9, 1e-9, 'straight');
  near(evalCubicArcLength(P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(1, 1, 0), 400), evalCubicArcLength(P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(1, 1, 0), 800), 1e-5, 'converges');
  assert.ok(evalCubicArcLength(P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(1, 1, 0), 1) < evalCubicArcLength(P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(1, 1, 0)));
});

/** Directed edges of a closed, consistently wound mesh pair up exactly. */
function unpairedEdges(indices) {
  const count = new Map();
  for (let i = 0; i < indices.length; i += 3) {
    for (let e = 0; e < 3; e++) {
      const a = indices[i + e], b = indices[i + (e + 1) % 3];
      count.set(`${a},${b}`, (count.get(`${a},${b}`) ?? 0) + 1);
    }
  }
  let bad = 0;
  for (const [k, n] of count) {
    const [a, b] = k.split(',');
    if ((count.get(`${b},${a}`) ?? 0) !== n) bad++;
  }
  return bad;
}
/** Signed volume: positive when the triangles face outwards. */
function volume(m) {
  let v = 0;
  const p = m.positions, I = m.indices;
  for (let i = 0; i < I.length; i += 3) {
    const a = new THREE.Vector3().fromArray(p, I[i] * 3), b = new THREE.Vector3().fromArray(p, I[i + 1] * 3), c = new THREE.Vector3().fromArray(p, I[i + 2] * 3);
    v += a.dot(b.cross(c)) / 6;
  }
  return v;
}

test('surface nets: a sphere comes out closed, on its surface, facing out, its normals radial', () => {
  const r = 0.3;
  const sphere = (x, y, z) => Math.hypot(x - 0.01, y, z) - r;
  for (const bound of [undefined, { outside: 1.5, inside: 1.5 }]) {
    const m = meshSignedDistance(sphere, { min: [-0.4, -0.4, -0.4], max: [0.4, 0.4, 0.4], cells: [20, 20, 20], projections: 2, smoothPasses: 2, bound });
    assert.equal(unpairedEdges(m.indices), 0);
    near(volume(m), (4 / 3) * Math.PI * r ** 3, 0.004, `volume ${bound ? 'sparse' : 'dense'}`);
    for (let i = 0; i < m.positions.length; i += 3) {
      near(Math.hypot(m.positions[i] - 0.01, m.positions[i + 1], m.positions[i + 2]), r, 1e-6, 'on the sphere');
      const radial = (m.positions[i] - 0.01) * m.normals[i] + m.positions[i + 1] * m.normals[i + 1] + m.positions[i + 2] * m.normals[i + 2];
      near(radial, r, 1e-4, 'normal');
    }
  }
});

test('body and hand meshes: closed, on the surface, deterministic, within their size per tier', () => {
  const bounds = { body: { low: [1500, 7000], high: [7000, 14000] }, hand: { low: [1500, 7000], high: [10000, 20000] } };
  for (const tier of ['low', 'high']) {
    for (const [name, build, field] of [['body', buildCapybaraBodyMeshData, evalCapybaraBodySDF], ['hand', buildCapybaraHandMeshData, evalCapybaraHandSDF]]) {
      const m = build(tier);
      const tris = m.indices.length / 3;
      assert.ok(tris >= bounds[name][tier][0] && tris <= bounds[name][tier][1], `${name} ${tier}: ${tris} triangles`);
      let worst = 0;
      for (let i = 0; i < m.positions.length; i += 3) worst = Math.max(worst, Math.abs(field(m.positions[i], m.positions[i + 1], m.positions[i + 2])));
      assert.ok(worst < 1e-3, `${name} ${tier}: a vertex ${worst} off the surface`);
      if (name === 'body') {
        assert.equal(unpairedEdges(m.indices), 0, 'the body is closed');
        assert.ok(volume(m) > 0, 'faces point outwards');
      }
    }
  }
  assert.ok(buildCapybaraBodyMeshData('low').indices.length < buildCapybaraBodyMeshData('high').indices.length);
  // The hand is open only at the wrist, where it sits inside the arm.
  const hand = buildCapybaraHandMeshData('low');
  const edges = new Map();
  for (let i = 0; i < hand.indices.length; i += 3) {
    for (let e = 0; e < 3; e++) {
      const a = hand.indices[i + e], b = hand.indices[i + (e + 1) % 3];
      const k = a < b ? `${a},${b}` : `${b},${a}`;
      edges.set(k, (edges.get(k) ?? 0) + 1);
    }
  }
  for (const [k, n] of edges) if (n === 1) for (const v of k.split(',')) assert.ok(hand.positions[Number(v) * 3 + 1] < -0.09, 'a hole away from the wrist');
  // Built again from scratch (not from the cache), and with every grid point sampled: the same mesh.
  for (const [field, grid] of [
    [evalCapybaraBodySDF, { min: [-1.16, -0.52, -0.54], max: [1.16, 0.62, 0.54], cells: CAPY_TESSELLATION.low.body, smoothPasses: 2, projections: 2 }],
    [evalCapybaraHandSDF, { min: [-0.18, -0.12, -0.14], max: [0.18, 0.23, 0.14], cells: CAPY_TESSELLATION.low.hand, smoothPasses: 1, smoothAmount: 0.2, projections: 2, projectionClamp: 0.015, gradStep: 0.001 }],
  ]) {
    const sparse = meshSignedDistance(field, { ...grid, bound: field === evalCapybaraBodySDF ? BODY_BOUND : HAND_BOUND });
    const again = meshSignedDistance(field, { ...grid, bound: field === evalCapybaraBodySDF ? BODY_BOUND : HAND_BOUND });
    const dense = meshSignedDistance(field, grid);
    assert.deepEqual(again.positions, sparse.positions);
    assert.deepEqual(dense.indices, sparse.indices);
    assert.deepEqual(dense.positions, sparse.positions);
  }
});

test('arm weights: never both on one vertex, 0 on the centre line, 1 on the forearms', () => {
  for (const tier of ['low', 'high']) {
    const m = buildCapybaraBodyMeshData(tier);
    let centre = 0, forearm = 0;
    for (let i = 0; i < m.positions.length / 3; i++) {
      const [x, y] = [m.positions[i * 3], m.positions[i * 3 + 1]];
      const [wl, wr] = [m.armWeights[i * 2], m.armWeights[i * 2 + 1]];
      assert.ok(!(wl > 0 && wr > 0), `vertex ${i} carries both`);
      assert.ok(wl >= 0 && wl <= 1 && wr >= 0 && wr <= 1);
      if (Math.abs(x) < 0.1) { centre++; assert.equal(wl + wr, 0, `centre vertex at y ${y}`); }
      if (Math.abs(x) > 0.74) { forearm++; assert.ok((x < 0 ? wl : wr) > 0.95, `forearm vertex at x ${x}: ${wl} ${wr}`); }
    }
    assert.ok(centre > 50 && forearm > 50, `${centre} centre, ${forearm} forearm vertices`);
  }
});

test('hand creases darken only hollows; the right hand is the left mirrored, still facing out', () => {
  const m = buildCapybaraHandMeshData('low');
  const dark = m.crease.filter((c) => c > 0.3).length;
  assert.ok(m.crease.every((c) => c >= 0 && c <= 0.9));
  assert.ok(dark > 0 && dark < m.crease.length * 0.15, `${dark} of ${m.crease.length} vertices in a crease`);
  const r = mirrorMeshDataZ(m);
  near(volume(r), volume(m), 1e-9, 'mirrored volume');
  assert.ok(volume(m) > 0);
  assert.equal(r.positions[2], -m.positions[2]);
});

test('leg rings: a dome at the hip, a cuff, the foot and a closed sole; normals up on top, down below', () => {
  for (const [v, y, rx] of [[0, 0.08, 0], [0.14, -0.02, 0.248], [0.64, -0.315, 0.224], [0.72, -0.345, 0.156], [0.94, -0.475, 0.164], [1, -0.49, 0]]) {
    const r = evalCapybaraLegRing(v);
    near(r.y, y, 1e-9, `height at ${v}`);
    near(r.rx, rx, 1e-9, `width at ${v}`);
  }
  for (const tier of ['low', 'high']) {
    const leg = buildCapybaraLegMeshData(tier);
    const { rings, points } = leg;
    assert.equal(rings * points, leg.legT.length);
    assert.equal(leg.normals[1], 1);
    assert.equal(leg.normals[leg.normals.length - 2], -1);
    assert.ok(volume(leg) > 0, 'faces point outwards');
    for (let j = 1; j < rings - 1; j++) {
      const a = j * points * 3, b = (j * points + points - 1) * 3;
      assert.deepEqual([...leg.normals.slice(a, a + 3)], [...leg.normals.slice(b, b + 3)], 'seam normals agree');
    }
  }
});

const S = BIND_SHOULDER;
const UNIT_DIR = new THREE.Vector3(0.6, -0.5, 0.62).normalize();
const goal = (dist) => ({ x: S.x + UNIT_DIR.x * dist, y: S.y + UNIT_DIR.y * dist, z: S.z + UNIT_DIR.z * dist });

test('arm solver: reach, clamps at both ends, the cap released while covering', () => {
  const cases = [
    // [distance, input, length scale (null: between the cap and the full reach), thickness, tip distance]
    [0.45, {}, (0.45 - 0.132) / 0.34, 1, 0.45],
    [0.30, {}, 0.84, 1, 0.84 * 0.34 + 0.132],
    [1.00, {}, 1.06, 1.00486, 1.06 * 0.34 + 0.132 * 1.00486],
    [1.00, { stretchLimit: 1.22 }, 1.22, 1.07407, null],
    [1.00, { stretchLimit: 1.22, thickness: 1.12 }, 1.22, 1.12 * 1.07407, null],
    [1.00, { cover: 1 }, (1.0 - 0.132) / 0.34, 1.1, null],
    [1.00, { cover: 0.1 }, null, null, null],
  ];
  const shoulder = new THREE.Vector3(S.x, S.y, S.z);
  for (const [dist, extra, length, thick, tipAt] of cases) {
    const pose = solveCapybaraArm({ side: 1, tip: goal(dist), ...extra });
    const what = `goal at ${dist} ${JSON.stringify(extra)}`;
    nearV(pose.shoulder, shoulder, 1e-12, `${what}: shoulder`);
    nearV(pose.dir, UNIT_DIR, 1e-9, `${what}: direction`);
    if (length !== null) near(pose.lengthScale, length, 1e-9, `${what}: length`);
    else assert.ok(pose.lengthScale > 1.06 && pose.lengthScale < (1 - 0.132) / 0.34, `${what}: ${pose.lengthScale}`);
    if (thick !== null) near(pose.thicknessScale, thick, 1e-5, `${what}: thickness`);
    nearV(pose.wrist, shoulder.clone().addScaledVector(UNIT_DIR, 0.34 * pose.lengthScale), 1e-9, `${what}: wrist`);
    if (tipAt !== null) nearV(pose.handTip, shoulder.clone().addScaledVector(UNIT_DIR, tipAt), 1e-5, `${what}: tip`);
  }
  // The turn takes the resting direction onto the arm's direction; the pivot frame's y is the arm.
  const pose = solveCapybaraArm({ side: 1, tip: goal(0.45) });
  nearV(new THREE.Vector3(BIND_DIR.x, BIND_DIR.y, BIND_DIR.z).applyQuaternion(pose.rotation), UNIT_DIR, 1e-9, 'rotation');
  assert.ok(pose.rotation.w >= 0);
  nearV(new THREE.Vector3(0, 1, 0).applyQuaternion(pose.frame), UNIT_DIR, 1e-9, 'frame');
  // A goal on the shoulder itself: no NaN anywhere.
  const degenerate = solveCapybaraArm({ side: -1, tip: { x: -S.x, y: S.y, z: S.z } });
  assert.ok([degenerate.handTip.x, degenerate.handTip.y, degenerate.handTip.z, degenerate.lengthScale].every(Number.isFinite));
});

test('arm solver: the shoulder follows typing, cheering and covering; L mirrors R', () => {
  const cases = [
    [{}, [0.498, 0.250, 0.03]],
    [{ typing: 1 }, [0.50, 0.20, 0.09]],
    [{ cheer: 1 }, [0.52, 0.36, 0.01]],
    [{ typing: 1, cheer: 1 }, [0.52, 0.36, 0.01]],
    [{ typing: 1, cover: 1 }, [0.498, 0.250, 0.03]],
    [{ shoulderOffset: { x: 0.06, y: 0.04, z: 0.03 } }, [0.558, 0.290, 0.06]],
  ];
  for (const [input, want] of cases) {
    for (const side of [-1, 1]) {
      // A docked offset comes signed for its side.
      const offset = input.shoulderOffset ? { shoulderOffset: { ...input.shoulderOffset, x: side * input.shoulderOffset.x } } : {};
      const pose = solveCapybaraArm({ side, tip: { x: side * 0.8, y: 0.5, z: 0.3 }, ...input, ...offset });
      nearV(pose.shoulder, new THREE.Vector3(side * want[0], want[1], want[2]), 1e-9, `${side} ${JSON.stringify(input)}`);
    }
  }
  const input = { tip: { x: 0.7, y: 0.35, z: 0.42 }, bend: { x: 0.02, y: 0.016, z: 0.01 }, wristPitch: 0.26, typing: 0.5 };
  const r = solveCapybaraArm({ side: 1, ...input });
  const l = solveCapybaraArm({ side: -1, ...input, tip: { ...input.tip, x: -0.7 }, bend: { ...input.bend, x: -0.02 } });
  for (const key of ['wrist', 'palm', 'handTip']) nearV(l[key], r[key].clone().setX(-r[key].x), 1e-9, `mirrored ${key}`);
});

test('arm solver: a bend bows away from the end tangent; the wrist pitch turns the hand', () => {
  const straight = solveCapybaraArm({ side: 1, tip: goal(0.45) });
  nearV(straight.endTangent, UNIT_DIR, 1e-9, 'no bend, no turn');
  for (const bend of [{ x: 0, y: 0.03, z: 0 }, { x: 0, y: 0, z: 0.03 }, { x: -0.02, y: 0, z: 0 }]) {
    const pose = solveCapybaraArm({ side: 1, tip: goal(0.45), bend });
    const b = new THREE.Vector3(bend.x, bend.y, bend.z);
    assert.ok(pose.endTangent.dot(b) < UNIT_DIR.dot(b), `the hand turns away from the bow ${JSON.stringify(bend)}`);
    nearV(pose.wrist, straight.wrist, 1e-12, 'the wrist stays');
  }
  const pitched = solveCapybaraArm({ side: 1, tip: goal(0.45), wristPitch: 0.3 });
  near(pitched.handTip.distanceTo(pitched.wrist), 0.132, 1e-9, 'the tip turns round the wrist');
  near(pitched.handTip.clone().sub(pitched.wrist).angleTo(UNIT_DIR), 0.3, 1e-9, 'by the pitch');
});

test('covering: the curve ends one hand short of the eye tip and the hand lands on its end', () => {
  const tip = computeCapybaraCoverTip(1, { x: 0, y: 0, z: 1 });
  near(tip.z, 0.84, 1e-12, 'in the plane in front of the face');
  near(tip.x, 0.272 - 0.006, 1e-12, 'straight ahead: over the eye');
  const aside = computeCapybaraCoverTip(1, new THREE.Vector3(0.5, 0.2, 0.84).normalize());
  assert.ok(aside.x > tip.x && aside.x <= 0.272 - 0.006 + 0.15 + 1e-12, 'shifted towards the camera, at most 0.15');
  const curve = computeCapybaraCoverCurve(1, tip);
  near(curve.c3.distanceTo(tip), 0.138, 1e-12, 'one hand short');
  const pose = solveCapybaraArm({ side: 1, tip, cover: 1, curve });
  nearV(pose.handPosition, curve.c3, 1e-12, 'hand at the curve end');
  const endTangent = curve.c3.clone().sub(curve.c2).normalize();
  nearV(new THREE.Vector3(0, 1, 0).applyQuaternion(pose.handQuaternion), endTangent, 1e-9, 'hand along the end tangent');
  nearV(pose.shoulder, new THREE.Vector3(S.x, S.y, S.z), 1e-12, 'shoulder at rest');
});

test('the model in three.js: the posed hand reaches the goal through the scene graph', () => {
  const model = buildCapybaraModel('low');
  model.root.position.set(0.3, 0.1, -0.22);
  model.upper.rotation.set(0.1, -0.2, 0.05);
  model.waist.quaternion.setFromEuler(new THREE.Euler(0.3, 0.1, -0.08, 'YXZ'));
  model.root.updateMatrixWorld(true);
  const waistToUpper = (p) => model.upper.worldToLocal(model.waist.localToWorld(p.clone().sub(model.waist.position)));
  for (const key of ['L', 'R']) {
    const s = key === 'L' ? -1 : 1;
    // A goal 0.45 from the shoulder (within reach), given in upper-body coordinates.
    const rest = poseCapybaraArm(model, key, { side: s, tip: { x: s * 0.7, y: 0.5, z: 0.3 } });
    const goalUpper = waistToUpper(rest.shoulder).add(new THREE.Vector3(s * 0.5, 0.6, 0.62).normalize().multiplyScalar(0.45));
    const pose = poseCapybaraArm(model, key, { side: s, tip: goalUpper, stretchLimit: 1.1 });
    near(pose.distance, 0.45, 1e-9, `${key}: distances are the same in upper-body and waist coordinates`);
    model.root.updateMatrixWorld(true);
    const goalWorld = model.upper.localToWorld(goalUpper.clone());
    const tipWorld = model.arms[key].hand.localToWorld(new THREE.Vector3(0, 0.132, 0));
    near(tipWorld.distanceTo(goalWorld), 0, 1e-6, `${key}: the hand tip reaches the goal`);
    const palm = capybaraPalmWorld(model, key, new THREE.Vector3());
    near(palm.distanceTo(tipWorld), 0.05 * 0.96, 1e-6, `${key}: palm centre 0.050 before the tip`);
    const u = model.materials.body.uniforms;
    nearV(u[`uArmPivot${key}`].value, pose.shoulder, 0, 'shoulder uniform');
    near(u[`uArmScale${key}`].value.y, pose.lengthScale, 1e-7, 'length uniform');
    // The pivot (and its hit cylinder) lies along the arm up to the wrist.
    const wristWorld = model.arms[key].pivot.localToWorld(new THREE.Vector3(0, 0.34, 0));
    nearV(wristWorld, model.waist.localToWorld(pose.wrist.clone().sub(model.waist.position)), 1e-6, `${key}: wrist`);
    // Covering: the hand sits on the curve's end, given in waist coordinates.
    const curve = computeCapybaraCoverCurve(s, { x: s * 0.3, y: 1.9, z: 0.95 });
    const covered = poseCapybaraArm(model, key, { side: s, tip: curve.c3, inUpper: false, cover: 1, curve });
    model.root.updateMatrixWorld(true);
    nearV(model.arms[key].hand.localToWorld(new THREE.Vector3()), model.waist.localToWorld(curve.c3.clone().sub(model.waist.position)), 1e-6, `${key}: covering hand`);
    near(u[`uArmCubic${key}`].value, 1, 0, 'cubic weight');
    assert.ok(covered.lengthScale > 0);
  }
  const mouse = buildCapybaraMouse('low');
  assert.ok(mouse.wheel.material.color instanceof THREE.Color, 'the theme controller can recolour the wheel');
  const names = [];
  model.root.traverse((o) => names.push(o.name));
  for (const n of ['body', 'head-mesh', 'eye-L', 'eye-R', 'ear-L', 'ear-R', 'tangerine', 'stem', 'leg-L', 'leg-R', 'hand-L', 'hand-R', 'snore']) assert.ok(names.includes(n), n);
});
