// One run of the pet-cost benchmark (see bench/pet_cost.sh), on the display it is given.
// For each skin: the program in an empty home with the skin stored and the page's frame report
// asked for (the stored "mizzlet.perfLog" switch: the page writes its frame counts to the console
// every second, shown with MIZZLET_CONSOLE=1), 25 s to settle, then the CPU ticks of its process
// tree and the frames the page drew over the window, at rest and while typing; for one skin also
// asleep, after the page's own idle limit. Beside it the blank WebKitGTK window likewise, and the
// times from launch to the pet's first drawn frame (a first start, and for the first skin a second
// start in the same home) and from the tray's click to the control centre's content, each beside
// the blank window's page load.
// Prints "<what>: <ours> vs <anchor> = <ratio>x" lines, CPU as % of one core; also the cost of a WebGL
// page that draws next to nothing at the low tier's busy cadence, the least such frames cost here.
import { execFile, spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { clickTrayItem, freePort, startSessionBus, storeSkinChoice, tempHome } from '../../tests/e2e/support.mjs';
import { menuWindow, OPEN_MENU_ITEM } from '../../tests/e2e/control_centre.mjs';

const run = promisify(execFile);
const [BUILD, SECONDS, ...SKINS] = process.argv.slice(2);
const WINDOW_MS = Number(SECONDS) * 1000;
const SETTLE_MS = 25000;
const TICKS = 100;  // USER_HZ
// The skin measured asleep too: a few minutes each, so one only (the cat dozes after 75 s).
const ASLEEP_SKIN = process.env.PET_COST_ASLEEP ?? 'cat';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function tree(pid) {
  const out = [pid];
  for (const child of (await run('pgrep', ['-P', String(pid)]).catch(() => ({ stdout: '' }))).stdout.split('\n')) {
    if (child.trim()) out.push(...await tree(Number(child)));
  }
  return out;
}

/** CPU ticks by process id; a process that is gone has none. @returns {Promise<Map<number, number>>} */
async function ticks(pids) {
  const out = new Map();
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    out.set(pid, Number(fields[11] ?? 0) + Number(fields[12] ?? 0));
  }
  return out;
}

/** Ticks spent between two readings by the processes alive at both (one that ended mid-window is left out). */
function spent(before, after) {
  let sum = 0;
  for (const [pid, t] of after) if (before.has(pid)) sum += t - before.get(pid);
  return sum;
}

/** The page's frame reports so far ("mizzlet-perf {json}" console lines), oldest first. */
const reports = (app) => app.stderr.split('\n').filter((l) => l.includes('mizzlet-perf {'))
  .map((l) => JSON.parse(l.slice(l.indexOf('mizzlet-perf {') + 'mizzlet-perf '.length).replace(/ *$/, '')));

/**
 * CPU of the process tree over the window, % of one core, and the page's frames a second (run
 * and drawn) between its reports at the window's ends; `during` runs meanwhile.
 */
async function over(app, during = async () => {}) {
  const pids = await tree(app.child.pid);
  const before = await ticks(pids);
  const mainBefore = await ticks([app.child.pid]);
  const first = reports(app).at(-1);
  const started = Date.now();
  const stop = { now: false };
  const load = during(stop);
  await sleep(WINDOW_MS);
  stop.now = true;
  await load;
  const seconds = (Date.now() - started) / 1000;
  const cpu = spent(before, await ticks(pids)) / TICKS / seconds * 100;
  const main = spent(mainBefore, await ticks([app.child.pid])) / TICKS / seconds * 100;
  const last = reports(app).at(-1);
  const span = first && last && last.unixMs > first.unixMs ? (last.unixMs - first.unixMs) / 1000 : 0;
  const rate = (key) => (span ? (last[key] - first[key]) / span : NaN);
  return { cpu, main, ran: rate('frames'), drawn: rate('drawn'), pet: rate('petDrawn') };
}

/**
 * Types about six keys a second until stopped, into the window `search` finds (xdotool search
 * arguments): with no window manager keys go where the focus is, as in the end-to-end tests.
 */
const typingInto = (search) => async (stop) => {
  const ids = (await run('xdotool', ['search', '--onlyvisible', ...search]).catch(() => ({ stdout: '' }))).stdout.trim().split('\n');
  for (const id of ids.filter(Boolean)) if (await run('xdotool', ['windowfocus', '--sync', id]).then(() => true, () => false)) break;
  await typing(stop);
};

async function typing(stop) {
  const keys = 'asdfjkl';
  for (let i = 0; !stop.now; i++) {
    await run('xdotool', ['key', keys[i % keys.length]]).catch(() => {});
    await sleep(160);
  }
}

/**
 * Starts `command` in an empty home (or in `reused`, the home of an earlier start, as it was
 * left); its standard error is collected. `stop(keepHome)` ends it and removes the home unless asked.
 */
async function launch(command, prepare, env = {}, reused = null, args = []) {
  const home = reused ?? await tempHome('mizzlet-cost-');
  if (!reused) await prepare(home);
  const app = { home, stderr: '', spawnedAt: Date.now() };
  app.child = spawn(command, args, {
    env: { ...process.env, ...home.env, MIZZLET_PORT: String(await freePort()), MIZZLET_INPUT_SOURCE: 'xinput2', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  app.child.stderr.setEncoding('utf8').on('data', (chunk) => (app.stderr += chunk));
  app.stop = async (keepHome = false) => {
    app.child.kill('SIGTERM');
    await new Promise((resolve) => (app.child.exitCode !== null ? resolve() : app.child.once('exit', resolve)));
    if (!keepHome) await home.remove();
  };
  return app;
}

/** Waits (bounded) for `probe` to answer; undefined when it never does. */
async function until(probe, limitMs) {
  for (const end = Date.now() + limitMs; Date.now() < end; await sleep(50)) {
    const v = await probe();
    if (v !== undefined) return v;
  }
  return undefined;
}

/** Stores the page's frame report switch beside the skin (see storeSkinChoice). */
async function storePetChoices(home, skin) {
  await storeSkinChoice(home, skin);
  const dir = path.join(home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/webview/data/localstorage');
  const value = Buffer.from('1000', 'utf16le').toString('hex');
  await run('sqlite3', [path.join(dir, 'mizzlet_localhost_0.localstorage'), `INSERT INTO ItemTable VALUES ('mizzlet.perfLog', X'${value}');`]);
}

/** The control centre opened from the tray: ms from the click to the window sized to its content. */
async function centreOpening(app, busAddress) {
  const xdotool = async (...args) => (await run('xdotool', args)).stdout.trim();
  let clicked = NaN;
  const onClick = () => { clicked = Date.now(); };
  if (await until(() => clickTrayItem(busAddress, OPEN_MENU_ITEM, { onClick }), 60000) !== true) return NaN;
  const shown = await until(async () => {
    const w = await menuWindow(xdotool);
    return w && w.height !== 560 ? Date.now() : undefined;
  }, 60000);
  return shown ? shown - clicked : NaN;
}

const fixed = (v) => (Number.isFinite(v) ? v.toFixed(1) : 'n/a');
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) ? (a / Math.max(b, 0.1)).toFixed(1) : 'n/a');
const frames = (m) => `${fixed(m.ran)} frames/s run, ${fixed(m.drawn)} drawn (${fixed(m.pet)} of the pet)`;

// The anchor: a blank WebKitGTK window, its page load and its cost at rest and while typing.
const blank = await launch(path.join(BUILD, 'blank_webview'), async () => {}, { MIZZLET_TRACE_FIRST_COMMAND: '1' });
const loaded = await until(async () => {
  const m = blank.stderr.match(/^load-finished (\d+)/m);
  return m ? Number(m[1]) - blank.spawnedAt : undefined;
}, 30000);
await sleep(SETTLE_MS);
const anchor = { rest: await over(blank), typed: await over(blank, typingInto(['--pid', String(blank.child.pid)])) };
await blank.stop();

// The second anchor: the same program showing a WebGL canvas the pet window's size, cleared and
// drawn ten times a second (bench/support/webgl_floor.html) in a window made like the pet's, with
// the program's own settings for Mesa and the allocator: what WebKit alone takes per drawn frame.
const floorPage = path.join(path.dirname(fileURLToPath(import.meta.url)), 'webgl_floor.html');
const floorApp = await launch(path.join(BUILD, 'blank_webview'), async () => {}, { LP_NUM_THREADS: '0', Malloc: '1' }, null, [floorPage]);
await sleep(SETTLE_MS / 2);
const floor = await over(floorApp);
await floorApp.stop();
const FLOOR_FPS = 10;
console.log(`pet cost, anchor: a WebGL canvas the pet window's size drawn ${FLOOR_FPS} times a second (CPU of the process tree ` +
  `over ${SECONDS} s, % of one core): ${fixed(floor.cpu)}%, the main process alone ${fixed(floor.main)}%; ` +
  `${fixed(floor.cpu / FLOOR_FPS)}% per drawn frame a second`);
/** What the floor page would cost drawing as many frames a second as the pet drew (its main process alone). */
const atFloor = (m) => `${fixed(floor.cpu / FLOOR_FPS * m.drawn)}% (main ${fixed(floor.main / FLOOR_FPS * m.drawn)}%)`;

const bus = await startSessionBus();
try {
  for (const [index, skin] of SKINS.entries()) {
    const env = { MIZZLET_CONSOLE: '1', NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address };
    const app = await launch(path.join(BUILD, 'mizzlet'), (home) => storePetChoices(home, skin), env);
    let again = null;
    try {
      const firstPet = await until(() => (reports(app)[0] ? reports(app)[0].unixMs - app.spawnedAt : undefined), 60000);
      await sleep(SETTLE_MS);
      const rest = await over(app);
      const typed = await over(app, typingInto(['--name', '^Mizzlet$']));
      console.log(`pet cost, ${skin} launch to the first drawn pet frame (vs the blank window's spawn to its page load): ` +
        `${fixed(firstPet)} ms vs ${fixed(loaded)} ms = ${ratio(firstPet, loaded)}x`);
      console.log(`pet cost, ${skin} awake at rest (CPU of the process tree over ${SECONDS} s, % of one core; anchor: a blank ` +
        `WebKitGTK window): ${fixed(rest.cpu)}% vs ${fixed(anchor.rest.cpu)}% = ${ratio(rest.cpu, anchor.rest.cpu)}x; ${frames(rest)}; ` +
        `the main process alone ${fixed(rest.main)}% vs ${fixed(anchor.rest.main)}%; the WebGL floor at as many drawn frames: ${atFloor(rest)}`);
      console.log(`pet cost, ${skin} while typing six keys a second (same measure; anchor: the blank window while the same ` +
        `keys are typed): ${fixed(typed.cpu)}% vs ${fixed(anchor.typed.cpu)}% = ${ratio(typed.cpu, anchor.typed.cpu)}x; ${frames(typed)}; ` +
        `the WebGL floor at as many drawn frames: ${atFloor(typed)}`);
      if (skin === ASLEEP_SKIN) {
        // A page without the frame report (an older build) is given the idle limit and a little more.
        const asleep = reports(app).length ? await until(() => ((reports(app).at(-1)?.sleep ?? 0) > 0.9 ? true : undefined), 400000)
          : await sleep(90000).then(() => true);
        const dozing = asleep ? await over(app) : { cpu: NaN, main: NaN, ran: NaN, drawn: NaN, pet: NaN };
        console.log(`pet cost, ${skin} asleep after its idle limit (same measure; anchor: the blank window at rest): ` +
          `${fixed(dozing.cpu)}% vs ${fixed(anchor.rest.cpu)}% = ${ratio(dozing.cpu, anchor.rest.cpu)}x; ${frames(dozing)}`);
      }
      if (index === 0) {
        const centre = await centreOpening(app, bus.address);
        console.log(`pet cost, control centre from the tray's click to its content (vs the blank window's spawn to its ` +
          `page load): ${fixed(centre)} ms vs ${fixed(loaded)} ms = ${ratio(centre, loaded)}x`);
        // The same home again: the meshes in the web view's storage, the compiled shaders in
        // Mesa's cache (under XDG_CACHE_HOME) are kept from the first start.
        await app.stop(true);
        again = await launch(path.join(BUILD, 'mizzlet'), async () => {}, env, app.home);
        const secondPet = await until(() => (reports(again)[0] ? reports(again)[0].unixMs - again.spawnedAt : undefined), 60000);
        console.log(`pet cost, ${skin} second start in the same home to the first drawn pet frame (vs the blank window's ` +
          `spawn to its page load): ${fixed(secondPet)} ms vs ${fixed(loaded)} ms = ${ratio(secondPet, loaded)}x`);
      }
    } finally {
      await again?.stop();
      await app.stop();
    }
  }
} finally {
  bus.child.kill('SIGTERM');
}
