// Every pet engine there is, mounted by the page's own loader in headless Chromium (SwiftShader
// WebGL 2): the live pet interface with the right types, a silhouette drawn, answers to press,
// release and hit tests; 250 keys that leave the renderer's counts and the page's elements as
// they were; then switching between all of them without a leak (everything the renderer held
// given back at dispose, each WebGL context kept for the next engine of its kind and no other
// made, the JS heap back within 10 % after 20 switches) and a second dispose that does not throw.
// An engine on the context the one before it left draws what it draws on a fresh one, pixel for
// pixel, and no switch leaves a WebGL error, on the console or in the context. Engines are taken
// from the skin list as they exist on disk when the test runs, plus the workshop engine with two
// different blueprints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, pageSuite, webglFault } from './harness.mjs';
import { SKINS } from '../../../web/shared/skins.js';
import { ENGINE_IDS, contextKindOf } from '../../../web/engines/loader.js';

const suite = pageSuite();

const BLUEPRINTS = {
  'custom-a': { name: '团子', author: 'test', colors: { primary: '#f2c38f', secondary: '#fff4e6', accent: '#ff8fa3', outline: '#3b2f2f' },
    parts: { ears: 'bunny', tail: 'long', eyes: 'sparkle', mouth: 'cat', accessory: 'crown' } },
  'custom-b': { name: 'Blue', colors: { primary: '#3a7bff', secondary: '#ffffff', accent: '#ff5d8f', outline: '#1d2340' },
    parts: { ears: 'pointy', tail: 'fluffy', eyes: 'round', mouth: 'smile', accessory: 'none' }, shape: { head: 1.2, body: 0.9, ear: 1.3 } },
};
const ENGINES = [
  ...SKINS.map((s) => s.live3d).filter((id) => ENGINE_IDS.includes(id))
    .map((id) => ({ name: id, id, blueprint: null })),
  ...Object.entries(BLUEPRINTS).map(([name, blueprint]) => ({ name, id: 'custom', blueprint })),
];
const PARTS = new Set(['ear', 'head', 'paw', 'tail', 'body', 'mouse', 'desk']);
// The per-engine checks are shared out over several CTest entries: MIZZLET_ENGINE_SHARD=k/n takes
// the k-th of every n engines (the two workshop pets count as one: their looks are compared);
// without it, every engine. The engine list is the whole one either way, so a new engine falls
// into some shard without a change here.
const SHARDED = (() => {
  const groups = [...ENGINES.filter((e) => !e.blueprint).map((e) => [e]), ENGINES.filter((e) => e.blueprint)];
  const [k, n] = (process.env.MIZZLET_ENGINE_SHARD ?? '1/1').split('/').map(Number);
  assert.ok(n >= 1 && k >= 1 && k <= n, `MIZZLET_ENGINE_SHARD=${process.env.MIZZLET_ENGINE_SHARD}`);
  return groups.filter((_, i) => i % n === k - 1).flat();
})();

async function openHarness(browser = suite.browser) {
  const page = await browser.newPage({ viewport: { width: 560, height: 520 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' || webglFault(m.text()) || /THREE\.|unavailable/i.test(m.text())) errors.push(m.text()); });
  await page.goto(`${suite.server.base}/__fixtures__/engine-conformance.html`);
  await page.waitForFunction(() => window.ready, null, { timeout: 60000 });
  return { page, errors };
}

test('the engines under test include the cat, the doll, the capybara and two workshop pets', () => {
  const names = ENGINES.map((e) => e.name);
  for (const name of ['cat', 'doll', 'capybara', 'custom-a', 'custom-b']) assert.ok(names.includes(name), name);
  console.log(`# engines: ${names.join(', ')}`);
});

// The didi's mood and sleep sprites (a fixed set of six textures, made with the pet) reach the
// GPU the first time each shows, which long typing brings about one by one: its counts after
// typing are reported, not compared, as they climb towards that bound and stop there.
const GROWS_WHILE_TYPING = new Set(['didi']);

test('each engine: drawn on a kept context as on a fresh one, members and types, a silhouette, press/release/hitTest, dispose twice', async (t) => {
  const { page, errors } = await openHarness();
  const dir = process.env.MIZZLET_SHOT_DIR ?? await mkdtemp(path.join(tmpdir(), 'engine-shots-'));
  const means = {};
  console.log(`# this shard: ${SHARDED.map((e) => e.name).join(', ')}`);
  /** Mounts `engine` for 8 frames (`o` as for `probe.mount`). */
  const mount = (engine, o = {}) => page.evaluate(([id, bp, opts]) => window.probe.mount(id, bp, 8, opts), [engine.id, engine.blueprint, o]);
  const released = { error: null, frameError: null, lost: false, glError: 0, held: { geometries: 0, textures: 0 } };
  for (const engine of SHARDED) {
    // On the context of its kind as the engine before it in this shard left it (the first of a
    // kind gets a fresh one), the engine draws what it draws on a canvas of its own, with the
    // clock driven and the random source seeded alike.
    const kept = await mount(engine, { seed: 7 });
    assert.deepEqual(await page.evaluate(() => window.probe.unmount()), released, `${engine.name}: dispose`);
    const fresh = await mount(engine, { seed: 7, fresh: true });
    assert.deepEqual(await page.evaluate(() => window.probe.unmount()), released, `${engine.name}: dispose`);
    assert.equal(kept.hash, fresh.hash, `${engine.name}: drawn on a kept context as on a fresh one (${kept.opaque} and ${fresh.opaque} opaque pixels)`);

    // The clock driven and the random source seeded from here to the end of the second mount,
    // which then holds after its keys what this one held after the same keys.
    const m = await mount(engine, { seed: 11 });
    assert.ok(m, `${engine.name}: a pet on a canvas with WebGL`);
    assert.equal(m.id, engine.id);
    assert.deepEqual(m.wrong, [], `${engine.name}: members of the wrong type ${JSON.stringify(m.members)}`);
    assert.ok(m.opaque > 5000, `${engine.name}: a silhouette (${m.opaque} opaque pixels)`);
    assert.equal(m.corner, 0, `${engine.name}: transparent in the corner`);
    means[engine.name] = m.mean;
    await writeFile(path.join(dir, `engine-${engine.name}.png`), await page.screenshot({ omitBackground: true }));

    const r = await page.evaluate(() => window.probe.interact());
    assert.ok(r.j && ['L', 'R'].includes(r.j.side) && r.j.label === 'j' && typeof r.j.delay === 'number' && r.j.delay >= 0,
      `${engine.name}: press answers ${JSON.stringify(r.j)}`);
    assert.ok(r.j.point === null || (r.j.point.x > 0 && r.j.point.x < 560 && r.j.point.y > 0 && r.j.point.y < 520), `${engine.name}: key point`);
    assert.equal(r.esc, null, `${engine.name}: no key for "esc"`);
    assert.equal(r.releaseError, null, `${engine.name}: release`);
    assert.ok(r.hits.some((h) => h.startsWith('head:')) && r.hits.some((h) => h.startsWith('body:') || h.startsWith('desk:')),
      `${engine.name}: hit parts ${r.hits}`);
    for (const h of r.hits) assert.ok(PARTS.has(h.split(':')[0]) && ['-1', '0', '1'].includes(h.split(':')[1]), `${engine.name}: ${h}`);
    assert.ok(r.misses > 50, `${engine.name}: empty space hits nothing`);
    assert.equal(r.corner, null, `${engine.name}: nothing in the corner`);
    assert.ok(r.head.y > 0 && r.head.y < 300 && r.paw && r.noPaw === null, `${engine.name}: head ${JSON.stringify(r.head)}, paws`);

    // Typing makes nothing that stays: what the renderer holds after a few keys (each program
    // compiled, each texture uploaded) it holds after 250 more, and the page has no new element.
    // (SwiftShader draws some 60 of these frames a second on a quiet machine, far fewer on a
    // busy one; the pet page's own test types 1000 keys on its driven clock.)
    const warm = await page.evaluate(() => window.probe.type(40));
    const typed = await page.evaluate(() => window.probe.type(250));
    if (GROWS_WHILE_TYPING.has(engine.name)) t.diagnostic(`${engine.name}: after 40 keys ${JSON.stringify(warm)}, 250 more ${JSON.stringify(typed)}`);
    else assert.deepEqual(typed, warm, `${engine.name}: 250 keys`);

    // Let go, the pet leaves the renderer holding nothing, so a switch of skin leaves no trace, and
    // its context to the next engine.
    assert.deepEqual(await page.evaluate(() => window.probe.unmount()), released, `${engine.name}: dispose`);
    // Mounted again, it holds what it held the first time.
    await mount(engine, { seed: 11 });
    await page.evaluate(() => window.probe.interact());
    assert.deepEqual(await page.evaluate(() => window.probe.type(40)), warm, `${engine.name}: mounted again`);
    await page.evaluate(() => window.probe.unmount());
  }
  if (SHARDED.some((e) => e.blueprint)) assert.notDeepEqual(means['custom-a'], means['custom-b'], 'two blueprints, two looks');
  assert.deepEqual(errors, []);
  await page.close();
});

test('20 switches through every engine make no WebGL context beyond one per kind and leave no heap behind', async () => {
  // V8 runs this browser's pages on its interpreter alone: optimised code counts in the heap and
  // settles only after several mounts of each engine, so it would blur what the engines leave.
  const browser = await launchBrowser({ jsFlags: '--max-opt=0' });
  try {
    await twentySwitches(browser);
  } finally {
    await browser.close();
  }
});

/** @param {import('playwright-core').Browser} browser */
async function twentySwitches(browser) {
  const { page, errors } = await openHarness(browser);
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  // Warm up: every module loaded and every first-use cache filled.
  for (const engine of ENGINES) {
    await page.evaluate(([id, bp]) => window.probe.mount(id, bp, 1), [engine.id, engine.blueprint]);
    await page.evaluate(() => window.probe.unmount());
  }
  const before = await heap();
  const left = [];
  for (let i = 0; i < 20; i++) {
    const engine = ENGINES[i % ENGINES.length];
    const m = await page.evaluate(([id, bp]) => window.probe.mount(id, bp, 1), [engine.id, engine.blueprint]);
    assert.ok(m && m.opaque > 0, `switch ${i} to ${engine.name}`);
    const { lost, glError } = await page.evaluate(() => window.probe.unmount());
    left.push({ lost, glError });
  }
  const after = await heap();
  assert.deepEqual(left, Array(20).fill({ lost: false, glError: 0 }), 'every context kept for the next engine, with no WebGL error');
  assert.equal(await page.evaluate(() => window.probe.contexts()), new Set(ENGINES.map((e) => contextKindOf(e.id))).size,
    'one context per kind');
  assert.ok(after <= before * 1.1, `heap ${before} -> ${after}`);
  console.log(`# heap ${before} -> ${after} (${((after / before - 1) * 100).toFixed(1)} %)`);
  assert.deepEqual(errors, []);
}
