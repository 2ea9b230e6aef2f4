// The theme kit's shared 3D pieces: the keyboard reveal spring, the theme controller's
// recolouring and accessories, and the edge-peek pose's spring and acts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import {
  buildKeyboard, createEdgePeekController, createKeyboardReveal, createThemeController, buildKeyLayout, seededRandom,
} from '../../../web/pet/theme-kit.js';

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
