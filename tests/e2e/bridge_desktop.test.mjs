// The real program in desktop mode under a virtual display, with a temporary home and a free
// port, reached from outside as its clients reach it: curl with the generated configuration,
// a raw socket on the event stream, headless Chromium on the OBS page, and the official MCP
// SDK client through "mizzlet --mcp". MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, rename, stat, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';

import {
  connectMcp, freePort, launchChromium, repoRoot, startDesktop, sortedValue, tempHome, timeLeft, waitFor, within,
} from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const FORBIDDEN = '{"error":"forbidden"}';
const REPLY_HEADERS = ['Referrer-Policy: no-referrer', 'X-Frame-Options: DENY', 'Cache-Control: no-cache', 'Connection: close'];

// The running desktop instance and what it needs to be reached.
let desktop;
let home;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  // Only what the program needs: no USERPROFILE, XDG folders or proxies of the caller.
  home = await tempHome('mizzlet-bridge-e2e-');
  const port = await freePort();
  desktop = startDesktop(BIN, { ...home.env, MIZZLET_PORT: String(port) });
  desktop.home = home.path;
  desktop.port = port;
  desktop.folder = path.join(desktop.home, '.config/mizzlet/bridge');

  // mcp.curl is the last endpoint file written; the quota store follows the bridge at start.
  const ready = await waitFor('the endpoint files and the quota store', async () => {
    if (!desktop.running) return 'ended';
    if (!desktop.display()) return undefined;
    await stat(path.join(desktop.folder, 'mcp.curl'));
    await stat(path.join(desktop.home, '.config/mizzlet/ai-quotas.json'));
    return 'ready';
  });
  assert.equal(ready, 'ready', `the program ended early:\n${desktop.stdout}${desktop.stderr}`);
  desktop.xenv = desktop.display();
  desktop.curlConfig = await readFile(path.join(desktop.folder, 'mcp.curl'), 'utf8');
  desktop.token = JSON.parse(await readFile(path.join(desktop.folder, 'mcp.json'), 'utf8')).token;
  desktop.obsKey = await readFile(path.join(desktop.folder, 'obs.key'), 'utf8');
});

after(async () => {
  await desktop?.stop();
  await home?.remove();
});

// Runs the real curl, without the caller's proxies or ~/.curlrc; `config`, when given, is fed
// as its configuration file on standard input.
function curl(args, config) {
  return new Promise((resolve, reject) => {
    const all = ['-q', '-sS', '-i', '--max-time', '30', ...(config === undefined ? [] : ['-K', '-']), ...args];
    const child = execFile('curl', all, { encoding: 'buffer', env: { PATH: process.env.PATH } }, (error, stdout, stderr) => {
      if (error) return reject(new Error(`curl ${args.join(' ')}: ${error.message} ${stderr}`));
      const split = stdout.indexOf('\r\n\r\n');
      const head = stdout.subarray(0, split).toString('utf8').split('\r\n');
      const body = stdout.subarray(split + 4);
      resolve({ status: head[0], headers: head.slice(1), body, text: body.toString('utf8') });
    });
    // curl may have answered and gone before its input is written: its own result tells.
    child.stdin.on('error', () => {});
    child.stdin.end(config ?? '');
  });
}

// The generated configuration pointed at another route of the same bridge.
const configFor = (apiPath) => desktop.curlConfig.replace('/api/mcp"', `${apiPath}"`);
const url = (apiPath) => `http://127.0.0.1:${desktop.port}${apiPath}`;
const getState = async () => JSON.parse((await curl([], configFor('/api/state'))).text);
// The quota view once it is whole: one answered while the accounts are still being read (a
// busy machine) says "reading", and a client asks again.
const wholeQuotas = () => waitFor('a whole quota view', async () => {
  const reply = await curl([], configFor('/api/quotas'));
  return JSON.parse(reply.text).reading ? undefined : reply;
});
// A tool call exactly as the endpoint file hands it out: curl -K <bridge folder>/mcp.curl.
const callTool = (tool, args) =>
  curl(['-K', path.join(desktop.folder, 'mcp.curl'), '-H', 'Content-Type: application/json', '--data-binary', JSON.stringify({ tool, args })]);

test('the bridge writes its endpoint files, private to the user, and announces its address', async () => {
  const { port, folder } = desktop;
  assert.equal((await stat(folder)).mode & 0o777, 0o700);
  for (const name of ['mcp.json', `mcp-${port}.json`, 'mcp.curl', `mcp-${port}.curl`, 'obs.key'])
    assert.equal((await stat(path.join(folder, name))).mode & 0o777, 0o600, name);

  const endpoint = await readFile(path.join(folder, 'mcp.json'), 'utf8');
  assert.match(endpoint, new RegExp(`^\\{"port":${port},"token":"[0-9a-f]{32}"\\}$`));
  assert.equal(await readFile(path.join(folder, `mcp-${port}.json`), 'utf8'), endpoint);
  assert.match(desktop.token, /^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);  // a version-4 UUID
  const config = `noproxy = "*"\nurl = "http://127.0.0.1:${port}/api/mcp"\nheader = "Authorization: Bearer ${desktop.token}"\n`;
  assert.equal(desktop.curlConfig, config);
  assert.equal(await readFile(path.join(folder, `mcp-${port}.curl`), 'utf8'), config);
  assert.match(desktop.obsKey, /^[0-9a-f]{32}$/);
  assert.notEqual(desktop.obsKey, desktop.token);

  const started = `[mizzlet] OBS 透明源 & MCP 桥接已启动: http://127.0.0.1:${port}/obs\n`;
  await waitFor(`"${started.trim()}" on standard error`, async () => desktop.stderr.includes(started));
});

test('/api/state answers the snapshot to the token; wrong credentials, Host or Origin get 403', async () => {
  const ok = await curl([], configFor('/api/state'));
  assert.equal(ok.status, 'HTTP/1.1 200 OK');
  assert.deepEqual(ok.headers, ['Content-Type: application/json; charset=utf-8', `Content-Length: ${ok.body.length}`, ...REPLY_HEADERS]);
  const snapshot = JSON.parse(ok.text);
  assert.deepEqual(Object.keys(snapshot), ['aiStatuses', 'customPet', 'lastBubble', 'ok', 'privacy', 'shield', 'showKeyboard', 'skin', 'theme']);
  assert.ok(Array.isArray(snapshot.aiStatuses));
  const { aiStatuses, ...rest } = snapshot;
  assert.deepEqual(rest, { customPet: null, lastBubble: null, ok: true, privacy: false, shield: false, showKeyboard: true, skin: 'capybara', theme: null });

  const state = configFor('/api/state');
  const otherToken = desktop.token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  const cases = [
    { name: 'another token', config: state.replace(desktop.token, otherToken) },
    { name: 'the token in upper case', config: state.replace(desktop.token, desktop.token.toUpperCase()) },
    { name: 'no Authorization', config: state.replace(/^header = .*\n/m, '') },
    { name: 'Host localhost', config: state, args: ['-H', `Host: localhost:${desktop.port}`] },
    { name: 'no Host', config: state, args: ['-H', 'Host:'] },
    { name: 'a foreign Origin', config: state, args: ['-H', 'Origin: http://evil.example'] },
    { name: 'Origin localhost', config: state, args: ['-H', `Origin: http://localhost:${desktop.port}`] },
    { name: 'the token on the stream', args: ['-H', `Authorization: Bearer ${desktop.token}`, url('/events')] },
    { name: 'a wrong stream key', args: [url(`/events?key=${'0'.repeat(32)}`)] },
    { name: 'a second stream parameter', args: [url(`/events?key=${desktop.obsKey}&x=1`)] },
  ];
  for (const { name, config, args = [] } of cases) {
    const reply = await curl(args, config);
    assert.equal(reply.status, 'HTTP/1.1 403 Forbidden', name);
    assert.equal(reply.headers[0], 'Content-Type: application/json', name);
    assert.equal(reply.text, FORBIDDEN, name);
  }
  // The page's own origin is welcome.
  const sameOrigin = await curl(['-H', `Origin: http://127.0.0.1:${desktop.port}`], state);
  assert.equal(sameOrigin.status, 'HTTP/1.1 200 OK');
});

test('/obs serves the pet page, and headless Chromium loads it without page errors', async () => {
  const page = await curl([url('/obs')]);
  assert.equal(page.status, 'HTTP/1.1 200 OK');
  assert.deepEqual(page.headers, ['Content-Type: text/html; charset=utf-8', `Content-Length: ${page.body.length}`, ...REPLY_HEADERS]);
  assert.ok(page.body.equals(await readFile(path.join(repoRoot, 'web/index.html'))), 'the embedded pet page, byte for byte');

  const browser = await launchChromium();
  try {
    const tab = await browser.newPage();
    const errors = [];
    tab.on('pageerror', (error) => errors.push(String(error)));
    tab.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    const response = await tab.goto(`${url('/obs')}#key=${desktop.obsKey}`, { waitUntil: 'load' });
    assert.equal(response.status(), 200);
    assert.equal(await tab.title(), 'Mizzlet');
    // One more turn of the page's event loop, so a failing module script has reported.
    await tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.deepEqual(errors, []);
    await tab.close();
    // A key the bridge does not hold: the page says the key is wrong. (The page asks for its
    // stream once its pet is up, which SwiftShader on a busy machine can take half a minute for.)
    const stale = await browser.newPage();
    await stale.goto(`${url('/obs')}#key=${desktop.obsKey.replace(/^./, (c) => (c === '0' ? '1' : '0'))}`, { waitUntil: 'load' });
    await stale.waitForFunction(() => document.body.classList.contains('obs-key-refused'), null, { timeout: timeLeft() });
    assert.match(await stale.textContent('#update-toast .ut-text'), /^OBS 地址中的密钥不正确或已失效/);
  } finally {
    await browser.close();
  }
});

// The event stream read from a raw socket, frame by frame.
class EventStream {
  constructor(port, key) {
    this.text = '';
    this.frames = [];
    this.ended = false;
    this.wake = () => {};
    this.socket = net.connect(port, '127.0.0.1');
    this.socket.setEncoding('utf8');
    this.socket.on('data', (chunk) => {
      this.text += chunk;
      this.wake();
    });
    const end = () => {
      this.ended = true;
      this.wake();
    };
    this.socket.on('end', end).on('error', end).on('close', end);
    this.socket.write(`GET /events?key=${key} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  }

  async #more() {
    if (this.ended) throw new Error(`the stream ended; it sent:\n${this.text}`);
    await new Promise((resolve) => (this.wake = resolve));
  }

  head() {
    return within("the event stream's head", this.#head());
  }

  async #head() {
    while (!this.text.includes('\r\n\r\n')) await this.#more();
    const split = this.text.indexOf('\r\n\r\n') + 4;
    const head = this.text.slice(0, split);
    this.text = this.text.slice(split);
    return head;
  }

  // The next data frame that `wanted` accepts, skipping the others (input, pointer and the AI
  // monitor's messages may come between).
  next(wanted) {
    return within(`a frame of the event stream that ${wanted} accepts`, this.#next(wanted));
  }

  async #next(wanted) {
    for (;;) {
      let split;
      while ((split = this.text.indexOf('\n\n')) >= 0) {
        const frame = this.text.slice(0, split);
        this.text = this.text.slice(split + 2);
        if (!frame.startsWith('data: ')) continue;
        const raw = frame.slice(6);
        const message = JSON.parse(raw);
        if (wanted(message)) return { raw, message };
      }
      await this.#more();
    }
  }

  close() {
    this.socket.destroy();
  }
}

test('the event stream sends the snapshot first, then what agent tools change', async () => {
  const stream = new EventStream(desktop.port, desktop.obsKey);
  try {
    assert.equal(
      await stream.head(),
      'HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n',
    );
    const first = await stream.next(() => true);
    assert.equal(first.message.type, 'snapshot');
    assert.ok(first.raw.startsWith('{"payload":{"aiStatuses":['), first.raw);
    const { aiStatuses, ...snapshot } = first.message.payload;
    const { aiStatuses: _, ...state } = await getState();
    assert.deepEqual(snapshot, state);

    // The shield, raised by an agent.
    const raised = await callTool('set_privacy_shield', { enabled: true });
    assert.equal(raised.status, 'HTTP/1.1 200 OK');
    assert.equal(raised.text, '{"enabled":true,"mode":"shield","ok":true}');
    assert.equal((await stream.next((m) => m.type === 'shield')).raw, '{"active":true,"type":"shield"}');
    assert.equal((await getState()).shield, true);

    // An agent's progress: the merged status list, then the bubble for OBS.
    const progress = await callTool('set_ai_progress', { id: 'e2e-agent', name: 'E2E', state: 'done', detail: 'tests green', say: '全部通过' });
    assert.equal(progress.text, '{"id":"e2e-agent","ok":true,"state":"done"}');
    const ai = await stream.next((m) => m.type === 'ai' || m.type === 'mcp');
    assert.equal(ai.message.type, 'ai');
    const entry = ai.message.payload.find((s) => s.id === 'e2e-agent');
    assert.deepEqual({ ...entry, updated_at: typeof entry.updated_at }, {
      detail: '已完成 · tests green', id: 'e2e-agent', installed: true, name: 'E2E', source: 'mcp', state: 'attention', updated_at: 'number',
    });
    assert.equal(
      (await stream.next((m) => m.type === 'mcp')).raw,
      '{"payload":{"action":"say","durationMs":5500,"sender":"E2E","text":"全部通过","tone":"success"},"type":"mcp"}',
    );

    // A skin switch and the shield lowered again.
    assert.equal((await callTool('switch_skin', { skin: 'cat' })).text, '{"ok":true,"skin":"cat"}');
    // (The page's own state may come through first: its start-up sync can fall here.)
    assert.equal((await stream.next((m) => m.type === 'config' && m.showKeyboard === undefined)).raw,
      '{"skin":"cat","type":"config"}');
    await callTool('set_privacy_shield', { enabled: false });
    assert.equal((await stream.next((m) => m.type === 'shield')).raw, '{"active":false,"type":"shield"}');

    // A tool error is a 400 with the tool's text, and nothing reaches the stream.
    const refused = await callTool('pet_react', { action: 'Wave' });
    assert.equal(refused.status, 'HTTP/1.1 400 Bad Request');
    assert.equal(refused.text, '{"error":"unsupported reaction action: Wave","ok":false}');
  } finally {
    stream.close();
  }
});

test('/api/quotas answers the reduced, masked view of the quota store in the home', async () => {
  const storePath = path.join(desktop.home, '.config/mizzlet/ai-quotas.json');
  const created = JSON.parse(await readFile(storePath, 'utf8'));
  assert.equal(created.version, 4);
  assert.deepEqual(created.items, []);

  const empty = await wholeQuotas();
  assert.equal(empty.status, 'HTTP/1.1 200 OK');
  assert.equal(empty.headers[0], 'Content-Type: application/json; charset=utf-8');
  const view = JSON.parse(empty.text);
  assert.deepEqual(Object.keys(view), ['items', 'now_ms', 'ok', 'pure_local', 'recommendation']);
  assert.deepEqual(view.items, []);
  assert.equal(view.ok, true);
  assert.equal(view.pure_local, true);
  assert.deepEqual(Object.keys(view.recommendation), ['headline', 'primary_id', 'primary_name', 'reason', 'secondary_tip', 'urgency']);

  // An account entered by hand, as the quota widget stores it: the bridge gives it out only
  // under an opaque id and a masked label, and keeps the rest of it to itself.
  const resetAt = Date.now() + 86400000;
  const store = {
    ...created,
    items: [{
      id: 'codex::e2e-secret', provider: 'codex', account_id: 'acct-e2e-secret', account_label: 'alice@example.com',
      name: 'Codex', plan: 'Plus', remaining_pct: 55, quota_known: true, reset_at_ms: resetAt, source: 'manual',
      data_origin: 'manual', note: 'private note',
    }],
  };
  await writeFile(`${storePath}.e2e`, JSON.stringify(store));
  await rename(`${storePath}.e2e`, storePath);
  desktop.quotaItems = JSON.parse((await wholeQuotas()).text).items;
  const [item] = desktop.quotaItems;
  assert.match(item.id, /^quota-[0-9a-f]{16}$/);
  assert.deepEqual(item, {
    account_label: 'al***@example.com', id: item.id, is_active: false, name: 'Codex', plan: 'Plus', provider: 'codex',
    quota_known: true, remaining_pct: 55, reset_at_ms: resetAt, reset_card: null, source: 'manual', stale: false, used_today_tokens: 0,
  });
  const again = JSON.parse((await curl([], configFor('/api/quotas'))).text);
  assert.equal(again.items[0].id, item.id, 'the same id for the same account while the instance runs');
  for (const secret of ['e2e-secret', 'alice@', 'private note']) assert.ok(!JSON.stringify(again).includes(secret), secret);
});

test('the MCP SDK client drives the seven tools of this instance through mizzlet --mcp', async () => {
  const { client, stderr } = await connectMcp(BIN, { ...home.env, MIZZLET_PORT: String(desktop.port) });
  // The answer is the bridge's JSON, indented with members in byte order. (Fractional numbers
  // such as a quota's remaining percentage may be written as 55.0, which JSON.stringify does
  // not reproduce; those answers are compared as values only.)
  const call = async (name, args, { sameText = true } = {}) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
    const value = JSON.parse(result.content[0].text);
    if (sameText) assert.equal(result.content[0].text, JSON.stringify(sortedValue(value), null, 2), `${name} answers indented`);
    return value;
  };
  try {
    const { aiStatuses: _a, ...pet } = await call('get_pet_state', {});
    const { aiStatuses: _b, ...state } = await getState();
    assert.deepEqual(pet, state);

    const said = await call('pet_say', { text: '  构建完成  ', tone: 'success', duration_ms: 100 });
    const shown = { action: 'say', durationMs: 1500, sender: null, text: '构建完成', tone: 'success' };
    assert.deepEqual(said, { ok: true, shown });
    assert.deepEqual((await getState()).lastBubble, shown);

    assert.deepEqual(await call('pet_react', { action: 'tail_flick', message: 'hi', sender: 'SDK' }), { ok: true, reaction: 'tail_flick' });

    assert.deepEqual(await call('set_ai_progress', { id: 'sdk-agent', state: 'working' }), { id: 'sdk-agent', ok: true, state: 'working' });
    const entry = (await getState()).aiStatuses.find((s) => s.id === 'sdk-agent');
    assert.equal(entry.detail, '运行中…');
    assert.equal(entry.state, 'working');

    assert.deepEqual(await call('switch_skin', { skin: 'usagi' }), { ok: true, skin: 'usagi' });
    assert.equal((await getState()).skin, 'usagi');

    assert.deepEqual(await call('set_privacy_shield', { enabled: true }), { enabled: true, mode: 'shield', ok: true });
    assert.equal((await getState()).shield, true);
    assert.deepEqual(await call('set_privacy_shield', { enabled: false }), { enabled: false, mode: 'shield', ok: true });
    assert.equal((await getState()).shield, false);

    const quotas = await waitFor('a whole board through MCP', async () => {
      const board = await call('get_ai_quotas', {}, { sameText: false });
      return board.reading ? undefined : board;
    });
    assert.equal(quotas.ok, true);
    assert.equal(quotas.pure_local, true);
    if (desktop.quotaItems) assert.deepEqual(quotas.items, desktop.quotaItems);

    // The bridge's refusal comes back as a tool error with its text.
    const refused = await client.callTool({ name: 'switch_skin', arguments: { skin: 'Cat' } });
    assert.deepEqual(refused, { content: [{ type: 'text', text: 'unknown skin: Cat' }], isError: true });
  } finally {
    await client.close();
  }
  assert.equal(stderr(), '', 'the server writes nothing but its replies');
});

test('Ctrl+Shift+Q on the display quits the instance with exit code 0', async () => {
  assert.ok(desktop.running, 'the program is still running');
  const keyError = await new Promise((resolve) =>
    execFile('xdotool', ['key', 'ctrl+shift+q'], { env: desktop.xenv }, (error) => resolve(error)));
  // The display ends with the program, which may quit at the press before xdotool has sent the
  // keys' releases: xdotool then fails, and only a program still running after that is a fault.
  if (keyError) await waitFor(`the program's end after xdotool failed (${keyError.message})`, () => !desktop.running);
  assert.deepEqual(await within('the program to quit at Ctrl+Shift+Q', desktop.exited), { code: 0, signal: null });
});
