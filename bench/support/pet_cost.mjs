// One run of the pet-cost benchmark (see bench/pet_cost.sh), on the display it is given.
// For each skin: the program in an empty home with the skin stored, 25 s to settle, then the CPU
// ticks of its process tree over the window, at rest and while typing; the blank window likewise.
// Prints "<what>: <ours> vs <anchor> = <ratio>x" lines, CPU as % of one core.
import { execFile, spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { freePort, storeSkinChoice, tempHome } from '../../tests/e2e/support.mjs';

const run = promisify(execFile);
const [BUILD, SECONDS, ...SKINS] = process.argv.slice(2);
const WINDOW_MS = Number(SECONDS) * 1000;
const SETTLE_MS = 25000;
const TICKS = 100;  // USER_HZ
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function tree(pid) {
  const out = [pid];
  for (const child of (await run('pgrep', ['-P', String(pid)]).catch(() => ({ stdout: '' }))).stdout.split('\n')) {
    if (child.trim()) out.push(...await tree(Number(child)));
  }
  return out;
}

async function ticks(pids) {
  let sum = 0;
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    sum += Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
  }
  return sum;
}

/** CPU of the process tree over the window, % of one core; `during` runs meanwhile. */
async function cpuOver(pid, during = async () => {}) {
  const pids = await tree(pid);
  const before = await ticks(pids);
  const started = Date.now();
  const stop = { now: false };
  const load = during(stop);
  await sleep(WINDOW_MS);
  stop.now = true;
  await load;
  return ((await ticks(pids)) - before) / TICKS / ((Date.now() - started) / 1000) * 100;
}

async function typing(stop) {
  const keys = 'asdfjkl';
  for (let i = 0; !stop.now; i++) {
    await run('xdotool', ['key', keys[i % keys.length]]).catch(() => {});
    await sleep(160);
  }
}

async function measure(command, prepare) {
  const home = await tempHome('mizzlet-cost-');
  try {
    await prepare(home);
    const child = spawn(command, [], {
      env: { ...process.env, ...home.env, MIZZLET_PORT: String(await freePort()), MIZZLET_INPUT_SOURCE: 'xinput2' },
      stdio: 'ignore',
    });
    await sleep(SETTLE_MS);
    const rest = await cpuOver(child.pid);
    const typed = await cpuOver(child.pid, typing);
    child.kill('SIGTERM');
    await new Promise((resolve) => child.once('exit', resolve));
    return { rest, typed };
  } finally {
    await home.remove();
  }
}

const fixed = (v) => v.toFixed(1);
const anchor = await measure(path.join(BUILD, 'blank_webview'), async () => {});
for (const skin of SKINS) {
  const ours = await measure(path.join(BUILD, 'mizzlet'), (home) => storeSkinChoice(home, skin));
  console.log(`pet cost, ${skin} awake at rest (CPU of the process tree over ${SECONDS} s, % of one core; anchor: a blank ` +
    `WebKitGTK window): ${fixed(ours.rest)}% vs ${fixed(anchor.rest)}% = ${fixed(ours.rest / Math.max(anchor.rest, 0.1))}x`);
  console.log(`pet cost, ${skin} while typing six keys a second (same measure; anchor: the blank window while the same ` +
    `keys are typed): ${fixed(ours.typed)}% vs ${fixed(anchor.typed)}% = ${fixed(ours.typed / Math.max(anchor.typed, 0.1))}x`);
}
