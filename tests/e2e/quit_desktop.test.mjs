// Every way out of the real program under a virtual display ends its web processes with it: a
// SIGTERM, the quit shortcut, and a SIGTERM whose main loop never ends (a preload holds the
// main thread where the loop is asked to end: MIZZLET_STUCK_MAIN_LOOP), so the watchdog ends
// the process. Each web process is stopped before the way out, as one too busy drawing to hear
// that its program closed would be: it must not outlive the program.
// MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import { promisify } from 'node:util';

import { freePort, startSharedDisplay, tempHome, waitFor, within } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const STUCK_MAIN_LOOP = process.env.MIZZLET_STUCK_MAIN_LOOP;
const shared = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(STUCK_MAIN_LOOP, 'MIZZLET_STUCK_MAIN_LOOP must name the preload that holds the main loop');
  ({ child: shared.display, DISPLAY: shared.DISPLAY } = await startSharedDisplay());
});

after(() => {
  shared.display?.stdin.end();
});

const xdotool = async (...args) => (await promisify(execFile)('xdotool', args, { env: { DISPLAY: shared.DISPLAY } })).stdout.trim();

/** The name and parent of process `pid` and whether it still runs (a zombie has ended); undefined once gone. */
async function processOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => undefined);
  if (stat === undefined) return undefined;
  const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), ppid: Number(ppid), runs: !['Z', 'X'].includes(state) };
}

// The kernel keeps 15 bytes of a process's name.
const WEB_PROCESS = 'WebKitWebProces';

/** The web processes the program `pid` started. */
async function webProcessesOf(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const child = await processOf(entry);
    if (child?.ppid === pid && child.name === WEB_PROCESS) found.push(Number(entry));
  }
  return found;
}

// What the quit watchdog waits before it ends the process (src/app/quit.cpp).
const WATCHDOG_DELAY_MS = 700;
// What the preload writes when process `pid` ends through _exit: only the quit watchdog calls it
// (the program's own way out, after the loop, is exit()), and the preload holds the loop's end.
const endedByWatchdog = (pid) => `stuck_main_loop: ${pid} ends through _exit`;

const ways = [
  // [the way out, what the test does, what the program gets besides, whether only the watchdog ends it]
  ['SIGTERM', (program) => program.kill('SIGTERM'), {}, false],
  ['the quit shortcut', () => xdotool('key', 'ctrl+shift+q'), {}, false],
  ['SIGTERM with a main loop that never ends: the watchdog', (program) => program.kill('SIGTERM'),
    { LD_PRELOAD: STUCK_MAIN_LOOP }, true],
];

for (const [way, act, env, byWatchdog] of ways) {
  test(`${way} ends the program's web processes`, async () => {
    const home = await tempHome('mizzlet-quit-e2e-');
    const port = await freePort();
    let out = '';
    const program = spawn(BIN, [], {
      env: { PATH: process.env.PATH, LANG: 'C.UTF-8', NO_AT_BRIDGE: '1', DISPLAY: shared.DISPLAY, MIZZLET_INPUT_SOURCE: 'xinput2',
        MIZZLET_PORT: String(port), ...home.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    for (const stream of [program.stdout, program.stderr]) stream.setEncoding('utf8').on('data', (c) => (out += c));
    let exitedAt;
    const exited = new Promise((resolve) => program.on('exit', (code, signal) => {
      exitedAt = performance.now();
      resolve({ code, signal });
    }));
    let running = true;
    exited.then(() => (running = false));
    let webProcesses = [];
    try {
      await waitFor(`${way}: the pet window`, async () => !running
        || (await xdotool('search', '--all', '--onlyvisible', '--pid', String(program.pid), '--name', '^Mizzlet$').catch(() => '')) !== '');
      assert.equal(running, true, `the program ended early:\n${out}`);
      webProcesses = await waitFor(`${way}: the pet's web process`, async () => {
        const found = await webProcessesOf(program.pid);
        return found.length > 0 && found;
      });
      for (const pid of webProcesses) process.kill(pid, 'SIGSTOP');
      const actedAt = performance.now();
      await act(program);
      assert.deepEqual(await within(`${way}: the program's end`, exited), { code: 0, signal: null }, out);
      if (byWatchdog) {
        // The program itself ended through _exit, which only the watchdog calls: whether its
        // main thread was held at the loop's end by then or, on a busy machine, still on its way
        // there. Not a figure to meet: the watchdog does not end it before its delay.
        assert.ok(out.includes(endedByWatchdog(program.pid)), `the watchdog did not end the program:\n${out}`);
        assert.ok(exitedAt - actedAt >= WATCHDOG_DELAY_MS,
          `ended ${Math.round(exitedAt - actedAt)} ms after the SIGTERM, before the watchdog's ${WATCHDOG_DELAY_MS} ms:\n${out}`);
      }
      await waitFor(`${way}: its web processes ${webProcesses.join(', ')} to end with it`,
        async () => (await Promise.all(webProcesses.map(processOf))).every((p) => !p?.runs));
    } finally {
      if (running) program.kill('SIGKILL');
      for (const pid of webProcesses) {
        const left = await processOf(pid);
        if (left?.runs && left.name === WEB_PROCESS) process.kill(pid, 'SIGKILL');
      }
      await home.remove();
    }
  });
}
