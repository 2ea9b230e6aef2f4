// The pet page in Chromium with a fake page interface, a fake pet engine and a driven clock:
// start-up, run modes, storage, mounting, frame rates, the quality governor and the overlay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './harness.mjs';
import { openPetPage, advance } from './pet-page-support.mjs';

const suite = pageSuite();

/** Opens the page, runs `body`, and fails on any page error or console error. */
async function withPage(options, body) {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, options);
  try {
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
}

const shellLog = (page) => page.evaluate(() => window.__fakeShell.log.map((e) => ({ ...e })));
// The star prompt's record (stored at the first run of the pet window) shows as its status.
const storage = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)
  .map(([k, v]) => [k, k === 'mizzlet.starPrompt.v1' ? JSON.parse(v).status : v])));
const STAR = { 'mizzlet.starPrompt.v1': 'pending' };
const engine = (page) => page.evaluate(() => {
  const f = window.__fakeEngine;
  return { created: f.created, disposed: f.disposed, frames: f.pets.map((p) => [p.id, p.frames, p.quality]) };
});
const perf = (page) => page.evaluate(() => document.documentElement.dataset.perf);

test('start-up in the pet window: resize, then move home, sync now and 260 ms later, hit shape', async () => {
  await withPage({}, async (page) => {
    const log = await shellLog(page);
    const ops = log.map((e) => e.op);
    const at = (op) => ops.indexOf(op);
    const resize = log[at('invoke:resize_window')];
    assert.deepEqual(resize.args, { scale: 0.65 }, 'the recommended scale of 1920 x 1032');
    const move = log[at('setPosition')];
    assert.deepEqual(move.args, { x: 1532, y: 570 });
    assert.ok(at('invoke:resize_window') < at('setPosition'), ops.join());
    assert.ok(at('setPosition') < at('invoke:sync_geometry'), ops.join());
    const hit = log[at('invoke:set_hit_shape')];
    assert.deepEqual(hit.args, { live: true, ellipses: [[280, 330, 150, 150]], rects: [[120, 420, 440, 520]] });
    assert.ok(at('invoke:accessibility_trusted') > at('invoke:set_hit_shape'));

    const syncs = () => page.evaluate(() => window.__fakeShell.invoked('sync_geometry').length);
    assert.equal(await syncs(), 1);
    await advance(page, 259);
    assert.equal(await syncs(), 1);
    await advance(page, 1);
    assert.equal(await syncs(), 2);
    const [first, second] = await page.evaluate(() => window.__fakeShell.invoked('sync_geometry').map((e) => e.t));
    assert.equal(second - resize.t, 260);
    assert.ok(first >= resize.t);
    // The engine and the debug state agree on the pet; the page took the native version.
    assert.deepEqual((await engine(page)).created, ['capybara']);
    assert.equal(await page.evaluate(() => window.__MIZZLET_AI_DEBUG.state().skin), 'capybara');
    assert.equal(await page.evaluate(() => document.body.classList.contains('obs-mode')), false);
  });
});

test('commands the native side lacks or refuses do not stop start-up', async () => {
  const rejects = ['resize_window', 'move_window', 'sync_geometry', 'set_hit_shape', 'get_app_version', 'debug_shot_enabled'];
  await withPage({ shell: { rejects } }, async (page) => {
    await advance(page, 300);
    const ops = (await shellLog(page)).map((e) => e.op);
    for (const op of ['invoke:resize_window', 'setPosition', 'invoke:set_hit_shape', 'invoke:accessibility_trusted']) {
      assert.ok(ops.includes(op), `${op} in ${ops.join()}`);
    }
    assert.ok(!ops.includes('invoke:debug_shot_enabled'));
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-failure')), false);
    assert.ok((await engine(page)).frames[0][1] > 0, 'the loop runs');
  });
});

test('OBS source and browser preview: no commands; the OBS source writes no storage', async () => {
  await withPage({ path: '/obs', shell: false }, async (page) => {
    await advance(page, 500);
    assert.equal(await page.evaluate(() => document.body.classList.contains('obs-mode')), true);
    assert.deepEqual(Object.keys(await storage(page)), []);
    assert.deepEqual((await engine(page)).created, ['capybara']);
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.switchSkin('cat'));
    assert.deepEqual(Object.keys(await storage(page)), [], 'not even a skin switch');
  });
  await withPage({ path: '/index.html?obs=1', shell: false, storage: { 'mizzlet.skin': 'doll', 'mizzlet.sfx': '1' } }, async (page) => {
    assert.deepEqual((await engine(page)).created, ['doll']);
    assert.deepEqual(await storage(page), { 'mizzlet.skin': 'doll', 'mizzlet.sfx': '1' });
  });
  await withPage({ shell: false }, async (page) => {
    await advance(page, 500);
    assert.equal(await page.evaluate(() => document.body.classList.contains('obs-mode')), false);
    assert.deepEqual(await storage(page), { 'mizzlet.skin': 'capybara', ...STAR });
    assert.equal(await page.evaluate(() => window.__fakeShell), undefined);
    assert.ok((await engine(page)).frames[0][1] > 0);
  });
});

test('storage at start: first run, upgrade, legacy keys read and never written', async () => {
  const cases = [
    { what: 'first run', storage: {}, pet: 'capybara', scale: 0.65, after: { 'mizzlet.skin': 'capybara' } },
    { what: 'upgrade without a skin', storage: { 'mizzlet.sfx': '0' }, pet: 'didi', scale: 0.65, after: { 'mizzlet.sfx': '0', 'mizzlet.skin': 'didi' } },
    {
      what: 'legacy keys only', storage: { 'tovrin.skin': 'didi', 'vandrel.scale': '0.8' }, pet: 'didi', scale: 0.8,
      after: { 'tovrin.skin': 'didi', 'vandrel.scale': '0.8' },
    },
    { what: 'unknown skin', storage: { 'mizzlet.skin': 'dragon', 'mizzlet.scale': '5' }, pet: 'capybara', scale: 2, after: { 'mizzlet.skin': 'capybara', 'mizzlet.scale': '5' } },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage }, async (page) => {
      assert.deepEqual((await engine(page)).created, [c.pet], c.what);
      const resize = (await shellLog(page)).find((e) => e.op === 'invoke:resize_window');
      assert.deepEqual(resize.args, { scale: c.scale }, c.what);
      assert.deepEqual(await storage(page), { ...c.after, ...STAR }, c.what);
    });
  }
  // A skin switch writes our key and leaves the older ones as they were.
  await withPage({ storage: { 'tovrin.skin': 'didi', 'vandrel.skin': 'cat' } }, async (page) => {
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.switchSkin('doll'));
    assert.deepEqual(await storage(page), { 'tovrin.skin': 'didi', 'vandrel.skin': 'cat', 'mizzlet.skin': 'doll', ...STAR });
  });
});

test('of overlapping mounts only the newest survives, and one engine is made at a time', async () => {
  await withPage({ engine: { hold: true } }, async (page) => {
    await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
    await advance(page, 50);
    const pending = () => page.evaluate(() => window.__fakeEngine.pending.map((p) => p.id));
    await page.evaluate(() => { window.__MIZZLET_AI_DEBUG.switchSkin('cat'); });
    await advance(page, 0);
    assert.deepEqual(await pending(), ['cat']);
    await page.evaluate(() => {
      window.__MIZZLET_AI_DEBUG.switchSkin('usagi');
      window.__MIZZLET_AI_DEBUG.switchSkin('doll');
    });
    await advance(page, 0);
    assert.deepEqual(await pending(), ['cat'], 'the newer switches wait for the engine being made');
    await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
    await advance(page, 0);
    assert.deepEqual(await pending(), ['doll'], 'a switch superseded while waiting is never made');
    await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
    await advance(page, 200);
    const e = await engine(page);
    assert.deepEqual(await page.evaluate(() => window.__fakeEngine.created), ['capybara', 'cat', 'doll']);
    assert.deepEqual(e.disposed.sort(), ['capybara', 'cat']);
    const frames = Object.fromEntries(e.frames.map(([id, n]) => [id, n]));
    assert.equal(frames.cat, 0, 'the older mount never drew');
    assert.ok(frames.doll > 0);
    assert.equal(await page.evaluate(() => document.getElementById('stage3d').dataset.design), 'doll');
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.skin')), 'doll');
  });
});

// The native side keeps a skin switch it asked for a page loaded again until the page's report
// echoes its number: so the page saves the skin as it takes the switch, before its engine is
// in (a web process that ends meanwhile leaves the new skin stored), and reports it at once.
test('a skin switch of the native side is saved and reported as it is taken, while its engine loads', async () => {
  const paths = [
    ['the tray', 'pet-command', 'skin:cat:3'],
    ['an agent', 'pet-command', 'agent-skin:cat:3'],
    ['the control centre', 'pet-menu-action', { act: 'skin', skin: 'cat', skinSwitch: 3 }],
  ];
  for (const [what, event, payload] of paths) {
    await withPage({ engine: { hold: true } }, async (page) => {
      await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
      await advance(page, 50);
      await page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
      await advance(page, 100);
      assert.deepEqual(await page.evaluate(() => window.__fakeEngine.pending.map((p) => p.id)), ['cat'], what);
      assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.skin')), 'cat', what);
      const report = await page.evaluate(() => window.__fakeShell.invoked('sync_bridge_state').at(-1)?.args);
      assert.deepEqual([report?.skin, report?.skinSwitch], ['cat', 3], what);
    });
  }
});

test('a mount replaced while its engine loads stops there: the newest pet shows, after a burst too', async () => {
  await withPage({ engine: { hold: true, abortable: true } }, async (page) => {
    const f = () => page.evaluate(() => {
      const e = window.__fakeEngine;
      return { pending: e.pending.map((p) => p.id), aborted: e.aborted, made: e.pets.map((p) => p.id) };
    });
    const command = (id) => page.evaluate((c) => window.__fakeShell.emit('pet-command', c), id);
    await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
    await advance(page, 50);
    // An agent's skin whose engine loads slowly; before it is in, a burst of twenty more, one
    // event at a time as the native side sends them.
    await command('agent-skin:cat:1');
    await advance(page, 0);
    assert.deepEqual(await f(), { pending: ['cat'], aborted: [], made: ['capybara'] });
    const burst = Array.from({ length: 20 }, (_, i) => (i === 19 ? 'doll' : ['usagi', 'didi', 'cat'][i % 3]));
    for (const [i, skin] of burst.entries()) await command(`agent-skin:${skin}:${i + 2}`);
    await advance(page, 0);
    assert.deepEqual(await f(), { pending: ['doll'], aborted: ['cat', ...burst.slice(0, 19)], made: ['capybara'] },
      'each load is dropped when the next switch comes; none of them made an engine');
    await page.evaluate(() => window.__fakeEngine.pending.shift().resolve());
    await advance(page, 200);
    const shown = await page.evaluate(() => {
      const c = document.getElementById('stage3d');
      return { hidden: c.hidden, design: c.dataset.design, skin: window.__MIZZLET_AI_DEBUG.state().skin };
    });
    assert.deepEqual(shown, { hidden: false, design: 'doll', skin: 'doll' });
    const e = await engine(page);
    assert.deepEqual(e.disposed, ['capybara']);
    assert.deepEqual(e.frames.map(([id]) => id), ['capybara', 'doll']);
    assert.ok(e.frames[1][1] > 0, 'the doll draws');
  });
});

test('switching skins keeps one canvas per kind of WebGL context, so no switch makes a context of its own', async () => {
  await withPage({}, async (page) => {
    await advance(page, 100);
    // Which of the canvases seen so far shows the pet once the page is on `skin`.
    const canvasOn = (skin) => page.evaluate(async (s) => {
      if (s) await window.__MIZZLET_AI_DEBUG.switchSkin(s);
      const seen = (window.__canvasesSeen ??= []);
      const c = document.getElementById('stage3d');
      if (!seen.includes(c)) seen.push(c);
      return seen.indexOf(c);
    }, skin);
    const shown = [await canvasOn(null)];
    for (const skin of ['cat', 'doll', 'usagi', 'capybara', 'didi', 'capybara']) shown.push(await canvasOn(skin));
    // The capybara's context keeps no drawing buffer, the others' keep theirs.
    assert.deepEqual(shown, [0, 1, 1, 1, 0, 1, 0]);
  });
});

test('a missing engine module shows the error screen; the page keeps running and recovers', async () => {
  await withPage({ engine: { missing: ['capybara'] } }, async (page) => {
    await advance(page, 100);
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-failure')), true);
    const corner = await page.evaluate(() => [...document.getElementById('stage').getContext('2d').getImageData(2, 2, 1, 1).data]);
    assert.deepEqual(corner, [255, 255, 255, 255]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('stage')).opacity), '1');
    const ops = (await shellLog(page)).map((e) => e.op);
    assert.ok(ops.includes('setPosition') && ops.includes('invoke:set_hit_shape'), 'start-up went on');
    assert.equal(await page.evaluate(() => document.getElementById('stage3d').hidden), true);
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.switchSkin('cat'));
    await advance(page, 100);
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-failure')), false);
    assert.equal(await page.evaluate(() => document.getElementById('stage3d').hidden), false);
  });
  // Without WebGL there is no pet and no error: the page runs without one.
  await withPage({ engine: { noWebGL: true } }, async (page) => {
    await advance(page, 100);
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-failure')), false);
    assert.equal(await page.evaluate(() => document.getElementById('stage3d').hidden), true);
    const hit = (await shellLog(page)).find((e) => e.op === 'invoke:set_hit_shape');
    assert.deepEqual(hit.args, { live: false, ellipses: [], rects: [] });
  });
});

/** Frames the pet drew over one second of the driven clock. */
async function framesPerSecond(page) {
  const count = () => page.evaluate(() => window.__fakeEngine.pets.at(-1).frames);
  const before = await count();
  await advance(page, 1000);
  return (await count()) - before;
}

test('frame rates: busy, idle and asleep, in both tiers', async () => {
  const cases = [
    // [query, engine settings, settle ms, expected frames per second]
    ['', { animating: true }, 200, 60],
    ['', {}, 3500, 30],
    ['', { sleepIdleSec: 1 }, 4000, 15],
    ['?perf=low', { animating: true }, 200, 10],
    ['?perf=low', {}, 3500, 3],
    ['?perf=low', { sleepIdleSec: 1 }, 4000, 1],
  ];
  for (const [query, settings, settle, fps] of cases) {
    await withPage({ path: `/index.html${query}`, engine: settings }, async (page) => {
      await advance(page, settle);
      const got = await framesPerSecond(page);
      assert.ok(Math.abs(got - fps) <= 1, `${query} ${JSON.stringify(settings)}: ${got} frames, want ${fps}`);
    });
  }
  // An input wakes a sleeping pet; the engine is told how sleepy it is.
  await withPage({ engine: { sleepIdleSec: 1 } }, async (page) => {
    await advance(page, 4000);
    assert.ok(await page.evaluate(() => window.__fakeEngine.lastState.sleep) > 0.9);
    await page.evaluate(() => {
      window.__fakeEngine.animating = true;
      window.__fakeShell.emit('pet-input', { kind: 'keydown', label: 'A' });
    });
    assert.ok(Math.abs((await framesPerSecond(page)) - 60) <= 1);
  });
});

test('an idle pet waits between frames, and anything that may change what shows draws at once', async () => {
  // Frames of every pet the page made (a skin switch makes a new one).
  const frames = (page) => page.evaluate(() => window.__fakeEngine.pets.reduce((n, p) => n + p.frames, 0));
  const drawsAtOnce = async (page, what, act) => {
    await advance(page, 4000);  // idle: the next frame is a third of a second away
    const before = await frames(page);
    await act();
    // At once, yet never sooner after the last frame than the low tier's busy cadence (12 a second).
    await advance(page, 90);
    assert.ok((await frames(page)) > before, `${what} drew within 90 ms`);
  };
  await withPage({ path: '/index.html?perf=low' }, async (page) => {
    await advance(page, 4000);
    // Just after an idle frame the next one is a third of a second away.
    const last = await frames(page);
    for (let i = 0; i < 40 && (await frames(page)) === last; i++) await advance(page, 10);
    const before = await frames(page);
    await advance(page, 300);
    assert.equal(await frames(page), before, 'nothing between idle frames');
    const emit = (event, payload) => () => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
    await drawsAtOnce(page, 'a key', emit('pet-input', { kind: 'keydown', label: 'A' }));
    await drawsAtOnce(page, 'a pointer move over the pet', emit('pet-pointer', { x: 280, y: 330, inside: true }));
    await drawsAtOnce(page, 'an agent bubble', emit('pet-mcp', { action: 'say', text: '你好' }));
    await drawsAtOnce(page, 'an AI status', emit('ai-status', [{ id: 'claude', status: 'working' }]));
    await drawsAtOnce(page, 'a press on the page', () => page.mouse.down().then(() => page.mouse.up()));
    await drawsAtOnce(page, 'a skin switch', () => page.evaluate(() => window.__MIZZLET_AI_DEBUG.switchSkin('cat')));
  });
});

test('the governor drops to low on slow frames and climbs back on fast ones', async () => {
  await withPage({ engine: { animating: true, workMs: 17 } }, async (page) => {
    assert.equal(await perf(page), 'high');
    // On a machine of few cores the page starts low and the engine's own judgement (high) takes
    // over at its mount: what counts is what the governor asks after that.
    const atStart = (await engine(page)).frames[0][2].length;
    await advance(page, 4000);
    assert.equal(await perf(page), 'high', 'not within the grace time and the first 2.5 s');
    await advance(page, 3000);
    assert.equal(await perf(page), 'low');
    assert.deepEqual((await engine(page)).frames[0][2].slice(atStart), ['low']);
    await page.evaluate(() => { window.__fakeEngine.workMs = 1; });
    await advance(page, 5000);
    assert.equal(await perf(page), 'low', 'fast frames must last more than 6 s');
    await advance(page, 4000);
    assert.equal(await perf(page), 'high');
    assert.deepEqual(await page.evaluate(() => window.__MIZZLET_PERF().tier), 'high');
  });
  // A forced tier holds, and an engine that judges the machine low sets the base tier.
  await withPage({ path: '/index.html?perf=high', engine: { animating: true, workMs: 40, tier: 'low' } }, async (page) => {
    await advance(page, 8000);
    assert.equal(await perf(page), 'high');
  });
  await withPage({ engine: { animating: true, workMs: 1, tier: 'low' } }, async (page) => {
    assert.equal(await perf(page), 'low');
    await advance(page, 10000);
    assert.equal(await perf(page), 'low', 'a machine judged low never climbs by itself');
  });
});

test('the overlay is drawn only while there is something to draw and cleared once after', async () => {
  await withPage({ engine: { animating: true } }, async (page) => {
    const overlay = () => page.evaluate(() => ({ ...window.__overlay }));
    await advance(page, 1000);
    assert.deepEqual(await overlay(), { clears: 0, fills: 0 }, 'a calm pet leaves the overlay alone');
    // A strike puffs; the puffs are drawn every frame while they live.
    await page.evaluate(() => { window.__fakeEngine.mood = { annoy: 1, grumpy: 0.2, strike: 0.4, dir: 1 }; });
    await advance(page, 100);
    await page.evaluate(() => { window.__fakeEngine.mood = { annoy: 0, grumpy: 0, strike: 0, dir: 1 }; });
    const drawing = await overlay();
    assert.ok(drawing.clears > 0 && drawing.fills > 0);
    await advance(page, 1000);
    const done = await overlay();
    assert.ok(done.clears > drawing.clears);
    await advance(page, 2000);
    assert.deepEqual(await overlay(), done, 'nothing left to draw, nothing touched');
  });
});
