// The theme kit's shared 3D pieces: the keyboard reveal spring, the theme controller's
// recolouring and accessories, the edge-peek pose's spring and acts, the plush arms' covering
// outline and pose, and the sleep and mood sprites.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import { buildKeyboard, createKeyboardReveal } from '../../../web/engines/kit/desk.js';
import { createEdgePeekController, createPlushArmOutline, createPlushArmPose } from '../../../web/engines/kit/poses.js';
import { createIpVfxController, createThemeController } from '../../../web/engines/kit/looks.js';
import { createNormalSmoother, outlineMaterial, smoothNormals, stencilTest, stencilWrite } from '../../../web/engines/kit/outline.js';
import { buildKeyLayout, seededRandom } from '../../../web/engines/kit/family.js';

test('keyboard reveal: jumps on the first call, springs out, hides at the end and restores transforms', () => {
  const kb = new THREE.Group(), mouse = new THREE.Group();
  kb.position.set(1, 2, 3);
  const reveal = createKeyboardReveal(kb, mouse);
  assert.equal(reveal.apply(true, 0.016), true);
  assert.equal(reveal.value, 1);
  let shown = true, frames = 0;
  while (shown && frames < 200) { shown = reveal.apply(false, 0.016); if (shown) { assert.ok(kb.scale.x <= 1); reveal.restore(); } frames++; }
  assert.equal(shown, false);
  assert.ok(frames > 5, 'not instant');
  assert.equal(kb.visible, false);
  assert.deepEqual(kb.position.toArray(), [1, 2, 3], 'transforms back after each render');
  assert.equal(reveal.apply(true, 0.016, true), true, 'instant shows at once');
});

test('theme controller: colours, a lit key keeps the pressed colour, accessories come and go', () => {
  const keys = buildKeyLayout({ unit: 0.188, z0: 0.26, deskDx: 0.28 });
  const board = buildKeyboard({ keys, unit: 0.188, z0: 0.26, deskDx: 0.28, makeCanvas: () => null,
    palette: { plain: 0xffffff, mod: 0xdddddd, ret: 0x0000ff, accent: 0xff0000, space: 0xffffff, pressed: 0x00ff00,
      ink: '#000', accentInk: '#fff', board: 0x111111, deck: 0x222222, upper: true } });
  const head = new THREE.Group();
  const wheel = new THREE.Mesh(new THREE.BoxGeometry(), new THREE.MeshLambertMaterial({ color: 0x333333 }));
  const seen = [];
  const ctl = createThemeController({ skinId: 'doll', head, boardBase: board.boardBase, boardDeck: board.boardDeck, wheel,
    keyList: keys, capMesh: board.caps, hitColor: board.pressed, baseColors: board.base, modLabels: ['shift'], accentLabels: ['ret'],
    anchor: { rx: 0.5, topY: 0.5, eyeY: 0, frontZ: 0.4, scale: 1 }, onAccessoryChange: (s) => seen.push(s.accessory) });
  board.syncCaps((k) => k.label === 'q');
  const theme = ctl.apply({ keyboard: { board: '#abcdef', key: '#010203', hit: '#ff00ff' }, accessory: 'crown' });
  assert.equal(theme.accessory, 'crown');
  assert.equal(board.boardBase.material.color.getHexString(), new THREE.Color('#abcdef').getHexString());
  const c = new THREE.Color();
  board.caps.getColorAt(keys.find((k) => k.label === 'q').index, c);
  assert.equal(c.getHexString(), new THREE.Color('#ff00ff').getHexString(), 'a lit key shows the struck colour');
  board.caps.getColorAt(keys.find((k) => k.label === 'w').index, c);
  assert.equal(c.getHexString(), new THREE.Color('#010203').getHexString());
  assert.equal(head.children.length, 1);
  assert.equal(ctl.apply(null), null);
  assert.equal(head.children.length, 0);
  assert.equal(board.boardBase.material.color.getHex(), 0x111111, 'null restores the skin colours');
  assert.deepEqual(seen, ['crown', 'none']);
});

test('edge peek: the amount springs to 1 while docked and acts never repeat', () => {
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 4.55, 8.1);
  camera.lookAt(0, 1.32, 0);
  const peek = createEdgePeekController({ camera, random: seededRandom(5), petZ: -0.14, petScale: 1.06, basePoke: 0.08, liftY: 0.28,
    leanZ: 0.28, turnY: 0.26, headTurn: 0.3, upperGripY: 0.8, lowerGripY: 0.52, gripInsetUpper: 0.12, gripInsetLower: 0.5,
    gripFwdZ: 0.6, lowerFwdZ: 0.66, waveOutX: 1.18, waveY: 1.04, waveZ: 0.6, maxReach: 0.56 });
  assert.ok(peek.wallXAtZ(1, -0.14) > 1 && peek.wallXAtZ(-1, -0.14) < -1);
  let r, now = 0;
  const acts = [];
  let lastAct = null;
  for (let i = 0; i < 3000; i++) {
    now += 16;
    r = peek.update({ peekSide: 'right', ai: { waiting: false } }, 0.016, now, {});
    const act = r.waveAmt > 0 ? 'edge_wave' : r.duckAmt > 0 ? 'shy_duck' : r.tapBeat > 0 ? 'edge_tap' : null;
    if (act && act !== lastAct) acts.push(act);
    lastAct = act;
  }
  assert.ok(r.amt > 0.99);
  assert.equal(r.sideSign, 1);
  assert.equal(r.outDir, -1);
  assert.ok(acts.length >= 2, acts.join());
  for (let i = 0; i < 200; i++) r = peek.update({ peekSide: null, ai: { waiting: false } }, 0.016, (now += 16), {});
  assert.ok(r.amt < 0.01);
});

const near = (actual, expected, what, eps = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not ${expected}`);
const nearVec = (actual, expected, what, eps = 1e-6) =>
  ['x', 'y', 'z'].forEach((k) => near(actual[k], expected[k], `${what}.${k}`, eps));

test('smoothed normals: a seam shares one normal, and a moving shell keeps its seams without new arrays', () => {
  // A cylinder's side: its first and last columns lie on one seam.
  const geo = new THREE.CylinderGeometry(0.5, 0.5, 1, 12, 2, true);
  const seam = (n) => [0, 12].map((i) => [n[i * 3], n[i * 3 + 1], n[i * 3 + 2]]);
  const once = smoothNormals(geo);
  const [a, b] = seam(once);
  assert.deepEqual(a, b);
  assert.ok(Math.abs(Math.hypot(...a) - 1) < 1e-6);
  const smoother = createNormalSmoother(geo);
  assert.deepEqual([...smoother()], [...once], 'the same normals as the one-off average');
  // Twisted and moved, the seam still holds and the array is the same one.
  const pos = geo.getAttribute('position');
  for (let i = 0; i < pos.count; i++) pos.setXYZ(i, pos.getX(i) + 0.3 * pos.getY(i), pos.getY(i), pos.getZ(i) - 2);
  geo.computeVertexNormals();
  const first = smoother();
  const [c, d] = seam(first);
  assert.deepEqual(c, d);
  assert.notDeepEqual(c, a, 'follows the new shape');
  assert.equal(smoother(), first);
});

test('plush arm outline: the covering look follows the cover weight, and every part gets its own look back', () => {
  const fill = new THREE.MeshLambertMaterial();
  stencilWrite(fill, 2);
  const outline = outlineMaterial(0x222222);
  stencilTest(outline, 2);
  const seen = [];
  const arm = createPlushArmOutline(outline, fill, (parent, geo, hits) => {
    const pair = { fill: new THREE.Mesh(geo, fill), outline: new THREE.Mesh(geo, outline) };
    pair.fill.renderOrder = 3 + 4 * seen.length;
    pair.outline.renderOrder = 4 + 4 * seen.length;
    parent.add(pair.fill, pair.outline);
    hits.push(pair.fill);
    seen.push(geo);
    return pair;
  });
  const parent = new THREE.Group();
  const hits = [];
  const geos = [new THREE.BoxGeometry(), new THREE.SphereGeometry()];
  const parts = geos.map((geo) => arm.addPart(parent, geo, hits));
  assert.deepEqual(seen, geos, 'the engine builds each part');
  assert.deepEqual(hits, parts.map((p) => p.fill));
  assert.equal(parent.children.length, 4);

  // [cover, weight]: smoothstep from 0.03 to 0.35.
  for (const [cover, weight] of [[0, 0], [0.03, 0], [0.19, 0.5], [0.35, 1], [1, 1], [0, 0]]) {
    near(arm.update(cover), weight, `weight at ${cover}`);
    const covering = weight > 0;
    assert.equal(fill.stencilRef, covering ? 5 : 2, `fill reference at ${cover}`);
    assert.equal(outline.stencilRef, covering ? 5 : 2, `outline reference at ${cover}`);
    parts.forEach((p, i) => {
      assert.deepEqual([p.fill.renderOrder, p.outline.renderOrder], covering ? [10, 11] : [3 + 4 * i, 4 + 4 * i], `orders at ${cover}`);
      near(p.outline.scale.x, 1 + 0.06 * weight, `outline thickness at ${cover}`);
      near(p.outline.position.z, 0.02 * weight, `outline towards the camera at ${cover}`);
      near(p.fill.scale.x, 1, 'the fill keeps its size');
    });
  }
});

test('plush arm pose: reach, stretch and the covering bend towards the eye', () => {
  const scene = new THREE.Scene();
  const upper = new THREE.Group();
  upper.position.set(0, 2, 0);
  scene.add(upper);
  const eye = new THREE.Object3D();
  eye.position.set(0.3, 1.0, 0.5);
  const forearm = new THREE.Object3D();
  const upperArm = new THREE.Object3D();
  upper.add(eye, forearm, upperArm);
  const camera = new THREE.PerspectiveCamera(31, 1, 0.1, 60);
  scene.add(camera);
  const shoulder = new THREE.Vector3(0.5, 0.6, 0);
  const elbow = new THREE.Vector3(0.3, 0.55, 0.2);
  const armLength = 0.5;
  const pose = createPlushArmPose({ camera, upper, eye, shoulder, elbow, upperArm, forearm, armLength });
  const pointing = () => new THREE.Vector3(0, 1, 0).applyQuaternion(forearm.quaternion);
  const at = (x, y, z) => shoulder.clone().add(new THREE.Vector3(x, y, z));
  const place = (x, y, z) => { camera.position.set(x, y, z); scene.updateMatrixWorld(true); };
  place(0, 3, 10);

  // Not covering: from the shoulder to the target, the length held to 0.88..maxStretch arms,
  // the arm thicker by 22 % of an overstretch.
  for (const [what, target, stretch, length, radius] of [
    ['too close', at(0, -0.25, 0), 1.2, 0.88, 1],
    ['in reach', at(0.3, 0, 0.4), 1.2, 1, 1],
    ['too far', at(0, 0, 1), 1.2, 1.2, 1.176],
  ]) {
    near(pose(target, stretch, 0), length * armLength, `${what}: length`);
    nearVec(forearm.position, shoulder, `${what}: root`);
    nearVec(pointing(), target.clone().sub(shoulder).normalize(), `${what}: direction`);
    near(forearm.scale.y, length, `${what}: stretch`);
    near(forearm.scale.x, radius, `${what}: thickness`);
    assert.equal(upperArm.visible, false, `${what}: no upper arm`);
  }

  // Fully covering: the forearm grows from the elbow towards the point 0.23 in front of the eye
  // on the camera's side, the upper arm bridges the lowered, forward shoulder and the elbow, and
  // an overstretched paw does not thicken.
  place(0.3, 3, 10);
  pose(at(0, 0, 3), 1.2, 1);
  nearVec(forearm.position, elbow, 'covering root');
  const aim = new THREE.Vector3(0.3, 1.0, 0.73).sub(elbow).normalize();
  nearVec(pointing(), aim, 'covering direction');
  near(forearm.scale.x, 1, 'no thickening while covering');
  assert.equal(upperArm.visible, true);
  const low = shoulder.clone().add(new THREE.Vector3(0, -0.2, 0.22));
  nearVec(upperArm.position, low, 'upper arm root');
  nearVec(new THREE.Vector3(0, 1, 0).applyQuaternion(upperArm.quaternion), elbow.clone().sub(low).normalize(), 'upper arm direction');
  near(upperArm.scale.y, elbow.distanceTo(low) / armLength, 'upper arm length');

  // Wherever the camera is, a covering paw points forward and only so far across or up.
  for (const [x, y, z] of [[30, 3, 0.5], [-30, 3, 0.5], [0.3, 40, 0.5], [0.3, 3, -10]]) {
    place(x, y, z);
    pose(at(0, -0.3, 0.2), 1.2, 1);
    const d = pointing();
    assert.ok(d.z >= 0.66 && Math.abs(d.x) <= 0.52 && d.y <= 0.69 && d.y >= -0.52, `camera at ${x},${y},${z}: ${d.toArray()}`);
  }

  // Half way: the root halfway to the elbow, the shoulder half lowered, the paw pushed forward.
  place(0.3, 3, 10);
  pose(at(0, -0.3, 0.2), 1.2, 0.5);
  nearVec(forearm.position, shoulder.clone().lerp(elbow, 0.5), 'half-covering root');
  nearVec(upperArm.position, shoulder.clone().add(new THREE.Vector3(0, -0.1, 0.11)), 'half-lowered shoulder');
  assert.ok(pointing().z > 0.5, `pushed forward: ${pointing().toArray()}`);

  pose(at(0, -0.4, 0), 1.2, 0);
  assert.equal(upperArm.visible, false, 'the upper arm hides again');
  nearVec(forearm.position, shoulder, 'back at the shoulder');
});

/** A 2D canvas stand-in that records the fill colours painted on it. */
function recordingCanvas() {
  const fills = [];
  const ctx = new Proxy({}, {
    get: (target, key) => key === 'createLinearGradient' ? () => ({ addColorStop() {} }) : key in target ? target[key] : () => {},
    set: (target, key, value) => { if (key === 'fillStyle') fills.push(value); target[key] = value; return true; },
  });
  return { width: 128, height: 128, fills, getContext: () => ctx };
}

const PALETTE = { zzzStroke: '#3c5b99', zzzTop: '#ffffff', zzzMid: '#d9edff', zzzBottom: '#a4c6ff', bubble: '#c4e2ff',
  motifStroke: '#3c5b99', motifFills: ['#ffffff', '#9bcaff'] };

test('sleep and mood sprites: eased amounts, upward drift inside the bounds, and what counts as animating', () => {
  const scene = new THREE.Scene();
  const bounds = { x: [-1, 1], y: [0.5, 2], z: [-0.5, 0.5] };
  const vfx = createIpVfxController(scene, { motif: 'frost', palette: PALETTE, bounds, makeCanvas: () => null });
  assert.equal(vfx.group.parent, scene);
  assert.equal(vfx.group.children.length, 8, 'three Zs, two dream bubbles, three motifs');
  const frame = { anchor: new THREE.Vector3(0, 1, 0), offsets: [0.2, 0.1], halo: [0.3, 0.2], drift: [0.1, 0.2], t: 0 };

  // [goals, dt, expected amounts]: sleep and snore 4.8 up and 16 down, mood 7.5 up and 15 down.
  for (const [goal, dt, amounts, animating] of [
    [{ sleepAmt: 1, snoreAmt: 1, moodAmt: 1 }, 0.1, { zzzAmt: 0.48, snoreAmt: 0.48, moodAmt: 0.75 }, true],
    [{ sleepAmt: 1, snoreAmt: 1, moodAmt: 1 }, 1, { zzzAmt: 1, snoreAmt: 1, moodAmt: 1 }, true],
    [{ sleepAmt: 0, snoreAmt: 0, moodAmt: 0 }, 0.05, { zzzAmt: 0.2, snoreAmt: 0.2, moodAmt: 0.25 }, true],
    [{ sleepAmt: 0, snoreAmt: 0, moodAmt: 0 }, 1, { zzzAmt: 0, snoreAmt: 0, moodAmt: 0 }, false],
    [{ sleepAmt: 1, snoreAmt: 0, moodAmt: 0 }, 1, { zzzAmt: 1, snoreAmt: 0, moodAmt: 0 }, false],
  ]) {
    const r = vfx.update({ ...frame, ...goal, dt });
    for (const [k, v] of Object.entries(amounts)) near(r[k], v, `${k} towards ${JSON.stringify(goal)} in ${dt} s`);
    assert.equal(r.animating, animating, `animating towards ${JSON.stringify(goal)} in ${dt} s`);
  }

  // Asleep, without mood: the Zs and bubbles show and rise as time goes on; the motifs hide.
  // (The group holds them in that order: Zs, bubbles, motifs.)
  const wide = createIpVfxController(new THREE.Scene(), { motif: 'sparkle', palette: PALETTE, makeCanvas: () => null });
  wide.update({ ...frame, sleepAmt: 1, snoreAmt: 0, moodAmt: 0, dt: 1 });
  const heights = wide.group.children.map((s) => s.position.y);
  wide.update({ ...frame, t: 0.3, sleepAmt: 1, snoreAmt: 0, moodAmt: 0, dt: 0.016 });
  wide.group.children.slice(0, 5).forEach((s, i) => {
    assert.ok(s.visible && s.material.opacity > 0, `sleep sprite ${i} shows`);
    assert.ok(s.position.y > heights[i], `sleep sprite ${i} rises: ${heights[i]} -> ${s.position.y}`);
  });
  wide.group.children.slice(5).forEach((s, i) => assert.equal(s.visible, false, `motif ${i} hidden`));
  wide.dispose();

  // However far away the anchor is, everything stays inside the bounds.
  const sprites = vfx.group.children;
  for (let t = 0; t < 6; t += 0.37) {
    vfx.update({ ...frame, anchor: new THREE.Vector3(5, -4, 3), t, sleepAmt: 1, snoreAmt: 0, moodAmt: 1, dt: 0.016 });
    for (const s of sprites) {
      const { x, y, z } = s.position;
      assert.ok(x >= -1 && x <= 1 && y >= 0.5 && y <= 2 && z >= -0.5 && z <= 0.5, `inside the bounds at ${t}: ${[x, y, z]}`);
    }
  }
});

test('sleep and mood sprites: the snore bubble follows its parent, a new palette and the disposal', () => {
  const scene = new THREE.Scene();
  const head = new THREE.Group();
  scene.add(head);
  const vfx = createIpVfxController(scene, { motif: 'sakura', palette: PALETTE, snoreEnabled: true, snoreParent: head,
    snoreOffset: new THREE.Vector3(0.4, 0.1, 0.3), snoreScale: 0.2, scale: 2,
    makeCanvas: recordingCanvas });
  assert.equal(head.children.length, 1, 'the snore bubble rides on its parent');
  const snore = head.children[0];
  nearVec(snore.position, new THREE.Vector3(0.4, 0.1, 0.3), 'snore offset');
  assert.equal(snore.visible, true);

  const at = (phase, snoreAmt) => {
    vfx.update({ anchor: new THREE.Vector3(), sleepAmt: 1, snoreAmt, moodAmt: 0, t: 1, phase, dt: 1 });
    return { scale: snore.scale.x, opacity: snore.material.opacity, visible: snore.visible };
  };
  const calm = at(0, 1);
  const full = at(Math.PI / 2, 1);
  near(calm.scale, 0.2 * 2 * 0.8, 'the bubble at the breath\'s middle');
  near(full.scale, 0.2 * 2 * 1.05, 'the bubble at the breath\'s peak');
  near(full.opacity, 1, 'fully snoring');
  assert.equal(at(0, 0).visible, false, 'no snore, no bubble');

  // A new palette repaints every sprite, the snore bubble too, on fresh materials.
  const allMaterials = () => [...vfx.group.children, snore].map((s) => s.material);
  const before = allMaterials();
  vfx.setPalette({ ...PALETTE, bubble: '#123456', zzzStroke: '#654321' });
  const after = allMaterials();
  assert.equal(vfx.group.children.length, 8);
  after.forEach((m, i) => assert.notEqual(m, before[i], `sprite ${i} has a new material`));
  assert.ok(snore.material.map.image.fills.includes('#123456'), 'the snore bubble in the new colour');

  const released = new Set();
  for (const m of after) {
    m.addEventListener('dispose', () => released.add(m));
    m.map.addEventListener('dispose', () => released.add(m.map));
  }
  vfx.dispose();
  assert.equal(vfx.group.parent, null);
  assert.equal(head.children.length, 0, 'the snore bubble is gone from its parent');
  for (const m of after) {
    assert.ok(released.has(m) && released.has(m.map), 'every material and texture in use is released');
  }
});
