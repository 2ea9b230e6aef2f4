// What the end-to-end and page tests share: bounded waits, free ports, temporary homes, JSON in
// the program's member order, the program spawned under a virtual display, the MCP SDK client
// on "mizzlet --mcp", and headless Debian Chromium.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Polls until `probe` gives something other than undefined/false; a generous limit only guards
// against a hang.
export async function waitFor(what, probe, limitMs = 60000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value !== undefined && value !== false) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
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

// The program in desktop mode under its own virtual display (`screen`: the Xvfb arguments),
// with nothing of the caller's environment but PATH and LANG: `env` is all it gets besides.
// Output is collected as it comes; the display and its cookie come first on standard output,
// for xdotool (`display()` has them once they are out).
export function startDesktop(bin, env, { screen = '-screen 0 1920x1080x24' } = {}) {
  const desktop = { stdout: '', stderr: '', running: true };
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', screen, 'sh', '-c', 'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY"; exec "$0"', bin],
    { env: { PATH: process.env.PATH, LANG: 'C.UTF-8', ...env }, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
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
  // Ends the whole group started above (xvfb-run, Xvfb and the program) and waits for it.
  desktop.stop = async () => {
    if (desktop.running) process.kill(-child.pid, 'SIGTERM');
    await desktop.exited;
  };
  return desktop;
}

// The official MCP SDK client connected to "<bin> --mcp". The server gets only the SDK's
// default safe variables plus `env`, so the caller's MIZZLET_PORT or USERPROFILE cannot lead it
// to a real desktop instance. Its standard error is collected (`stderr()`) unless `stderr` says
// otherwise; `Transport` may be a subclass of the stdio transport.
export async function connectMcp(bin, env, { Transport = StdioClientTransport, stderr = 'pipe', name = 'mizzlet-e2e' } = {}) {
  const transport = new Transport({ command: bin, args: ['--mcp'], env, stderr });
  let text = '';
  transport.stderr?.on('data', (chunk) => (text += chunk));
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, stderr: () => text };
}

// Debian's Chromium, headless, with WebGL from SwiftShader and no traffic of its own.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'],
  });
}
