// What the end-to-end and page tests share: bounded waits, free ports, temporary homes, JSON in
// the program's member order, the program spawned under a virtual display and that display's
// screen read back (with a PNG of a part of it), the MCP SDK client on "mizzlet --mcp",
// headless Debian Chromium, and a page of the program read through WebKit's web inspector.
import { execFile, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Runs a command under a display of its own; unlike "xvfb-run -a", two started at the same
// moment never pick the same display number.
export const WITH_XVFB = path.join(repoRoot, 'tests/with_xvfb.sh');

// The time the test program may take, in seconds, as its runner enforces it
// (MIZZLET_TEST_TIME_LIMIT, which the test registration sets from the test's own limit). A wait
// may take all of it but a margin for stopping the program and removing its files, so a busy
// machine slows a test down instead of failing it; unset (a test started by hand), each wait
// has a minute.
const TEST_TIME_LIMIT_S = Number(process.env.MIZZLET_TEST_TIME_LIMIT ?? '');
const CLEANUP_MARGIN_MS = 20000;
const testDeadline = TEST_TIME_LIMIT_S > 0 ? performance.timeOrigin + TEST_TIME_LIMIT_S * 1000 - CLEANUP_MARGIN_MS : null;

/** Whole milliseconds a wait started now may take (a child process's time limit takes no fraction). */
export function timeLeft() {
  return testDeadline === null ? 60000 : Math.max(Math.floor(testDeadline - Date.now()), 1000);
}

// Polls until `probe` (sync or async) gives something other than undefined/false, by default for
// as long as the test may still run (`timeLeft()`): the limit only turns a hang into a failure
// that says what was waited for. The one poll helper of the end-to-end and page tests.
export async function waitFor(what, probe, limitMs = timeLeft()) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await Promise.resolve().then(probe).catch(() => undefined);
    if (value !== undefined && value !== false) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// What `promise` gives, or a failure that says what was waited for once it has not settled in
// `limitMs` (by default, as long as the test may still run): for an event, such as a program's
// end, that no poll can look at.
export async function within(what, promise, limitMs = timeLeft()) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up waiting for ${what}`)), limitMs);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// A loopback port nobody listens on right now, so an instance of the tests never meets the
// user's own (or another test's) bridge.
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// JSON with members in byte order, as the program writes what it assembles.
export function sortedValue(value) {
  if (Array.isArray(value)) return value.map(sortedValue);
  if (value && typeof value === 'object') {
    const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return Object.fromEntries(keys.map((k) => [k, sortedValue(value[k])]));
  }
  return value;
}

// An empty home with its own XDG folders at their usual places inside it, so nothing of the
// caller's configuration, data, cache or runtime folders is read or written. `env` holds
// the variables to pass on; `remove()` deletes it all.
export async function tempHome(prefix = 'mizzlet-e2e-') {
  const home = await mkdtemp(path.join(tmpdir(), prefix));
  const runtime = path.join(home, '.run');
  await mkdir(runtime, { mode: 0o700 });
  return {
    path: home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
    },
    // Retried: the program's web processes may still be writing into it for a moment.
    remove: () => rm(home, { recursive: true, force: true, maxRetries: 5 }),
  };
}

/**
 * Stores `skin` as the pet page's choice ("mizzlet.skin") in the local storage of the app's
 * origin (mizzlet://localhost), under the data manager's base folder the shell gives WebKit.
 */
export async function storeSkinChoice(home, skin) {
  const dir = path.join(home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/webview/data/localstorage');
  await mkdir(dir, { recursive: true });
  const value = Buffer.from(skin, 'utf16le').toString('hex');
  await promisify(execFile)('sqlite3', [path.join(dir, 'mizzlet_localhost_0.localstorage'),
    'CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);' +
    `INSERT INTO ItemTable VALUES ('mizzlet.skin', X'${value}');`]);
}

// The program in desktop mode under its own virtual display (`screen`: the Xvfb arguments),
// with nothing of the caller's environment but PATH and LANG: `env` is all it gets besides.
// Input comes from the X server (xdotool types through XTest, which the kernel's input devices
// never see), so the XInput2 source is asked for even where this user may read those devices.
// Output is collected as it comes; the display and its cookie come first on standard output,
// for xdotool (`display()` has them once they are out).
export function startDesktop(bin, env, { screen = '-screen 0 1920x1080x24' } = {}) {
  const desktop = { stdout: '', stderr: '', running: true };
  const child = spawn(
    WITH_XVFB,
    [screen, 'sh', '-c', 'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY"; exec "$0"', bin],
    { env: { PATH: process.env.PATH, LANG: 'C.UTF-8', MIZZLET_INPUT_SOURCE: 'xinput2', ...env }, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
  );
  child.stdout.setEncoding('utf8').on('data', (chunk) => (desktop.stdout += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => (desktop.stderr += chunk));
  desktop.child = child;
  desktop.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  desktop.exited.then(() => (desktop.running = false));
  desktop.display = () => {
    const lines = desktop.stdout.split('\n');
    if (lines.length < 3) return undefined;
    return { PATH: process.env.PATH, DISPLAY: lines[0], XAUTHORITY: lines[1] };
  };
  // Ends the whole group started above (the display script, Xvfb and the program) and waits for it.
  desktop.stop = async () => {
    if (desktop.running) process.kill(-child.pid, 'SIGTERM');
    await desktop.exited;
  };
  return desktop;
}

// The pages' console lines of a program started with MIZZLET_CONSOLE=1, wherever WebKit writes
// them: "[<url>:<line>:<column>: ]CONSOLE <SOURCE> <LEVEL> <text>", the place left out where
// the message has none (WebKit's own about WebGL: "CONSOLE RENDERING ERROR WebGL: …").
export const consoleLines = (app) => `${app.stdout}\n${app.stderr}`.split('\n').filter((line) => /(?:^|: )CONSOLE [A-Z]/.test(line));

// Whether a page's console message tells of a fault whatever its level: anything said about
// WebGL (the browser's errors and warnings, three.js's renderer) or a context lost. A GPU
// driver's note on performance that Chromium passes on (a read-back's stall) is none.
export const webglFault = (text) => /WebGL|context lost/i.test(text) && !/GL Driver Message \(\w+, Performance\b/.test(text);

// Whether a console line (`consoleLines`) tells of a fault: an error from any source (a script,
// the renderer, the network) or a fault about WebGL.
export const consoleFault = (line) => /CONSOLE [A-Z-]+ ERROR\b/.test(line) || webglFault(line);

// Without a compositor a transparent pixel of a window shows the black root window.
export const drawn = (screen, x, y) => screen.pixel(x, y).some((c) => c > 8);

// Keeps a PNG of `rect` of the screen for a person to look at: in MIZZLET_SHOT_DIR (said in the
// test's output) or else in `fallbackDir`, usually the temporary home.
export async function keepShot(name, screen, rect, fallbackDir) {
  const file = path.join(process.env.MIZZLET_SHOT_DIR ?? fallbackDir, name);
  await writeFile(file, pngOf(screen, rect));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${file}`);
  return file;
}

// The pet window on the tests' 1920 x 1080 virtual screen: where the setup places it, at the
// scale recommended for that screen (0.65), when no window manager takes a part of it.
export const PET_SCREEN = Object.freeze({ width: 1920, height: 1080 });
export const PET_WINDOW = Object.freeze({ x: 1532, y: 618, width: 364, height: 454 });

// The program in desktop mode (MIZZLET_CONSOLE=1, its own bridge port) in a temporary home of
// its own, on a display of the tests' screen size whose frame buffer the test reads back
// (`readScreen(fbdir)`). `prepare(home)` lays files in the home before the start; `env` is
// passed on besides. `stop()` ends the program and removes the home and the frame buffer.
export async function startScreenDesktop(bin, prefix, { env = {}, prepare = async () => {} } = {}) {
  const run = { port: await freePort() };
  run.stop = async () => {
    await run.app?.stop();
    await run.home?.remove();
    if (run.fbdir) await rm(run.fbdir, { recursive: true, force: true });
  };
  try {
    run.home = await tempHome(`${prefix}-e2e-`);
    run.fbdir = await mkdtemp(path.join(tmpdir(), `${prefix}-fb-`));
    await prepare(run.home);
  } catch (error) {
    await run.stop();
    throw error;
  }
  run.app = startDesktop(bin, { ...run.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(run.port), ...env },
    { screen: `-screen 0 ${PET_SCREEN.width}x${PET_SCREEN.height}x24 -fbdir ${run.fbdir}` });
  return run;
}

/**
 * The screen of a display started with `-fbdir <fbdir>`, as Xvfb keeps it there: an XWD image
 * (big-endian header, then the colour map, then rows of 32-bit pixels). Returns a reader of
 * RGB at a point.
 */
export async function readScreen(fbdir) {
  const data = await readFile(path.join(fbdir, 'Xvfb_screen0'));
  const u32 = (i) => data.readUInt32BE(i * 4);
  const [headerSize, , , , , , , byteOrder, , , , bitsPerPixel, bytesPerLine, , redMask, , , , , ncolors] =
    Array.from({ length: 20 }, (_, i) => u32(i));
  if (bitsPerPixel !== 32) throw new Error(`the screen has ${bitsPerPixel} bits per pixel, not 32`);
  const base = headerSize + ncolors * 12;
  const pixel = (x, y) => {
    const at = base + y * bytesPerLine + x * 4;
    const v = byteOrder === 0 ? data.readUInt32LE(at) : data.readUInt32BE(at);
    const rgb = [(v >> 16) & 255, (v >> 8) & 255, v & 255];
    return redMask === 0xff0000 ? rgb : rgb.reverse();
  };
  return { pixel };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A PNG of a rectangle of the screen (`readScreen`), for a person to look at. */
export function pngOf(screen, { x, y, width, height }) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let j = 0; j < height; j++) {
    const row = j * (width * 3 + 1);
    for (let i = 0; i < width; i++) rows.set(screen.pixel(x + i, y + j), row + 1 + i * 3);
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([len, typed, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The official MCP SDK client connected to "<bin> --mcp" (or other `args`). The server gets only
// the SDK's default safe variables plus `env`, so the caller's MIZZLET_PORT or XDG_CONFIG_HOME
// cannot lead it to a real desktop instance. Its standard error is collected (`stderr()`) unless
// `stderr` says otherwise; `Transport` may be a subclass of the stdio transport.
export async function connectMcp(bin, env, { Transport = StdioClientTransport, stderr = 'pipe', name = 'mizzlet-e2e',
  args = ['--mcp'] } = {}) {
  const transport = new Transport({ command: bin, args, env, stderr });
  let text = '';
  transport.stderr?.on('data', (chunk) => (text += chunk));
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, stderr: () => text };
}

// Debian's Chromium headless shell (the browser without its windowed layers: the same page
// engine, a third of the CPU per test of the full browser run headless), with WebGL from
// SwiftShader and no traffic of its own. CHROMIUM_PATH names another Chromium; `jsFlags` go to V8.
export function launchChromium({ jsFlags = '' } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium-headless-shell',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-gl=swiftshader', '--enable-unsafe-swiftshader',
      ...(jsFlags ? [`--js-flags=${jsFlags}`] : [])],
  });
}

// A virtual display that lives as long as the caller keeps it, whatever programs run on it:
// `child` (its stdin ended to end it) and `DISPLAY`, its name.
export async function startSharedDisplay(screen = '-screen 0 1920x1080x24') {
  const child = spawn(WITH_XVFB, [screen, 'sh', '-c', 'printf "%s\\n" "$DISPLAY"; exec cat'],
    { stdio: ['pipe', 'pipe', 'inherit'], detached: true });
  let said = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (said += chunk));
  const DISPLAY = await waitFor('the display', () => said.includes('\n') && said.split('\n')[0]);
  return { child, DISPLAY };
}

// A D-Bus session bus of the caller's own (the tray registers on it); `child` is ended by the
// caller through its process id.
export async function startSessionBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (out += chunk));
  const address = await waitFor('the session bus address', async () => (out.includes('\n') ? out.split('\n')[0].trim() : undefined));
  return { child, address };
}

// Clicks the tray item labelled `label` (a text, or a RegExp for a label that changes) as a
// panel does: over com.canonical.dbusmenu, from another connection on the bus at `busAddress`.
// True once clicked; undefined while no menu on the bus has that item. `onClick` runs just before
// the click itself is sent (after the look for the item).
export async function clickTrayItem(busAddress, label, { onClick = () => {} } = {}) {
  // gdbus prints the labels in the locale's character set: UTF-8 for the Chinese ones. Looking
  // for the menu, a name that does not answer soon is passed over (other connections on the bus
  // never answer; the caller looks again); the click and what follows it may wait as long as
  // the test may run.
  const call = async (timeout, args) => (await promisify(execFile)('gdbus', ['call', '--session', '--timeout', timeout, ...args],
    { env: { PATH: process.env.PATH, LANG: 'C.UTF-8', DBUS_SESSION_BUS_ADDRESS: busAddress } })).stdout;
  const look = (...args) => call('3', args);
  const gdbus = (...args) => call(String(Math.ceil(timeLeft() / 1000)), args);
  const menuPath = '/org/ayatana/NotificationItem/main_tray/Menu';
  const names = (await look('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames')).match(/':[0-9.]+'/g).map((n) => n.slice(1, -1));
  for (const name of names) {
    const layout = await look('--dest', name, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]')
      .catch(() => null);
    if (!layout) continue;
    const escaped = label instanceof RegExp ? label.source : label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const found = layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${escaped}'>`));
    if (!found) continue;
    onClick();
    await gdbus('--dest', name, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event', '--', found[1], 'clicked', '<int32 0>', '0');
    // The menu runs a click from an idle callback after its reply. Two more calls through the
    // program's main loop: the first returns after that callback, the second after the loop
    // went round once more and so flushed what the click sent to the X server. The click is
    // sent once: a failure from here on (a program that quit at the click) is the caller's to see.
    for (let i = 0; i < 2; i += 1) {
      await gdbus('--dest', name, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '0', '[]')
        .catch(() => {});
    }
    return true;
  }
  return undefined;
}

/**
 * The text messages of a WebSocket client on `url` (ws://), written here because Node 18 has no
 * WebSocket of its own. `onText(text)` gets each message; `send(text)` sends one, `close()`
 * ends the connection.
 */
function openTextSocket(url, onText, onClose = () => {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url.replace(/^ws:/, 'http:'), {
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': randomBytes(16).toString('base64') },
    });
    request.on('error', reject);
    request.on('response', (res) => reject(new Error(`${url} answered ${res.statusCode}, not a WebSocket`)));
    request.on('upgrade', (_res, socket, head) => {
      let pending = Buffer.alloc(0);
      let fragments = [];
      // A frame: FIN and opcode, the length (7 bits, or 16 or 64 more), the payload; the server's
      // frames are not masked.
      const take = (chunk) => {
        pending = Buffer.concat([pending, chunk]);
        for (;;) {
          if (pending.length < 2) return;
          let length = pending[1] & 127;
          let at = 2;
          if (length === 126) [length, at] = pending.length < 4 ? [NaN, 0] : [pending.readUInt16BE(2), 4];
          else if (length === 127) [length, at] = pending.length < 10 ? [NaN, 0] : [Number(pending.readBigUInt64BE(2)), 10];
          if (Number.isNaN(length) || pending.length < at + length) return;
          const [fin, opcode] = [pending[0] & 128, pending[0] & 15];
          const payload = pending.subarray(at, at + length);
          pending = pending.subarray(at + length);
          if (opcode === 8) return void socket.end();
          if (opcode > 2) continue;  // ping and pong
          fragments.push(payload);
          if (fin) {
            onText(Buffer.concat(fragments).toString('utf8'));
            fragments = [];
          }
        }
      };
      socket.on('data', take);
      socket.on('error', () => {});
      socket.on('close', onClose);
      // What came with the answer to the upgrade is read once the caller listens.
      setImmediate(() => take(head));
      const send = (text) => {
        const payload = Buffer.from(text, 'utf8');
        const mask = randomBytes(4);
        const n = payload.length;
        // A client's frames are masked; the length takes the fewest bytes it fits in.
        const header = n < 126 ? Buffer.from([0x81, 0x80 | n])
          : n < 65536 ? Buffer.from([0x81, 0x80 | 126, n >>> 8, n & 255])
            : Buffer.from([0x81, 0x80 | 127, 0, 0, 0, 0, n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
        socket.write(Buffer.concat([header, mask, payload.map((b, i) => b ^ mask[i % 4])]));
      };
      resolve({ send, close: () => socket.destroy() });
    });
    request.end();
  });
}

/**
 * The page titled `title` of a program started with MIZZLET_DEVTOOLS=1 and
 * WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port>, through WebKit's web inspector:
 * `evaluate(expression)` gives the expression's value (JSON-like values only), `close()` lets go.
 */
export async function inspectPage(port, title) {
  const list = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const found = list.match(new RegExp(`class="targetname">${escaped}</div>.*?'/(socket/[^']+)'`));
  if (!found) throw new Error(`no page titled ${title} among the inspector's targets`);
  // The page's own messages travel inside the Target domain's, to and from the page target it
  // announces first; a provisional target (a load in another process) counts once committed.
  let target;
  const answers = new Map();
  const socket = await openTextSocket(`ws://127.0.0.1:${port}/${found[1]}`, (text) => {
    const message = JSON.parse(text);
    if (message.method === 'Target.targetCreated' && !message.params.targetInfo.isProvisional) target = message.params.targetInfo.targetId;
    if (message.method === 'Target.didCommitProvisionalTarget') target = message.params.newTargetId;
    if (message.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(message.params.message);
    answers.get(inner.id)?.(inner);
  }, () => {
    for (const answer of answers.values()) answer({ error: 'the inspector closed the connection' });
  });
  await waitFor(`the inspector's target of ${title}`, () => target);
  let next = 0;
  // An answer that never comes fails the test at its time limit, naming the expression.
  const evaluate = (expression) => new Promise((resolve, reject) => {
    const id = ++next;
    const limit = timeLeft();
    const timer = setTimeout(() => answers.get(id)?.({ error: `no answer in ${limit} ms` }), limit);
    answers.set(id, (answer) => {
      clearTimeout(timer);
      answers.delete(id);
      const value = answer.result?.result;
      if (answer.error || answer.result?.wasThrown) reject(new Error(`${expression}: ${JSON.stringify(answer.error ?? value)}`));
      else resolve(value?.value);
    });
    const message = JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } });
    socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
  });
  return { evaluate, close: socket.close };
}
