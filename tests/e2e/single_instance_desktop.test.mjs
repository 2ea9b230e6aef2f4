// One program per session with the real executable under a virtual display: starts at the same
// moment leave one program and every other ends with 0, as does a later one; a start while the
// first is stopped just after its socket appeared waits for it instead of running beside it,
// and ends at once (0) when told to; a start as soon as the first's pet has its size brings the
// control centre forward, and a third brings it forward again; a SIGTERM during start-up leaves
// nothing in the instance folder.
// MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { access, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { PET_WINDOW, freePort, startSharedDisplay, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const STARTS = 4;
const shared = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  // A display that lives as long as the tests, whatever program runs on it.
  ({ child: shared.display, DISPLAY: shared.DISPLAY } = await startSharedDisplay());
});

after(() => {
  shared.display?.stdin.end();
});

/** A start of the program in `home` on the shared display, its output and its end collected. */
function start(home, port, env = {}) {
  const program = { out: '', running: true };
  program.child = spawn(BIN, [], {
    env: { PATH: process.env.PATH, LANG: 'C.UTF-8', NO_AT_BRIDGE: '1', DISPLAY: shared.DISPLAY, MIZZLET_INPUT_SOURCE: 'xinput2',
      MIZZLET_PORT: String(port), ...home.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  for (const stream of [program.child.stdout, program.child.stderr]) stream.setEncoding('utf8').on('data', (c) => (program.out += c));
  program.exited = new Promise((resolve) => program.child.on('exit', (code, signal) => resolve({ code, signal })));
  program.exited.then(() => (program.running = false));
  program.stop = async () => {
    if (program.running) {
      program.child.kill('SIGTERM');
      program.child.kill('SIGCONT');  // one a test stopped and left so must still end
    }
    return program.exited;
  };
  return program;
}

const instanceDir = (home) => path.join(home.env.XDG_RUNTIME_DIR, 'com.osmir.mizzlet');
const exists = (file) => access(file).then(() => true, () => false);
/** Whether a socket listens at `socket` (its flags in /proc/net/unix say it accepts connections). */
const listening = async (socket) => (await readFile('/proc/net/unix', 'utf8')).split('\n')
  .some((line) => line.endsWith(` ${socket}`) && line.split(/\s+/)[3] === '00010000');
const xdotool = async (...args) => (await promisify(execFile)('xdotool', args, { env: { DISPLAY: shared.DISPLAY } })).stdout.trim();

/** The visible windows of the program `pid` whose title matches `title`. */
async function windowsOf(pid, title) {
  return (await xdotool('search', '--all', '--onlyvisible', '--pid', String(pid), '--name', title).catch(() => ''))
    .split('\n').filter(Boolean);
}
const showsWindow = async (pid, title) => (await windowsOf(pid, title)).length > 0;

/** The system call the process's main thread waits in (its number), or undefined. */
async function waitingIn(pid) {
  const text = await readFile(`/proc/${pid}/syscall`, 'utf8').catch(() => '');
  return text.split(' ')[0] || undefined;
}

/** Whether every thread of the process is stopped: until then one not yet told may still answer. */
async function stopped(pid) {
  const tasks = await readdir(`/proc/${pid}/task`);
  const states = await Promise.all(tasks.map(async (t) => (await readFile(`/proc/${pid}/task/${t}/stat`, 'utf8')).replace(/^.*\) /s, '')[0]));
  return states.every((state) => state === 'T');
}

/** Runs `body` with a fresh home, then stops what it started and checks the folder is empty. */
async function inHome(prefix, body) {
  const home = await tempHome(prefix);
  const programs = [];
  try {
    await body(home, programs);
    for (const program of programs) await program.stop();
    assert.deepEqual(await readdir(instanceDir(home)), [], 'the instance folder is empty once all have ended');
  } finally {
    for (const program of programs) await program.stop();
    await home.remove();
  }
}

test('starts at the same moment leave one program, the others end with 0', async () => {
  await inHome('mizzlet-instance-e2e-', async (home, programs) => {
    const port = await freePort();
    for (let i = 0; i < STARTS; i++) programs.push(start(home, port));
    // Each start either ends with 0 (it handed over) or runs on; exactly one runs on.
    await waitFor('all but one start to end', () => programs.filter((p) => !p.running).length === STARTS - 1);
    const ended = await Promise.all(programs.filter((p) => !p.running).map((p) => p.exited));
    assert.deepEqual(ended, Array(STARTS - 1).fill({ code: 0, signal: null }), programs.map((p) => p.out).join('\n---\n'));
    const [survivor] = programs.filter((p) => p.running);
    await waitFor('the pet of the one program', () => showsWindow(survivor.child.pid, '^Mizzlet$'));
    // A later start, once it runs, hands over too.
    const later = start(home, port);
    assert.deepEqual(await later.exited, { code: 0, signal: null }, later.out);
    assert.equal(survivor.running, true, survivor.out);
  });
});

test('a start while the first is stopped waits for it, and ends at once on a signal', async () => {
  const cases = [
    // [what happens while the second waits, how the second ends]
    ['the first goes on', (first) => first.child.kill('SIGCONT'), { code: 0, signal: null }],
    ['the second is told to end', (first, second) => second.child.kill('SIGTERM'), { code: 0, signal: null }],
  ];
  for (const [name, act, ends] of cases) {
    await inHome('mizzlet-instance-e2e-', async (home, programs) => {
      const port = await freePort();
      const first = start(home, port);
      programs.push(first);
      await waitFor(`${name}: the first start listening`, () => listening(path.join(instanceDir(home), 'instance.sock')));
      first.child.kill('SIGSTOP');
      await waitFor(`${name}: the first start stopped`, () => stopped(first.child.pid));
      const second = start(home, port);
      programs.push(second);
      // It asked and waits for the answer (poll, or ppoll): what it does while the first is stopped.
      await waitFor(`${name}: the second start to wait for an answer`, async () => ['7', '271'].includes(await waitingIn(second.child.pid)));
      act(first, second);
      assert.deepEqual(await second.exited, ends, `${name}: ${second.out}`);
      first.child.kill('SIGCONT');
      await waitFor(`${name}: the pet window of the first`, () => showsWindow(first.child.pid, '^Mizzlet$'));
      assert.equal(first.running, true, first.out);
    });
  }
});

test('a start as soon as the pet has its size brings the control centre forward, as does a third', async () => {
  await inHome('mizzlet-instance-e2e-', async (home, programs) => {
    const port = await freePort();
    const first = start(home, port);
    programs.push(first);
    const sizedPet = async () => {
      for (const id of await windowsOf(first.child.pid, '^Mizzlet$')) {
        if ((await xdotool('getwindowgeometry', id)).includes(`Geometry: ${PET_WINDOW.width}x${PET_WINDOW.height}`)) return id;
      }
      return false;
    };
    const pet = await waitFor('the pet window at its size', sizedPet);
    const centreTitle = '^Mizzlet · 控制中心$';
    const second = start(home, port);
    assert.deepEqual(await second.exited, { code: 0, signal: null }, second.out);
    await waitFor('the control centre', () => showsWindow(first.child.pid, centreTitle));
    // With the pet moved, a third start brings the control centre to the pet's new side: opened
    // again, not closed. The pet is what moves: the control centre's page puts it back beside the
    // pet whenever it sizes it, which it may still do after it shows.
    const [centre] = await windowsOf(first.child.pid, centreTitle);
    const left = async (id) => Number((await xdotool('getwindowgeometry', id)).match(/Position: (-?\d+),/)?.[1]);
    const [petLeft, centreLeft] = [await left(pet), await left(centre)];
    const shift = -600;
    await xdotool('windowmove', pet, String(petLeft + shift), 'y');
    await waitFor('the pet moved', async () => (await left(pet)) === petLeft + shift);
    const third = start(home, port);
    assert.deepEqual(await third.exited, { code: 0, signal: null }, third.out);
    await waitFor('the control centre beside the moved pet',
      async () => (await showsWindow(first.child.pid, centreTitle)) && (await left(centre)) === centreLeft + shift);
  });
});

test('a SIGTERM during start-up leaves nothing behind', async () => {
  await inHome('mizzlet-instance-e2e-', async (home) => {
    const program = start(home, await freePort());
    await waitFor('its socket', () => exists(path.join(instanceDir(home), 'instance.sock')));
    program.child.kill('SIGTERM');
    const { code } = await program.exited;
    assert.equal(code, 0, program.out);
  });
});
