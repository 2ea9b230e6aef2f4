// The three figure engines in node: three.js builds their scenes and casts rays without a GPU;
// a recording renderer, a driven clock and a seeded random source stand in for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createUsagiLive } from '../../../web/engines/figures/usagi.js';
import { createHelloKittyLive } from '../../../web/engines/figures/hellokitty.js';
import { createRilakkumaLive } from '../../../web/engines/figures/rilakkuma.js';
import { seededRandom } from '../../../web/engines/kit/family.js';

const SKINS = [
  ['usagi', createUsagiLive, [278, 206, 126, 204], 3400],
  ['hellokitty', createHelloKittyLive, [278, 210, 136, 198], 3200],
  ['rilakkuma', createRilakkumaLive, [278, 210, 136, 198], 3400],
];

function fakeRenderer() {
  let ratio = 1;
  const info = { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 }, reset() { info.render.calls = 0; } };
  return {
    info, autoClear: true, disposed: 0, lost: 0,
    render() { info.render.calls++; }, clear() {}, clearDepth() {},
    setPixelRatio(r) { ratio = r; }, getPixelRatio: () => ratio, setSize() {},
    dispose() { this.disposed++; }, forceContextLoss() { this.lost++; },
  };
}

function make(create, { env = { cores: 8, memoryGb: 8, devicePixelRatio: 1 }, seed = 3 } = {}) {
  const clock = { now: 1000 };
  const renderer = fakeRenderer();
  const canvas = { clientWidth: 560, clientHeight: 520, width: 560, height: 520 };
  const pet = create(canvas, { renderer, clock: () => clock.now, random: seededRandom(seed), env });
  const frame = (ms, extra = {}) => {
    for (let t = 0; t < ms; t += 16) {
      clock.now += 16;
      pet.frame({ now: clock.now, showKeyboard: true, sleep: 0, ai: { waiting: false, celebrateAt: 0 }, noBlink: true, ...extra });
    }
  };
  return { pet, clock, renderer, frame };
}

for (const [id, create, ellipse] of SKINS) {
  test(`${id}: the interface, a calm mood, the fixed hit region and 146 ms presses`, () => {
    const { pet, frame, clock } = make(create);
    assert.equal(pet.id, id);
    assert.equal(pet.tier, 'high');
    assert.equal(pet.hitVersion, undefined);
    assert.deepEqual(pet.hit, { ellipses: [ellipse], rects: [[38, 362, 536, 502]] });
    frame(200);
    for (let i = 0; i < 60; i++) {
      const r = pet.press(['a', 'j', 'space'][i % 3]);
      assert.equal(r.delay, 146);
      assert.equal(r.strike, undefined, 'never refuses a key');
      assert.ok(r.point.x > 38 && r.point.x < 536 && r.point.y > 362 && r.point.y < 502, `key point in the desk: ${JSON.stringify(r.point)}`);
      pet.release(['a', 'j', 'space'][i % 3]);
      clock.now += 20;
    }
    frame(100);
    assert.deepEqual(pet.moodState(), { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
    assert.deepEqual(Object.keys(pet.stats()).sort(), ['dpr', 'drawCalls', 'geometries', 'id', 'programs', 'textures', 'tier', 'triangles']);
    assert.equal(pet.press(''), null);
    assert.equal(pet.press('esc'), null);
    assert.equal(pet.pawPoint('X'), null);
  });

  test(`${id}: clicks find the head by side, the body for paws, the desk, or nothing`, () => {
    const { pet, frame } = make(create);
    frame(300);
    const head = pet.headPoint();
    const [cx] = ellipse;
    assert.deepEqual(pet.hitTest(cx - 60, head.y + 90), { part: 'head', side: -1 });
    assert.deepEqual(pet.hitTest(cx + 60, head.y + 90), { part: 'head', side: 1 });
    for (const side of ['L', 'R']) {
      const paw = pet.pawPoint(side);
      const hit = pet.hitTest(paw.x, paw.y);
      assert.ok(hit === null || hit.part === 'body' || hit.part === 'head', `${side} paw gives ${JSON.stringify(hit)}`);
    }
    assert.deepEqual(pet.hitTest(cx, 330), { part: 'body', side: 0 });
    assert.deepEqual(pet.hitTest(480, 440), { part: 'desk', side: 0 });
    assert.equal(pet.hitTest(8, 8), null);
    frame(800, { showKeyboard: false });
    assert.equal(pet.hitTest(480, 440), null, 'no desk while hidden');
  });
}

test('while the mouse is in use every key goes to the right paw', () => {
  for (const [, create] of SKINS) {
    const { pet, frame, clock } = make(create);
    frame(100, { lastMouse: -1e9 });
    assert.equal(pet.press('j').side, 'L', 'the mouse move is long past');
    pet.release('j');
    frame(100, { lastMouse: clock.now });
    assert.equal(pet.press('j').side, 'R');
    assert.equal(pet.press('space').side, 'R');
  }
});

test('a paw that tapped with nothing held stays still between 78 and 178 ms, then moves', () => {
  for (const [, create] of SKINS) {
    const { pet, frame, clock } = make(create);
    frame(200);
    pet.press('j');
    pet.release('j');
    const at = clock.now;
    frame(96);
    const still = pet.debug().paws.L;
    frame(64);
    assert.ok(clock.now - at < 178);
    assert.deepEqual(pet.debug().paws.L, still);
    frame(100);
    assert.notDeepEqual(pet.debug().paws.L, still);
  }
});

test('blinks shut the eyes at the member\'s first blink time, unless the first wink is still running', () => {
  // The first wink runs from its own first time for its length: usagi's has ended by the first
  // blink, Hello Kitty's and Rilakkuma's still run, so their first blink is skipped.
  const cases = [['usagi', true], ['hellokitty', false], ['rilakkuma', false]];
  for (const [id, blinks] of cases) {
    const [, create, , first] = SKINS.find(([name]) => name === id);
    const { pet, frame, clock } = make(create, { seed: 9 });
    const state = { noBlink: false, lastMouse: -1e9 };
    frame(first - 200, state);
    assert.equal(pet.debug().eyes[0].shut, false, id);
    while (clock.now < 1000 + first) frame(16, state);
    assert.equal(pet.debug().winkEye, !blinks, `${id} winking at the first blink time`);
    while (clock.now < 1000 + first + 120) frame(16, state);
    assert.equal(pet.debug().eyes[0].shut, blinks, `${id} at the first blink`);
    frame(300, state);
    assert.equal(pet.debug().eyes[0].shut, false, `${id} open again`);
  }
});

test('asleep with the keyboard shown the figure takes its nap pose; hidden, it does not', () => {
  for (const [id, create] of SKINS) {
    const { pet, frame } = make(create);
    frame(3000, { sleep: 1 });
    const nap = Object.entries(pet.debug().weights).find(([kind]) => /nap/.test(kind));
    assert.ok(nap[1] > 0.95, `${id}: ${JSON.stringify(pet.debug().weights)}`);
    assert.ok(pet.debug().eyes.every((e) => e.shut), `${id} eyes shut`);
    const hidden = make(create);
    hidden.frame(3000, { sleep: 1, showKeyboard: false });
    assert.ok(Object.values(hidden.pet.debug().weights).every((w) => w < 0.01), `${id} hidden: ${JSON.stringify(hidden.pet.debug().weights)}`);
  }
});

test('"ret" winks at once; a poke jumps and winks', () => {
  for (const [id, create] of SKINS) {
    const { pet, frame } = make(create);
    frame(200);
    pet.press('ret');
    frame(48);
    assert.equal(pet.debug().winkEye, true, id);
    pet.release('ret');
    frame(1200);
    assert.equal(pet.debug().winkEye, false, id);
    const y = pet.debug().root[1];
    pet.poke('body', 0, 1);
    frame(240);
    assert.ok(pet.debug().root[1] > y + 0.1, `${id} jumps`);
    assert.equal(pet.debug().winkEye, true, `${id} winks on a poke`);
    pet.poke('desk', 0, 1);
    pet.poke('paw', 1, 1);
  }
});

test('Hello Kitty: headphones and the crown hide the bow, which then takes no clicks and no pats; the halo keeps it', async () => {
  const { HELLO_KITTY } = await import('../../../web/engines/figures/hellokitty.js');
  const { pet, frame } = make(createHelloKittyLive);
  frame(200);
  const bow = () => pet.debug().model.parts.bow.visible;
  const cases = [['crown', false], ['halo', true], ['headphones', false], ['visor', true], ['none', true]];
  for (const [accessory, visible] of cases) {
    pet.setTheme(accessory === 'none' ? null : { accessory });
    assert.equal(bow(), visible, accessory);
  }
  pet.setTheme({ accessory: 'crown' });
  const w = { bow_pat: 1, chin_rest: 0, graceful_nap: 0 };
  assert.deepEqual(HELLO_KITTY.traits(w, pet.debug().model).paused, ['bow_pat']);
  frame(40000, { actDebug: { kind: 'bow_pat', u: 0.5 } });
  assert.ok(pet.debug().weights.bow_pat < 0.01, 'no pat with the bow hidden');
  pet.setTheme(null);
  frame(3000, { actDebug: { kind: 'bow_pat', u: 0.5 } });
  assert.ok(pet.debug().weights.bow_pat > 0.9, 'pats again');
});

test('setQuality always applies; dispose releases once and stops drawing', () => {
  const { pet, renderer, frame } = make(createUsagiLive, { env: { cores: 8, memoryGb: 8, devicePixelRatio: 2 } });
  assert.equal(pet.stats().dpr, 2);
  pet.setQuality('low');
  assert.deepEqual([pet.stats().tier, pet.stats().dpr], ['low', 1]);
  pet.setQuality('medium');
  assert.deepEqual([pet.stats().tier, pet.stats().dpr], ['high', 2]);
  assert.equal(make(createRilakkumaLive, { env: { search: '?perf=low', cores: 16 } }).pet.tier, 'low');
  frame(50);
  assert.ok(renderer.info.render.calls > 0);
  pet.dispose();
  pet.dispose();
  assert.equal(renderer.disposed, 1);
  assert.equal(renderer.lost, 0, 'the context stays for the next engine');
  renderer.info.render.calls = 0;
  frame(50);
  assert.equal(renderer.info.render.calls, 0);
});
