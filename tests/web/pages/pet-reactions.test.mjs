// The pet's reactions in the real pet page (Chromium, fake page interface, scriptable fake
// engine, driven clock): keys and their badge, pats, pokes, drags and the right click, the hit
// region, peek docking, sounds, the AI bar and the bubble, the shield and agents' requests.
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

/** Makes the fake pet answer presses on the paw of the key's side and record what it is told. */
const scriptPet = (page, extra = {}) => page.evaluate((extra) => {
  const pet = window.__fakeEngine.pets.at(-1);
  pet.calls = [];
  const left = new Set(['a', 's', 'q', 'shift']);
  pet.press = (label) => {
    pet.calls.push(`press:${label}`);
    if (extra.strike) return { side: 'L', label, delay: 0, point: null, strike: true };
    return { side: left.has(label) ? 'L' : 'R', label, delay: 30, point: { x: 120, y: 250 } };
  };
  pet.release = (label) => pet.calls.push(`release:${label}`);
  pet.poke = (part, side, combo) => pet.calls.push(`poke:${part}:${side}:${combo}`);
  pet.hitTest = (x, y) => (y < 150 ? { part: 'head', side: 1 } : y < 250 ? { part: 'body', side: 0 } : null);
  pet.pawPoint = () => ({ x: 100, y: 260 });
}, extra);
const petCalls = (page) => page.evaluate(() => window.__fakeEngine.pets.at(-1).calls);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
const key = (page, kind, label) => emit(page, 'pet-input', { kind, label, button: null });
const state = (page) => page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
const invoked = (page, cmd) => page.evaluate((c) => window.__fakeShell.invoked(c).map((e) => e.args), cmd);
const frameState = (page) => page.evaluate(() => window.__fakeEngine.lastState);
const badge = (page) => page.evaluate(() => {
  const b = document.getElementById('key-badge');
  return { text: b.textContent, show: b.classList.contains('show'), font: b.style.fontSize };
});

test('keys reach the pet with their labels, once per press; the badge rises over the paw and leaves', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    await key(page, 'keydown', 'a');
    await key(page, 'keydown', 'a');  // auto-repeat within 110 ms: one reaction
    await advance(page, 29);
    assert.equal((await badge(page)).show, false, 'the badge waits for the paw to land');
    await advance(page, 1);
    assert.deepEqual(await badge(page), { text: 'A', show: true, font: '10px' });
    await key(page, 'keyup', 'a');
    assert.deepEqual(await petCalls(page), ['press:a', 'release:a']);
    await advance(page, 1100);
    assert.equal((await badge(page)).show, false, 'gone after 900 ms');

    // A right-hand key replaces the other side's badge; the sway turns right.
    for (const label of ['ret', 'p', 'l', 'k']) {
      await key(page, 'keydown', label);
      await advance(page, 40);
      await key(page, 'keyup', label);
    }
    assert.deepEqual(await badge(page), { text: 'K', show: true, font: '10px' });
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.reactions())).presses, 5);

    // An empty label counts nothing; privacy mode shows no badge.
    await key(page, 'keydown', '');
    await emit(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
    await key(page, 'keydown', 'q');
    await advance(page, 100);
    assert.equal((await badge(page)).show, false);
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.reactions())).presses, 6);
  });
});

test('1000 keys, with bubbles and pats among them, leave no element, timer, held key or particle behind', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    const footprint = () => page.evaluate(() => ({
      elements: document.getElementsByTagName('*').length,
      pending: window.__clock.pending(),
      hearts: window.__MIZZLET_AI_DEBUG.state().hearts,
      stars: window.__MIZZLET_AI_DEBUG.state().stars,
    }));
    // Once through everything that may make its element or timer on first use.
    const round = async (n) => {
      const labels = ['a', 's', 'ret', 'p', 'space', 'k', 'del', 'q'];
      for (let i = 0; i < n; i++) {
        const label = labels[i % labels.length];
        await key(page, 'keydown', label);
        await advance(page, 60);
        await key(page, 'keyup', label);
        await advance(page, 65);
        if (i % 100 === 50) await emit(page, 'pet-mcp', { action: 'say', text: `第 ${i} 轮完成`, tone: 'success', durationMs: 1500 });
        if (i % 100 === 75) await emit(page, 'pet-mcp', { action: 'react', reaction: 'pat' });
      }
      await advance(page, 6000);
    };
    await round(100);
    const before = await footprint();
    await round(1000);
    const after = await footprint();
    // The idle loop waits on a timer or on an animation frame by where its wait falls: a
    // timer or two either way is its phase, one per key or bubble would be hundreds.
    assert.ok(Math.abs(after.pending - before.pending) <= 2, `pending ${before.pending} -> ${after.pending}`);
    assert.deepEqual({ ...after, pending: 0 }, { ...before, pending: 0 });
    assert.equal((await badge(page)).show, false);
  });
});

test('on the low tier the badge shows and goes with the frames, without an exit state', async () => {
  await withPage({ path: '/index.html?perf=low' }, async (page) => {
    await scriptPet(page);
    const seen = () => page.evaluate(() => {
      const b = document.getElementById('key-badge');
      return { show: b.classList.contains('show'), leaving: b.classList.contains('leaving') };
    });
    // The page draws ten frames a second: the badge due at 30 ms waits for the frame at 100 ms.
    await advance(page, 100);
    assert.deepEqual(await seen(page), { show: false, leaving: false });
    await key(page, 'keydown', 'a');
    await advance(page, 40);
    assert.equal((await seen(page)).show, false, 'due, not yet shown between frames');
    await advance(page, 100);
    assert.deepEqual(await seen(page), { show: true, leaving: false });
    // The other paw's key hides it at the next frame, and its own badge follows.
    await key(page, 'keydown', 'k');
    assert.equal((await seen(page)).show, true);
    await advance(page, 100);
    assert.deepEqual(await badge(page), { text: 'K', show: true, font: '10px' });
    await advance(page, 1100);
    assert.deepEqual(await seen(page), { show: false, leaving: false });
  });
});

test('the shield keeps keys and clicks from the pet and hides the bubble; a strike puffs without a badge', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    await key(page, 'keydown', 's');
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: 'hello', durationMs: 0 }));
    await emit(page, 'pet-privacy-shield', { active: true });
    assert.deepEqual(await petCalls(page), ['press:s', 'release:s'], 'held keys are let go');
    await key(page, 'keydown', 'd');
    await advance(page, 300);
    assert.deepEqual(await petCalls(page), ['press:s', 'release:s']);
    assert.equal((await state(page)).shield, true);
    assert.equal((await state(page)).bubbleVisible, false);
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: 'while shielded' }));
    assert.equal((await state(page)).bubbleVisible, false, 'no bubble while the shield is up');
    await emit(page, 'pet-privacy-shield', {});
    assert.equal((await state(page)).shield, false, 'a missing flag lowers it');

    // A sulking pet refuses the key: puffs over its head, no badge, the key not held.
    await scriptPet(page, { strike: true });
    await advance(page, 2000);
    const fills = () => page.evaluate(() => window.__overlay.fills);
    const quiet = await fills();
    await advance(page, 200);
    assert.equal(await fills(), quiet, 'nothing drawn on the overlay');
    await key(page, 'keydown', 'f');
    await advance(page, 50);
    assert.ok(await fills() > quiet, 'puffs drawn');
    assert.equal((await badge(page)).show, false);
    await key(page, 'keyup', 'f');
    assert.deepEqual(await petCalls(page), ['press:f', 'release:f']);
  });
});

test('left-hand keys lean the pet left of where the same rhythm on right-hand keys leans it', async () => {
  const sway = async (labels) => {
    let out;
    await withPage({}, async (page) => {
      await scriptPet(page);
      const seen = [];
      for (const label of labels) {
        await key(page, 'keydown', label);
        await advance(page, 60);
        await key(page, 'keyup', label);
        await advance(page, 60);
        seen.push((await frameState(page)).sway);
      }
      out = seen;
    });
    return out;
  };
  const [left, right] = await Promise.all([sway(['a', 's', 'q', 'a']), sway(['p', 'l', 'k', 'p'])]);
  for (let i = 0; i < left.length; i++) assert.ok(left[i] < right[i], `${i}: ${left[i]} < ${right[i]}`);
});

const debug = (page) => page.evaluate(() => window.__MIZZLET_AI_DEBUG.reactions());

test('clicks on the pet: head pats with combos, a poke on the body, no mouse use counted', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    const click = async (x, y) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await advance(page, 40);
      await page.mouse.up();
    };
    // The empty overlay is see-through, yet it takes the press; it shows while hearts rise.
    const overlayOpacity = () => page.evaluate(() => getComputedStyle(document.getElementById('stage')).opacity);
    assert.equal(await overlayOpacity(), '0');
    await click(180, 200);
    assert.equal((await debug(page)).pats, 1);
    assert.equal((await state(page)).hearts, 3);
    await advance(page, 100);
    assert.equal(await overlayOpacity(), '1');
    await advance(page, 400);
    await click(180, 200);  // within 950 ms: combo 2, the head is poked too
    await advance(page, 1000);
    await click(180, 200);  // 950 ms or more later: combo 1 again
    assert.deepEqual(await petCalls(page), ['poke:head:1:2']);
    assert.equal((await debug(page)).pats, 3);

    await advance(page, 2000);
    await click(180, 300);
    await advance(page, 500);
    await click(180, 300);
    assert.deepEqual((await petCalls(page)).slice(1), ['poke:body:0:1', 'poke:body:0:2']);
    // A click on the pet is not mouse use: the pet does not reach for its mouse.
    assert.equal((await frameState(page)).mouseDown, false);
  });
});

test('a press held 300 ms or moved 5 px drags the window; a drop near an edge docks it there', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    const moves = () => invoked(page, 'move_window');
    await page.mouse.move(180, 400);
    await page.mouse.down();
    await advance(page, 299);
    await emit(page, 'pet-pointer', { x: 1800, y: 900 });
    await advance(page, 20);
    assert.deepEqual(await moves(), [], 'no drag before 300 ms');
    await advance(page, 1);
    // The drag started at 300 ms: the pointer at the press point in the screen is (1532+180, 570+400).
    await emit(page, 'pet-pointer', { x: 1712 + 10, y: 970 - 20 });
    await emit(page, 'pet-pointer', { x: 1712 + 30, y: 970 - 40 });
    await advance(page, 20);
    assert.deepEqual(await moves(), [{ x: 1562, y: 530 }], 'one move per frame, the newest target');
    // The window manager put the window 10 px from the right edge of the work area (1920 wide).
    await page.evaluate(() => window.__MIZZLET__.window.setPosition({ x: 1546, y: 530 }));
    await page.mouse.up();
    await advance(page, 50);
    assert.deepEqual((await moves()).at(-1), { x: 1556, y: 530 }, 'docked flush right');
    assert.equal((await state(page)).peekSide, 'right');
    assert.ok(await page.evaluate(() => document.body.classList.contains('peeking-right')));
    const hit = (await invoked(page, 'set_hit_shape')).at(-1);
    assert.deepEqual(hit, { live: true, ellipses: [], rects: [[360, 64, 560, 450]] });

    // A short click on the hidden pet brings it back, 24 px in from the right edge.
    await page.mouse.move(300, 400);
    await page.mouse.down();
    await advance(page, 50);
    await page.mouse.up();
    await advance(page, 50);
    assert.equal((await state(page)).peekSide, null);
    assert.deepEqual((await moves()).at(-1), { x: 1532, y: 530 });

    // A 5 px move starts a drag at once.
    const before = (await moves()).length;
    await page.mouse.move(100, 400);
    await page.mouse.down();
    await advance(page, 10);
    await page.mouse.move(104, 404);
    await emit(page, 'pet-pointer', { x: 2000, y: 2000 });
    await advance(page, 20);
    assert.equal((await moves()).length, before + 1);
    await page.mouse.up();
  });
});

test('a right click opens the control centre once; a second within 180 ms does nothing', async () => {
  await withPage({}, async (page) => {
    const rightClick = async () => {
      await page.mouse.move(180, 300);
      await page.mouse.down({ button: 'right' });
      await page.mouse.up({ button: 'right' });
      await advance(page, 30);
    };
    await rightClick();
    assert.equal((await invoked(page, 'open_pet_menu')).length, 1);
    await rightClick();
    assert.equal((await invoked(page, 'close_pet_menu')).length, 0, 'too soon after the first');
    await advance(page, 200);
    await rightClick();
    assert.equal((await invoked(page, 'close_pet_menu')).length, 1);
    assert.equal((await invoked(page, 'open_pet_menu')).length, 1);
  });
});

test('the hit region: HUD boxes join the pet; a pet without a region of its own gets the default outline', async () => {
  await withPage({}, async (page) => {
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: 'hi there', durationMs: 0 }));
    await advance(page, 300);
    let hit = (await invoked(page, 'set_hit_shape')).at(-1);
    assert.deepEqual(hit.ellipses, [[280, 330, 150, 150]]);
    assert.equal(hit.rects.length, 2);
    // The fake pet's head is at stage y 70 / 0.65: the bubble stays above it.
    assert.ok(hit.rects[1][3] < 70 / 0.65, `the bubble floats over the head: ${hit.rects[1]}`);

    await page.evaluate(() => { delete window.__fakeEngine.pets.at(-1).hit; });
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: 'again', durationMs: 0 }));
    await advance(page, 300);
    hit = (await invoked(page, 'set_hit_shape')).at(-1);
    assert.deepEqual(hit.ellipses, [[276, 214, 112, 194]]);
    assert.deepEqual(hit.rects.slice(0, 2), [[340, 236, 478, 340], [40, 372, 536, 496]]);
    assert.equal(hit.rects.length, 3);
  });
});

test('the bubble follows the head inside the window, its tail on the head, its width its text\'s', async () => {
  await withPage({}, async (page) => {
    const long = '第 12 轮构建完成，所有测试都已通过，可以合并了'.repeat(2);
    await page.evaluate((text) => window.__MIZZLET_AI_DEBUG.bubble({ text, sender: 'Codex', durationMs: 0 }), long);
    const place = async (headX) => {
      await page.evaluate((x) => { window.__fakeEngine.pets.at(-1).headPoint = () => ({ x, y: 70 }); }, headX);
      await advance(page, 300);
      return page.evaluate(() => {
        const b = document.getElementById('pet-bubble');
        const r = b.getBoundingClientRect();
        return { left: r.left, right: r.right, width: r.width, vw: innerWidth, box: [b.offsetLeft, b.offsetTop],
          tail: r.left + parseFloat(b.style.getPropertyValue('--pb-tail-x')) };
      });
    };
    const widths = [];
    for (const headX of [20, 120, 182, 240, 350]) {
      const at = await place(headX);
      assert.ok(at.left >= 5.5 && at.right <= at.vw - 5.5, `inside the window at head ${headX}: ${JSON.stringify(at)}`);
      const margin = Math.min(18, at.width / 4);
      const onHead = Math.min(at.right - margin, Math.max(at.left + margin, headX));
      assert.ok(Math.abs(at.tail - onHead) < 1.5, `the tail points at the head as far as the bubble reaches: ${JSON.stringify(at)}`);
      // Moved as a layer: a box placed by left and top is laid out and painted again each frame.
      assert.deepEqual(at.box, [0, 0], 'the box itself stays where it was laid out');
      widths.push(Math.round(at.width));
    }
    // The text does not wrap anew as the head sways.
    assert.equal(new Set(widths).size, 1, `one width wherever the head is: ${widths}`);
    assert.equal(widths[0], 268, 'a long text takes the widest bubble');
  });
});

const bodyHas = (page, cls) => page.evaluate((c) => document.body.classList.contains(c), cls);

test('peek mode: docking at each edge, popping out for keys and AI, slipping back on a driven clock', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    const moves = () => invoked(page, 'move_window');
    await emit(page, 'pet-command', 'toggle:peek');
    await advance(page, 20);
    // The window's centre (1532 + 182) is right of the work area's: the right edge.
    assert.deepEqual((await moves()).at(-1), { x: 1556, y: 570 });
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.setPeek('left'));
    await advance(page, 20);
    assert.deepEqual((await moves()).at(-1), { x: 0, y: 570 });
    assert.ok(await bodyHas(page, 'peeking-left'));
    assert.equal(await bodyHas(page, 'peek-popped'), false);

    // A key with the keyboard shown brings the pet out to type; 3.6 s after the key it retracts.
    await key(page, 'keydown', 'a');
    await key(page, 'keyup', 'a');
    assert.ok(await bodyHas(page, 'peek-popped'));
    await advance(page, 2000);
    await key(page, 'keydown', 's');
    await key(page, 'keyup', 's');
    await advance(page, 3500);
    assert.ok(await bodyHas(page, 'peek-popped'), 'the second key extended the stay');
    await advance(page, 200);
    assert.equal(await bodyHas(page, 'peek-popped'), false);
    assert.deepEqual((await petCalls(page)).filter((c) => c.startsWith('press')), ['press:a', 'press:s']);

    // With the keyboard hidden the pet stays hidden, listens and never types.
    await emit(page, 'pet-command', 'toggle:keyboard');
    await key(page, 'keydown', 'd');
    await advance(page, 20);
    assert.ok(await bodyHas(page, 'peek-listening'));
    assert.equal(await bodyHas(page, 'peek-popped'), false);
    await advance(page, 1200);
    assert.equal(await bodyHas(page, 'peek-listening'), false);
    assert.equal((await petCalls(page)).includes('press:d'), false);

    // A tool that starts waiting brings it out for 3.2 s.
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'attention', detail: '等待确认' }]);
    assert.ok(await bodyHas(page, 'peek-popped'));
    await advance(page, 3300);
    assert.equal(await bodyHas(page, 'peek-popped'), false);

    // Leaving puts the window back where it was before it docked.
    await emit(page, 'pet-command', 'toggle:peek');
    await advance(page, 20);
    assert.deepEqual((await moves()).at(-1), { x: 1532, y: 570 });
    assert.equal(await bodyHas(page, 'peeking'), false);
  });
});

/** A Web Audio stand-in that records each tone's start frequency and type. */
function installRecordingAudio() {
  const tones = [];
  window.__tones = tones;
  const param = () => ({ value: 0, setValueAtTime(v) { this.first ??= v; }, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} });
  const node = () => ({ connect() {} });
  window.AudioContext = class {
    constructor() { this.currentTime = 0; this.sampleRate = 8000; this.state = 'running'; this.destination = {}; }
    createGain() { return { ...node(), gain: param() }; }
    createBuffer(c, n) { const d = new Float32Array(n); return { getChannelData: () => d }; }
    createOscillator() {
      const o = { ...node(), type: '', frequency: param(), start() { tones.push(`${o.type}:${Math.round(o.frequency.first)}`); }, stop() {} };
      return o;
    }
    createBufferSource() { return { ...node(), start() { tones.push('noise'); } }; }
    createBiquadFilter() { return { ...node(), frequency: param(), Q: param() }; }
    resume() { return Promise.resolve(); }
  };
}

test('sounds: keys, a pat and AI chimes through Web Audio; privacy silences keys, the shield everything', async () => {
  const setup = (page) => page.addInitScript(installRecordingAudio);
  await withPage({ setup, storage: { 'mizzlet.sfx': '1' } }, async (page) => {
    await scriptPet(page);
    const tones = async () => page.evaluate(() => window.__tones.splice(0));
    await key(page, 'keydown', 'a');
    assert.deepEqual(await tones(), [`triangle:${Math.round(232 * 1.18)}`, 'noise']);
    await page.mouse.click(180, 200);
    assert.deepEqual(await tones(), ['sine:523', 'triangle:659', 'sine:62'], 'the pat');
    await emit(page, 'ai-status', [{ id: 'codex', state: 'working', detail: '' }]);
    await emit(page, 'ai-status', [{ id: 'codex', state: 'attention', detail: 'permission to edit?' }]);
    assert.deepEqual(await tones(), ['sine:659', 'sine:880'], 'a tool waits');
    await emit(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
    await advance(page, 100);
    await key(page, 'keydown', 'b');
    await emit(page, 'ai-status', [{ id: 'codex', state: 'attention', detail: 'done' }]);
    assert.deepEqual(await tones(), ['triangle:523', 'triangle:659', 'triangle:784', 'sine:1047'], 'no key sound, the chime still');
    await emit(page, 'pet-privacy-shield', { active: true });
    await emit(page, 'ai-status', [{ id: 'codex', state: 'working', detail: '' }, { id: 'x', state: 'attention', detail: 'fin' }]);
    assert.deepEqual(await tones(), []);
  });
});

const pills = (page) => page.evaluate(() => [...document.querySelectorAll('#ai-bar .ai-pill')].map((p) => ({
  id: p.dataset.toolId,
  cls: ['working', 'attention', 'leaving', 'has-rate'].filter((c) => p.classList.contains(c)).join(' '),
  detail: p.querySelector('.ai-detail-track').textContent,
  badge: p.querySelector('.ai-attn-badge').hidden ? null : p.querySelector('.ai-attn-badge').textContent,
})));
const bubbleOf = (page) => page.evaluate(() => {
  const b = document.getElementById('pet-bubble');
  return {
    shown: !b.hidden && b.classList.contains('show'),
    tone: ['info', 'success', 'warn', 'cheer'].find((t) => b.classList.contains(t)) ?? null,
    sender: b.querySelector('.pb-sender')?.textContent ?? null,
    text: b.querySelector('.pb-text')?.textContent ?? null,
    elements: b.querySelectorAll('img, b').length,
  };
});

test('the AI bar through a sequence of status lists: working, done and waiting, privacy, dismissal', async () => {
  await withPage({}, async (page) => {
    await advance(page, 300);
    const ai = async () => (await state(page)).ai;
    await emit(page, 'ai-status', [
      { id: 'codex', name: 'Codex', state: 'working', detail: '<img src=x onerror="window.__owned=1">', throughput: { output_tps: 59.9, supported: true } },
      { id: 'claude', name: 'Claude Code', state: 'working', detail: 'Editing' },
      { id: 'idle', name: 'Idle', state: 'idle', detail: '' },
    ]);
    await advance(page, 20);
    assert.deepEqual((await pills(page)).map((p) => [p.id, p.cls]), [['codex', 'working has-rate'], ['claude', 'working']]);
    assert.equal((await pills(page))[0].detail, '<img src=x onerror="window.__owned=1">', 'outside text stays text');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#ai-bar img').length), 0);
    assert.equal((await state(page)).rateCount, 1);
    assert.ok(await page.evaluate(() => document.getElementById('ai-bar').classList.contains('multi')));

    // One tool waits and one has finished in the same update: one celebration, no waiting look.
    const list = [
      { id: 'codex', name: 'Codex', state: 'attention', detail: '等待批准' },
      { id: 'claude', name: 'Claude Code', state: 'attention', detail: '全部完成' },
    ];
    await emit(page, 'ai-status', list);
    const first = await ai();
    assert.equal(first.celebrating, true);
    assert.deepEqual([first.attentionCount, first.waitingCount], [2, 1]);
    assert.deepEqual((await pills(page)).map((p) => p.badge), ['待拍板', '已完成']);
    await advance(page, 1600);
    await emit(page, 'ai-status', list);
    assert.equal((await ai()).celebrateAt, first.celebrateAt, 'the same finish again is not news');
    assert.equal((await ai()).waiting, true, 'the user is away: the waiting mark shows');

    // Privacy mode masks details; a waiting tool still reads waiting.
    await emit(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
    assert.deepEqual((await pills(page)).map((p) => [p.detail, p.badge]), [['待处理', '待拍板'], ['待处理', '已完成']]);

    // Marking a tool handled tells the monitor; its pill leaves after its animation.
    await page.click('#ai-bar [data-tool-id="claude"] .ai-close');
    assert.deepEqual(await invoked(page, 'dismiss_ai_tool'), [{ id: 'claude' }]);
    assert.deepEqual(await invoked(page, 'focus_ai_tool'), [], 'the close button does not reach the pill');
    await advance(page, 440);
    assert.deepEqual((await pills(page)).map((p) => p.id), ['codex']);
    // A click on a pill in attention brings its tool to the front.
    await page.click('#ai-bar [data-tool-id="codex"]');
    assert.deepEqual(await invoked(page, 'focus_ai_tool'), [{ id: 'codex' }]);
    await emit(page, 'ai-status', []);
    await advance(page, 440);
    assert.deepEqual(await pills(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('ai-bar').hidden), true);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });
});

test('a finish known at start-up, or from before the monitor was switched off, is not celebrated', async () => {
  const done = [{ id: 'codex', name: 'Codex', state: 'attention', detail: 'finished' }];
  // The monitor already reports the finish when the page starts.
  const setup = (page) => page.addInitScript((list) => {
    let shell;
    Object.defineProperty(window, '__MIZZLET__', {
      configurable: true,
      get: () => shell,
      set(v) {
        const invoke = v.invoke;
        shell = { ...v, invoke: (cmd, args) => (cmd === 'get_ai_statuses' ? (invoke(cmd, args), Promise.resolve(list)) : invoke(cmd, args)) };
      },
    });
  }, done);
  await withPage({ setup }, async (page) => {
    await advance(page, 300);
    assert.deepEqual((await pills(page)).map((p) => p.id), ['codex'], 'the start-up list is shown');
    assert.equal((await state(page)).ai.celebrating, false);
    await emit(page, 'ai-status', done);
    assert.equal((await state(page)).ai.celebrating, false);
    await emit(page, 'pet-command', 'toggle:ai');
    await emit(page, 'pet-command', 'toggle:ai');
    await emit(page, 'ai-status', done);
    assert.equal((await state(page)).ai.celebrating, false);
    await emit(page, 'ai-status', [{ ...done[0], state: 'working' }]);
    await emit(page, 'ai-status', done);
    assert.equal((await state(page)).ai.celebrating, true, 'a new finish is');
  });
});

test('agents: say, react, progress and skin; an agent\'s pat is not the user\'s', async () => {
  await withPage({}, async (page) => {
    await scriptPet(page);
    await advance(page, 300);
    await emit(page, 'pet-mcp', { action: 'say', text: 'Codex: <b>tests pass</b>', sender: 'Codex', tone: 'success', durationMs: 1500 });
    assert.deepEqual(await bubbleOf(page), { shown: true, tone: 'success', sender: 'Codex', text: '<b>tests pass</b>', elements: 0 });
    await advance(page, 1500 + 250);
    assert.equal(await page.evaluate(() => document.getElementById('pet-bubble').hidden), true);

    await emit(page, 'pet-mcp', { action: 'react', reaction: 'pet', message: null, sender: null });
    assert.equal((await state(page)).hearts, 3);
    assert.equal((await debug(page)).pats, 0, 'not counted as the user\'s pat');
    await emit(page, 'pet-mcp', { action: 'react', reaction: 'spin', message: 'wheee', sender: null });
    assert.deepEqual(await petCalls(page), ['poke:body:0:2']);
    assert.deepEqual(await bubbleOf(page), { shown: true, tone: 'info', sender: null, text: 'wheee', elements: 0 });
    await emit(page, 'pet-mcp', { action: 'react', reaction: 'celebrate', message: 'yay', sender: 'Bot' });
    assert.equal((await state(page)).ai.celebrating, true);
    assert.equal((await bubbleOf(page)).tone, 'cheer');
    await emit(page, 'pet-mcp', { action: 'react', reaction: 'moonwalk', message: 'unknown but said' });
    assert.equal((await bubbleOf(page)).text, 'unknown but said');
    await emit(page, 'pet-mcp', 'not a record');

    const entry = { id: 'agent-7', name: 'Helper', state: 'attention', detail: 'needs approval' };
    await emit(page, 'pet-mcp', { action: 'ai_progress', id: 'agent-7', name: 'Helper', entry, statuses: [entry], say: 'Please look' });
    assert.deepEqual((await pills(page)).map((p) => [p.id, p.badge]), [['agent-7', '待拍板']]);
    assert.deepEqual(await bubbleOf(page), { shown: true, tone: 'warn', sender: 'Helper', text: 'Please look', elements: 0 });
    await emit(page, 'pet-mcp', { action: 'ai_progress', id: 'agent-7', name: 'Helper', entry: null, statuses: null, say: null });
    await advance(page, 440);
    assert.deepEqual(await pills(page), []);

    await emit(page, 'pet-command', 'skin:cat');
    await advance(page, 50);
    assert.equal((await state(page)).skin, 'cat');
    assert.equal(await page.evaluate(() => window.__fakeEngine.created.at(-1)), 'cat');
    // An agent's skin comes as its own command: switched all the same.
    await emit(page, 'pet-command', 'agent-skin:doll');
    await advance(page, 50);
    assert.equal((await state(page)).skin, 'doll');
  });
});

test('what was kept before the page listened: commands and agents\' requests, in order', async () => {
  const held = [
    { mcp: { action: 'react', reaction: 'celebrate', message: null, sender: null } },
    'agent-skin:doll:1',
    { mcp: { action: 'say', text: '早', sender: 'Codex', tone: 'info', durationMs: 3000 } },
  ];
  await withPage({ shell: { held } }, async (page) => {
    await advance(page, 50);
    assert.equal((await state(page)).ai.celebrating, true);
    assert.equal((await state(page)).skin, 'doll');
    assert.deepEqual(await bubbleOf(page), { shown: true, tone: 'info', sender: 'Codex', text: '早', elements: 0 });
  });
});

test('what was kept is taken once the window is placed and sized: an early dock lands flush and stays', async () => {
  // The peek shortcut pressed while the pet window still loads, then an agent's skin.
  await withPage({ shell: { held: ['toggle:peek', 'agent-skin:doll:1'] } }, async (page) => {
    await advance(page, 50);
    const ops = await page.evaluate(() => window.__fakeShell.log.map((e) => e.op));
    const taken = ops.indexOf('invoke:take_pet_commands');
    assert.ok(taken > ops.indexOf('invoke:resize_window') && taken > ops.indexOf('setPosition'), ops.join());
    // Docked flush at the right edge of the 1920 px work area at the window's real size (364 px
    // at 0.65), at the height start-up gave it.
    assert.deepEqual(await invoked(page, 'move_window'), [{ x: 1556, y: 570 }]);
    await advance(page, 20000);
    assert.equal((await state(page)).peekSide, 'right');
    assert.ok(await bodyHas(page, 'peeking-right'));
    const after = await page.evaluate(() => window.__fakeShell.log.map((e) => e.op));
    assert.equal(after.lastIndexOf('setPosition'), ops.lastIndexOf('setPosition'), 'nothing moved it back');
    assert.equal((await state(page)).skin, 'doll');
  });
});

test('the control centre\'s choices kept with the rest are taken in the order asked: the last skin asked shows', async () => {
  const centre = (skin) => ({ menu: { act: 'skin', skin } });
  const cases = [
    [['agent-skin:doll:1', centre('rilakkuma')], 'rilakkuma'],
    [[centre('rilakkuma'), 'agent-skin:doll:1'], 'doll'],
    [['agent-skin:usagi', centre('cat'), 'skin:didi', centre('capybara')], 'capybara'],
    [[centre('cat'), { mcp: { action: 'react', reaction: 'celebrate', message: null, sender: null } }, 'agent-skin:hellokitty:2'], 'hellokitty'],
  ];
  for (const [held, last] of cases) {
    await withPage({ shell: { held } }, async (page) => {
      await advance(page, 200);
      assert.equal((await state(page)).skin, last, JSON.stringify(held));
      assert.equal(await page.evaluate(() => window.__fakeEngine.created.at(-1)), last, JSON.stringify(held));
    });
  }
});

test('a start-up that takes too long places the pet and takes the kept commands all the same', async () => {
  // The first pet never finishes mounting: the window is placed and sized without it.
  await withPage({ engine: { hold: true }, shell: { held: ['toggle:peek'] } }, async (page) => {
    await advance(page, 9000);
    assert.deepEqual(await invoked(page, 'take_pet_commands'), [], 'placing waits for the mount a while');
    await advance(page, 1500);
    assert.equal((await invoked(page, 'resize_window')).length, 1);
    assert.equal((await invoked(page, 'take_pet_commands')).length, 1);
    await advance(page, 100);
    assert.equal((await state(page)).peekSide, 'right');
  });
  // An answer start-up waits for never comes: the kept commands are taken at the deadline.
  await withPage({ shell: { hangs: ['resize_window'], held: ['agent-skin:doll:1'] } }, async (page) => {
    await advance(page, 29000);
    assert.deepEqual(await invoked(page, 'take_pet_commands'), []);
    assert.notEqual((await state(page)).skin, 'doll');
    await advance(page, 1500);
    assert.equal((await invoked(page, 'take_pet_commands')).length, 1);
    await advance(page, 100);
    assert.equal((await state(page)).skin, 'doll');
  });
});

test('copying the OBS address and the MCP configuration', async () => {
  const setup = async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.addInitScript(() => {
      let shell;
      Object.defineProperty(window, '__MIZZLET__', {
        configurable: true,
        get: () => shell,
        set(v) {
          const invoke = v.invoke;
          const answers = { get_obs_url: 'http://127.0.0.1:47400/obs#key=abc', get_mcp_config: null };
          shell = { ...v, invoke: (cmd, args) => (cmd in answers ? (invoke(cmd, args), Promise.resolve(answers[cmd])) : invoke(cmd, args)) };
        },
      });
    });
  };
  await withPage({ setup }, async (page) => {
    const clip = () => page.evaluate(() => navigator.clipboard.readText());
    await emit(page, 'pet-command', 'action:obs-copy');
    await advance(page, 20);
    assert.equal(await clip(), 'http://127.0.0.1:47400/obs#key=abc');
    await emit(page, 'pet-command', 'action:mcp-copy');
    await advance(page, 20);
    // The native side gave none: the built-in configuration.
    assert.deepEqual(JSON.parse(await clip()), { mcpServers: { mizzlet: { command: 'mizzlet', args: ['--mcp'] } } });
    assert.match(await clip(), /^\{\n {2}"mcpServers": \{\n {4}"mizzlet"/);
  });
});

test('a long detail in a single-row pill runs as a marquee; a short one does not', async () => {
  await withPage({ viewport: { width: 560, height: 636 } }, async (page) => {
    await advance(page, 300);
    const scrolling = () => page.evaluate(() => {
      const d = document.querySelector('#ai-bar .ai-detail');
      return { on: d.classList.contains('scrolling'), x: d.style.getPropertyValue('--ai-scroll-x') };
    });
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'working', detail: 'short' }]);
    await advance(page, 40);
    assert.deepEqual(await scrolling(), { on: false, x: '' });
    // Fourteen wide characters in a pill held narrow: the text overflows its single row.
    await page.addStyleTag({ content: '.ai-pill { max-width: 120px !important; }' });
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'working', detail: '正在重写整个项目的构建脚本呢' }]);
    await advance(page, 40);
    const run = await scrolling();
    assert.equal(run.on, true);
    assert.match(run.x, /^-\d+px$/);
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'working', detail: 'ok' }]);
    await advance(page, 40);
    assert.equal((await scrolling()).on, false, 'the short text stops it');
  });
});
