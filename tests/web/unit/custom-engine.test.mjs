// The workshop engine in node: a blueprint (outside input) drawn as a live pet; its parts, its
// accessory against a user's theme, and the swap of one blueprint for another in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from 'three';
import { buildFigure, createCustomLive, PRESS_DELAY } from '../../../web/engines/workshop/engine.js';
import { normalizePetBlueprint } from '../../../web/shared/pet-blueprint.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, disposed: 0, lost: 0,
    render() { info.render.calls++; }, clear() {},
    setPixelRatio(r) { ratio = r; }, getPixelRatio: () => ratio, setSize() {},
    dispose() { this.disposed++; }, forceContextLoss() { this.lost++; },
  };
}

function makePet(blueprint) {
  const clock = { now: 1000 };
  const renderer = fakeRenderer();
  const pet = createCustomLive({ clientWidth: 560, clientHeight: 520, width: 0, height: 0 }, blueprint,
    { renderer, clock: () => clock.now, random: seededRandom(9), env: { cores: 8, memoryGb: 8 } });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame({ now: clock.now, showKeyboard: true, sleep: 0, ai: { waiting: false, celebrateAt: 0 }, noBlink: true, ...extra });
    }
  };
  return { pet, clock, renderer, frame };
}

const inStage = (hit) => {
  for (const [cx, cy, rx, ry] of hit.ellipses) assert.ok(cx - rx >= 0 && cx + rx <= 560 && cy - ry >= 0 && cy + ry <= 520 && rx > 20 && ry > 20);
  for (const [x0, y0, x1, y1] of hit.rects) assert.ok(x0 >= 0 && y0 >= 0 && x1 <= 560 && y1 <= 520 && x0 < x1 && y0 < y1);
};

test('the workshop pet offers the whole interface', () => {
  const { pet, frame } = makePet(null);
  assert.equal(pet.id, 'custom');
  assert.equal(pet.tier, 'high');
  for (const m of ['setQuality', 'resize', 'frame', 'press', 'release', 'isMousing', 'hitTest', 'poke', 'headPoint', 'pawPoint',
    'isAnimating', 'moodState', 'stats', 'setTheme', 'getTheme', 'dispose', 'setBlueprint', 'blueprint']) assert.equal(typeof pet[m], 'function', m);
  assert.deepEqual(pet.moodState(), { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  assert.equal(pet.hitVersion, 0);
  inStage(pet.hit);
  assert.equal(pet.blueprint().id, 'custom-pet', 'no blueprint: the default pet');
  const r = pet.press('f');
  assert.deepEqual([r.side, r.delay, r.strike], ['R', PRESS_DELAY, undefined]);
  assert.equal(pet.press('esc'), null);
  frame(100);
  const hp = pet.headPoint();
  assert.equal(pet.hitTest(hp.x, hp.y + 40)?.part, 'head');
  assert.equal(pet.hitTest(4, 4), null);
  assert.doesNotThrow(() => { pet.poke('body', 0, 1); pet.poke('desk', 0, 1); pet.poke('nonsense', 7, -1); frame(700); });
  assert.equal(pet.isAnimating(), false, 'the jump is over');
});

test('a hostile blueprint reaches the figure only normalised', () => {
  const raw = JSON.parse(`{"name": "<img src=x onerror=alert(1)>${'长'.repeat(40)}", "author": 42,
    "colors": {"primary": "red; background:url(x)", "secondary": "#ABC", "accent": "#12345", "outline": null},
    "parts": {"ears": "wings", "tail": {"x": 1}, "eyes": "__proto__", "mouth": "cat", "accessory": "CROWN"},
    "shape": {"head": 99, "body": -5, "ear": "big"}, "__proto__": {"polluted": true}}`);
  const { pet } = makePet(raw);
  const bp = pet.blueprint();
  assert.deepEqual({ ...bp, createdAt: 0, id: '' }, { ...normalizePetBlueprint(raw), createdAt: 0, id: '' });
  assert.equal([...bp.name].length, 28, 'the name is cut, kept as text');
  assert.equal(bp.author, '');
  assert.deepEqual(bp.colors, { primary: '#f2c38f', secondary: '#aabbcc', accent: '#ff8fa3', outline: '#3b2f2f' });
  assert.deepEqual(bp.parts, { ears: 'round', tail: 'short', eyes: 'dot', mouth: 'cat', accessory: 'crown' });
  assert.deepEqual(bp.shape, { head: 1.3, body: 0.8, ear: 1 });
  assert.equal(({}).polluted, undefined);
});

test('parts shape the figure: ears, tail and colours as the blueprint says', () => {
  const cases = [
    [{ ears: 'none', tail: 'none' }, 0, 0],
    [{ ears: 'bunny', tail: 'long' }, 4, 1],
    [{ ears: 'pointy', tail: 'fluffy' }, 2, 1],
    [{ ears: 'bear', tail: 'short' }, 4, 1],
  ];
  for (const [parts, ears, tails] of cases) {
    const bp = normalizePetBlueprint({ parts, colors: { primary: '#102030' } });
    const fig = buildFigure(bp, 'low', new THREE.Group());
    assert.equal(fig.parts.earL.length + fig.parts.earR.length, ears, JSON.stringify(parts));
    assert.equal(fig.parts.tail.length, tails, JSON.stringify(parts));
    assert.equal(fig.parts.body[0].material.color.getHexString(), '102030');
  }
  // Bunny ears stand above a round-eared head: the head's box grows upward.
  const top = (ears) => {
    const mount = new THREE.Group();
    const fig = buildFigure(normalizePetBlueprint({ parts: { ears } }), 'low', mount);
    mount.updateMatrixWorld(true);
    return new THREE.Box3().setFromObject(fig.head).max.y;
  };
  assert.ok(top('bunny') > top('round') + 0.2 && top('round') > top('none'));
});

test('the blueprint accessory is worn until a user theme replaces it; null gives it back', () => {
  const { pet } = makePet({ parts: { accessory: 'crown' } });
  assert.equal(pet.headwear().accessory, 'crown');
  assert.equal(pet.getTheme(), null, 'the blueprint look is not a user theme');
  pet.setTheme({ accessory: 'halo', keyboard: { key: '#ffffff' } });
  assert.equal(pet.headwear().accessory, 'halo');
  assert.equal(pet.getTheme().accessory, 'halo');
  pet.setTheme(null);
  assert.equal(pet.headwear().accessory, 'crown');
  pet.setBlueprint({ parts: { accessory: 'none' } });
  assert.equal(pet.headwear().accessory, 'none');
});

test('setBlueprint swaps the figure in place: new region, bumped version, nothing left behind', () => {
  const { pet, frame, renderer } = makePet({ parts: { ears: 'bunny', tail: 'long' } });
  const first = pet.hit;
  assert.equal(first.rects.length, 3, 'ears, tail, desk');
  pet.setBlueprint({ parts: { ears: 'none', tail: 'none' }, colors: { primary: '#00ff00' }, shape: { head: 0.8 } });
  assert.equal(pet.hitVersion, 1);
  assert.equal(pet.hit.rects.length, 1, 'the desk only');
  assert.ok(pet.hit.ellipses[0][3] < first.ellipses[0][3], 'a smaller head');
  assert.equal(pet.blueprint().colors.primary, '#00ff00');
  frame(100);
  const hp = pet.headPoint();
  assert.equal(pet.hitTest(hp.x, hp.y + 30)?.part, 'head', 'the new head is hit');
  pet.dispose();
  pet.dispose();
  assert.equal(renderer.disposed, 1);
  assert.equal(pet.setBlueprint({ name: 'late' }).name, pet.blueprint().name, 'a disposed pet ignores swaps');
});
