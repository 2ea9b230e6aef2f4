// Every way out of the real program under a virtual display ends its web processes with it: a
// SIGTERM and the quit shortcut, each through the program's own way out (its main loop ends,
// then exit()), and a SIGTERM whose main loop never ends, through the quit watchdog's _exit. A
// preload (MIZZLET_QUIT_WITNESS) tells which way the program took and holds the other one: the
// watchdog's _exit in the first two, so that a busy machine slowing the main thread down cannot
// have the watchdog end them, and the main loop's end in the last. Each web process is stopped
// before the way out, as one too busy drawing to hear that its program closed would be: it must
// not outlive the program.
// MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { freePort, startSharedDisplay, tempHome, waitFor, within } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const QUIT_WITNESS = process.env.MIZZLET_QUIT_WITNESS;
const shared = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(QUIT_WITNESS, 'MIZZLET_QUIT_WITNESS must name the preload that tells the way out');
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

/** What the preload wrote in `log` of process `pid`, but its word that it holds `held`. */
const witnessed = (log, pid, held) => log.split('\n').filter((line) => line.startsWith(`quit_witness: ${pid} `))
  .map((line) => line.slice(`quit_witness: ${pid} `.length)).filter((line) => line !== held);

// The program's own way out: its main loop ends, then exit(). The watchdog's _exit, held, says so
// only where it came first.
const OWN_WAY = { holds: 'watchdog', held: "holds the watchdog's _exit", wayOut: ['the main loop ended', 'ends through exit'] };
// The watchdog's: the main loop's end, held, is said only where the main thread got there
// before the watchdog ended the process.
const WATCHDOG = { holds: 'main-loop', held: "holds the main loop's end", wayOut: ['ends through _exit'] };

const ways = [
  // [the way out, what the test does, how the program ends]
  ['SIGTERM', (program) => program.kill('SIGTERM'), OWN_WAY],
  ['the quit shortcut', () => xdotool('key', 'ctrl+shift+q'), OWN_WAY],
  ['SIGTERM with a main loop that never ends: the watchdog', (program) => program.kill('SIGTERM'), WATCHDOG],
];

for (const [way, act, ending] of ways) {
  const { holds, held, wayOut } = ending;
  test(`${way} ends the program's web processes`, async () => {
    const home = await tempHome('mizzlet-quit-e2e-');
    const port = await freePort();
    const witnessLog = path.join(home.path, 'quit-witness.log');
    let out = '';
    const program = spawn(BIN, [], {
      env: { PATH: process.env.PATH, LANG: 'C.UTF-8', NO_AT_BRIDGE: '1', DISPLAY: shared.DISPLAY, MIZZLET_INPUT_SOURCE: 'xinput2',
        MIZZLET_PORT: String(port), ...home.env, LD_PRELOAD: QUIT_WITNESS,
        QUIT_WITNESS_HOLDS: holds, QUIT_WITNESS_LOG: witnessLog },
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
      const witness = () => readFile(witnessLog, 'utf8').catch(() => '');
      // What the preload wrote, then what the program did.
      const told = async () => `${await witness()}\n${out}`;
      // Held, the other way out cannot end it: a program that never takes the way meant runs
      // on until the test gives up.
      const end = await within(`${way}: the program's end`, exited).catch(async (e) => assert.fail(`${e.message}:\n${await told()}`));
      assert.deepEqual(end, { code: 0, signal: null }, await told());
      assert.deepEqual(witnessed(await witness(), program.pid, held), wayOut, await told());
      if (ending === WATCHDOG) {
        // Not a figure to meet: the watchdog does not end it before its delay.
        assert.ok(exitedAt - actedAt >= WATCHDOG_DELAY_MS,
          `ended ${Math.round(exitedAt - actedAt)} ms after the SIGTERM, before the watchdog's ${WATCHDOG_DELAY_MS} ms:\n${await told()}`);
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
