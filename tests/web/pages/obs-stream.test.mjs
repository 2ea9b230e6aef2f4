// The OBS source: the pet page without a shell, opened at "/obs#key=…" from a small server that
// serves the page and an event stream the test writes to: the snapshot first, then input,
// pointer, shield, AI statuses and agents' requests; a dropped connection lets go of held keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { pageSuite, waitFor } from './harness.mjs';
import { openPetPage, advance } from './pet-page-support.mjs';

const suite = pageSuite();
const KEY = 'k3y+/=';
let obs;

// Serves the page tree (from the suite's static server) and "/events" for the right key.
before(async () => {
  const streams = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/events') {
      if (url.searchParams.get('key') !== KEY) { res.writeHead(403).end(); return; }
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      res.write('retry: 50\n\n');
      streams.push(res);
      obs.connections++;
      return;
    }
    const upstream = await fetch(`${suite.server.base}${url.pathname}`);
    res.writeHead(upstream.status, { 'content-type': upstream.headers.get('content-type') ?? 'application/octet-stream' });
    res.end(Buffer.from(await upstream.arrayBuffer()));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  obs = {
    base: `http://127.0.0.1:${server.address().port}`,
    connections: 0,
    send: (msg) => { for (const s of streams) s.write(`data: ${typeof msg === 'string' ? msg : JSON.stringify(msg)}\n\n`); },
    drop: () => { for (const s of streams.splice(0)) s.destroy(); },
    close: () => { obs.drop(); return new Promise((r) => server.close(r)); },
  };
});
after(async () => { await obs?.close(); });


const state = (page) => page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
const calls = (page) => page.evaluate(() => window.__fakeEngine.pets.at(-1).calls ?? []);

test('the OBS page follows the stream: snapshot, input, pointer, shield, AI, agents; a drop releases keys', async () => {
  const { page, context, problems } = await openPetPage(suite.browser, obs.base, { shell: false, path: `/obs#key=${encodeURIComponent(KEY)}` });
  try {
    await waitFor('the connection', () => obs.connections === 1);
    obs.send('not json');
    obs.send({
      type: 'snapshot',
      payload: {
        ok: true, skin: 'cat', showKeyboard: true, privacy: false, shield: false, theme: null, customPet: null,
        aiStatuses: [{ id: 'codex', name: 'Codex', state: 'working', detail: 'Building' }],
        lastBubble: { action: 'say', text: 'hello obs', sender: 'Codex', tone: 'info', durationMs: 5000 },
      },
    });
    await waitFor('the cat', () => page.evaluate(() => window.__fakeEngine.created.includes('cat')));
    await advance(page, 50);
    assert.equal((await state(page)).skin, 'cat');
    assert.equal((await state(page)).bubbleVisible, true);
    assert.equal(await page.evaluate(() => document.querySelector('#pet-bubble .pb-text').textContent), 'hello obs');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#ai-bar .ai-pill').length), 1);
    await page.evaluate(() => {
      const pet = window.__fakeEngine.pets.at(-1);
      pet.calls = [];
      pet.press = (l) => { pet.calls.push(`press:${l}`); return { side: 'L', label: l, delay: 0, point: null }; };
      pet.release = (l) => pet.calls.push(`release:${l}`);
    });

    obs.send({ type: 'input', payload: { kind: 'keydown', label: 'a', button: null } });
    obs.send({ type: 'input', payload: { kind: 'keyup', label: 'a', button: null } });
    obs.send({ type: 'input', payload: { kind: 'mousedown', label: '', button: 'left' } });
    obs.send({ type: 'pointer', payload: { x: 1920, y: 0 } });
    await waitFor('the key', async () => (await calls(page)).includes('release:a'));
    await advance(page, 40);
    const frame = await page.evaluate(() => window.__fakeEngine.lastState);
    assert.deepEqual(frame.screenPtr, { x: 1, y: -1 }, 'the pointer at the top right of a 1920 x 1080 screen');
    assert.equal(frame.mouseDown, true);

    obs.send({ type: 'shield', active: true });
    await waitFor('the shield', async () => (await state(page)).shield);
    obs.send({ type: 'input', payload: { kind: 'keydown', label: 'z', button: null } });
    obs.send({ type: 'shield', active: 'yes' });
    await waitFor('the shield down', async () => !(await state(page)).shield);
    assert.equal((await calls(page)).includes('press:z'), false, 'no key reaches the pet behind the shield');

    obs.send({ type: 'ai', payload: [] });
    obs.send({ type: 'mcp', payload: { action: 'say', text: 'from an agent', sender: null, tone: 'cheer', durationMs: 4000 } });
    await waitFor('the agent bubble', () => page.evaluate(() => document.querySelector('#pet-bubble .pb-text')?.textContent === 'from an agent'));
    await advance(page, 500);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#ai-bar .ai-pill').length), 0);

    // A key held when the connection drops is let go; the browser comes back with a new snapshot.
    obs.send({ type: 'input', payload: { kind: 'keydown', label: 'b', button: null } });
    await waitFor('the held key', async () => (await calls(page)).includes('press:b'));
    obs.drop();
    await waitFor('the release', async () => (await calls(page)).includes('release:b'));
    assert.equal((await page.evaluate(() => window.__fakeEngine.lastState)).mouseDown, true, 'no frame since');
    await advance(page, 20);
    assert.equal((await page.evaluate(() => window.__fakeEngine.lastState)).mouseDown, false, 'buttons cleared too');
    await waitFor('the reconnection', () => obs.connections === 2);

    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), [], 'an OBS source writes nothing');
    assert.deepEqual(problems.filter((p) => !p.includes('EventSource') && !p.includes('net::')), []);
  } finally {
    await context.close();
  }
});

test('without a key in the address the OBS page asks for the copied address and opens no stream', async () => {
  const earlier = obs.connections;
  const { page, context, problems } = await openPetPage(suite.browser, obs.base, { shell: false, path: '/obs' });
  try {
    await advance(page, 100);
    assert.ok(await page.evaluate(() => document.body.classList.contains('obs-needs-key')));
    assert.equal(obs.connections, earlier);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('a key the bridge refuses: the OBS page says the key is wrong, not that it has none', async () => {
  const earlier = obs.connections;
  const { page, context } = await openPetPage(suite.browser, obs.base, { shell: false, path: '/obs#key=stale' });
  try {
    await waitFor('the refusal', () => page.evaluate(() => document.body.classList.contains('obs-key-refused')));
    await advance(page, 100);
    assert.deepEqual(await page.evaluate(() => {
      const toast = document.getElementById('update-toast');
      return { shown: !toast.hidden && getComputedStyle(toast).display !== 'none', text: toast.querySelector('.ut-text')?.textContent };
    }), { shown: true, text: 'OBS 地址中的密钥不正确或已失效，请在桌宠菜单重新复制专属 OBS 地址，再更新浏览器源' });
    assert.equal(obs.connections, earlier);
  } finally {
    await context.close();
  }
});
