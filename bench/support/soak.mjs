// One run of the memory soak (see bench/soak.sh), on the display it is given.
// The real program in an empty home beside a blank WebKitGTK window (bench/blank_webview.c with an
// empty transparent page, 364 x 454 as the pet's window) started in the same run. Meanwhile keys
// are typed into an xterm at 8 a second (home-row words, a Return after each line); every 5 min
// the pet goes through every skin over the bridge (switch_skin) and back to the capybara; every
// 30 s an agent's bubble comes (pet_say); every 10 min the control centre and the usage widget
// are opened from the tray and closed again. Every 30 s: PSS and anonymous memory of each process
// of both trees (/proc/PID/smaps_rollup), and the page's own report (the stored "mizzlet.perfLog"
// switch, shown with MIZZLET_CONSOLE=1): the renderer's geometries, textures and programs and the
// page's element count; and the JS heap after the latest collection, from the engine's own GC log
// (JSC_logGC, which WebKit's JavaScript engine reads from the environment; the largest heap of the
// tree's web processes is the pet page's).
// Prints each sample, then per process the growth after the warm-up beside the blank window's over
// the same time, and the trees at rest (before typing starts) beside the blank window's.
// With SOAK_TRIM=1 (and gdb), at the end the pet page's web process is asked for malloc_trim(0)
// and its anonymous memory read again: what that gives back was freed memory the C allocator kept
// (the web processes allocate through it, see src/shell/gtk/display.cpp), not memory in use.
// Usage: node soak.mjs BUILD MINUTES   (SOAK_WARMUP_MINUTES: the warm-up, default 10 of 60, a
// sixth of a shorter run; SOAK_CSV: a file for every sample; SOAK_LOG: a file for the program's
// standard error; SOAK_TRIM: the allocator's share, as above; SOAK_SKIN: one skin, no rounds)
import { execFile, spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { clickTrayItem, freePort, startSessionBus, storeSkinChoice, tempHome } from '../../tests/e2e/support.mjs';
import { OPEN_MENU_ITEM, menuWindow } from '../../tests/e2e/control_centre.mjs';

const run = promisify(execFile);
const [BUILD, MINUTES] = process.argv.slice(2);
const TOTAL_MS = Number(MINUTES) * 60000;
const WARMUP_MS = Number(process.env.SOAK_WARMUP_MINUTES ?? Math.min(10, Number(MINUTES) / 6)) * 60000;
const SAMPLE_MS = 30000;
const SKIN_ROUND_MS = 5 * 60000;
const SETTLE_MS = 60000;
const BUBBLE_MS = 30000;
const WINDOWS_MS = 10 * 60000;
const REST_MS = 45000;
const KEY_MS = 125;
// SOAK_SKIN keeps the pet in one skin for the whole run, with no rounds: the growth of that skin.
const SKINS = process.env.SOAK_SKIN ? [process.env.SOAK_SKIN] : ['capybara', 'cat', 'doll', 'didi', 'usagi', 'hellokitty', 'rilakkuma'];
const WIDGET_ITEM = /今日战况小组件[^']*/;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = async (...args) => (await run('xdotool', args)).stdout.trim();

/** The process and its descendants. @param {number} pid @returns {Promise<number[]>} */
async function tree(pid) {
  const out = [pid];
  for (const child of (await run('pgrep', ['-P', String(pid)]).catch(() => ({ stdout: '' }))).stdout.split('\n')) {
    if (child.trim()) out.push(...await tree(Number(child)));
  }
  return out;
}

/** PSS and anonymous memory of a process in kB; null once it is gone. @param {number} pid */
async function memoryOf(pid) {
  const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
  if (!text) return null;
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
  return { pss: field('Pss'), anon: field('Anonymous') };
}

/** A short name for a process: its command's base name. @param {number} pid */
async function nameOf(pid) {
  const cmd = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
  return path.basename(cmd.split('\0')[0] || '?');
}

/**
 * Names the processes of a tree as they are first seen, so a sample's figures follow the same
 * process: "main", "network", "web 1" (the first web process: the pet's page) and so on; a web
 * process that is gone keeps its name and is not given to another.
 */
function namer(rootPid) {
  /** @type {Map<number, string>} */
  const names = new Map([[rootPid, 'main']]);
  let webs = 0;
  const name = async (pid) => {
    if (!names.has(pid)) {
      const cmd = await nameOf(pid);
      names.set(pid, /Network/.test(cmd) ? 'network' : /WebProcess/.test(cmd) ? `web ${++webs}` : cmd);
    }
    return /** @type {string} */ (names.get(pid));
  };
  /** The process given `wanted`, or undefined. @param {string} wanted */
  name.pidOf = (wanted) => [...names].find(([, n]) => n === wanted)?.[0];
  return name;
}

/**
 * The process's anonymous memory before and after it is made to run malloc_trim(0) (gdb attached
 * for a moment), kB; null without gdb or permission, or when the call does not come back: gdb
 * stops the process wherever it is, and stopped inside the allocator the trim waits for a lock
 * that is never let go, so gdb is given a minute. @param {number} pid
 */
async function trimmed(pid) {
  const before = await memoryOf(pid);
  const ok = await run('gdb', ['-p', String(pid), '-batch', '-iex', 'set auto-solib-add off', '-ex', 'sharedlibrary libc[.]so', '-ex', 'call (int) malloc_trim(0)'],
    { timeout: 60000, killSignal: 'SIGKILL' }).then(() => true, () => false);
  const after = await memoryOf(pid);
  return ok && before && after ? { before: before.anon, after: after.anon } : null;
}

/** The memory of every process of a tree by name, and the sum. */
async function sampleTree(rootPid, name) {
  /** @type {Record<string, {pss: number, anon: number}>} */
  const byName = {};
  for (const pid of await tree(rootPid)) {
    const m = await memoryOf(pid);
    if (m) byName[await name(pid)] = m;
  }
  const all = Object.values(byName).reduce((a, m) => ({ pss: a.pss + m.pss, anon: a.anon + m.anon }), { pss: 0, anon: 0 });
  return { byName, all };
}

/** The page's reports so far ("mizzlet-perf {json}" console lines), oldest first. */
const reports = (text) => text.split('\n').filter((l) => l.includes('mizzlet-perf {'))
  .map((l) => { try { return JSON.parse(l.slice(l.indexOf('mizzlet-perf {') + 'mizzlet-perf '.length).replace(/ *$/, '')); } catch { return null; } })
  .filter(Boolean);

/** Stores the skin and the page's report switch (every 30 s). */
async function prepareHome(home) {
  await storeSkinChoice(home, SKINS[0]);
  const dir = path.join(home.env.XDG_DATA_HOME, 'com.osmir.mizzlet/webview/data/localstorage');
  const value = Buffer.from(String(SAMPLE_MS), 'utf16le').toString('hex');
  await run('sqlite3', [path.join(dir, 'mizzlet_localhost_0.localstorage'), `INSERT INTO ItemTable VALUES ('mizzlet.perfLog', X'${value}');`]);
}

/** The bridge's tool call, as an agent's MCP server makes it. */
async function tool(home, port, name, args) {
  const { token } = JSON.parse(await readFile(path.join(home.path, '.config/mizzlet/bridge/mcp.json'), 'utf8'));
  const res = await fetch(`http://127.0.0.1:${port}/api/mcp`, {
    method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ tool: name, args }),
  });
  return res.ok;
}

/** The first visible window whose name matches, or ''. @param {string} name */
const windowNamed = async (name) => (await xdotool('search', '--onlyvisible', '--name', name).catch(() => '')).split('\n')[0] ?? '';

/** Waits (bounded) for `probe` to answer; undefined when it never does. */
async function until(probe, limitMs) {
  for (const end = Date.now() + limitMs; Date.now() < end; await sleep(200)) {
    const v = await probe().catch(() => undefined);
    if (v !== undefined && v !== false && v !== '') return v;
  }
  return undefined;
}

/** Keys into the xterm at 8 a second until stopped: home-row words, a Return after each line.
 * While `stop.paused` another window has the focus on purpose: no key, and the xterm does not
 * take the focus back. */
async function typing(stop, xterm) {
  const lines = ['asdf jkl sad lads flask', 'ask dad as all fall', 'salsa glass jade kale'];
  for (let i = 0; !stop.now; i++) {
    while (stop.paused && !stop.now) await sleep(KEY_MS);
    await xdotool('windowfocus', xterm).catch(() => {});
    for (const ch of `${lines[i % lines.length]}\n`) {
      if (stop.now || stop.paused) break;
      const started = Date.now();
      await xdotool('key', ch === ' ' ? 'space' : ch === '\n' ? 'Return' : ch).catch(() => {});
      await sleep(Math.max(0, KEY_MS - (Date.now() - started)));
    }
  }
}

/** The control centre and the usage widget opened from the tray and closed again; what happened, in words. */
async function openAndCloseWindows(bus, xterm) {
  const said = [];
  await clickTrayItem(bus, OPEN_MENU_ITEM);
  said.push((await until(async () => (await menuWindow(xdotool))?.height > 0, 15000)) ? 'centre opened' : 'centre did not open');
  await sleep(3000);
  // Escape in the centre closes it, as the user would.
  const centre = await menuWindow(xdotool);
  if (centre) {
    await xdotool('windowfocus', centre.id).catch(() => {});
    await sleep(300);
    await xdotool('key', 'Escape').catch(() => {});
  }
  said.push((await until(async () => !(await menuWindow(xdotool)), 15000)) ? 'closed' : 'did not close');
  await clickTrayItem(bus, WIDGET_ITEM);
  const widget = await until(() => windowNamed('今日战况桌面小组件'), 30000);
  said.push(widget ? 'widget opened' : 'widget did not open');
  await sleep(3000);
  if (widget) {
    // Its own close button, the last of the header's (the card is inset 6 px, padded 14 px).
    // It shows on hover, which a busy machine can be slow to draw: tried again until it closes.
    const width = Number((await xdotool('getwindowgeometry', '--shell', widget)).match(/WIDTH=(\d+)/)?.[1] ?? 0);
    let closed = false;
    for (let attempt = 0; attempt < 5 && !closed; attempt++) {
      await xdotool('mousemove', '--window', widget, String(width - 31), '29').catch(() => {});
      await sleep(300 + attempt * 700);
      await xdotool('click', '1').catch(() => {});
      closed = Boolean(await until(async () => !(await windowNamed('今日战况桌面小组件')), 3000));
    }
    said.push(closed ? 'closed' : 'did not close');
  }
  await xdotool('windowfocus', xterm).catch(() => {});
  return said.join(', ');
}

/** Each JS heap's size after its latest collection, kB, from the GC log ("[GC<id>: ... => N kb, p="). */
function heapsAfterGc(text, heaps) {
  for (const m of text.matchAll(/\[GC<(0x[0-9a-f]+)>:[^\]]*?=> (\d+)kb, p=/g)) heaps.set(m[1], Number(m[2]));
  return heaps;
}

const mb = (kb) => (kb / 1024).toFixed(1);
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');

// ---- the run ---------------------------------------------------------------------------------
const scratch = await mkdtemp(path.join(tmpdir(), 'mizzlet-soak-'));
const emptyPage = path.join(scratch, 'empty.html');
await writeFile(emptyPage, '<!doctype html><meta charset="utf-8"><style>html,body{background:transparent}</style>');
const bus = await startSessionBus();
const home = await tempHome('mizzlet-soak-');
await prepareHome(home);
const port = await freePort();
const app = { stderr: '' };
const child = spawn(path.join(BUILD, 'mizzlet'), [], {
  env: { ...process.env, ...home.env, MIZZLET_PORT: String(port), MIZZLET_INPUT_SOURCE: 'xinput2', MIZZLET_CONSOLE: '1',
    NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address, JSC_logGC: 'Basic' },
  stdio: ['ignore', 'ignore', 'pipe'],
});
const log = process.env.SOAK_LOG ? createWriteStream(process.env.SOAK_LOG) : null;
const heaps = new Map();
child.stderr.setEncoding('utf8').on('data', (chunk) => {
  log?.write(chunk);
  heapsAfterGc(chunk, heaps);
  app.stderr += chunk;
  // Only the newest reports are read: the rest is let go, so the bench itself does not grow.
  if (app.stderr.length > 1 << 20) app.stderr = app.stderr.slice(-(1 << 19));
});
const blank = spawn(path.join(BUILD, 'blank_webview'), [emptyPage], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
const xterm = spawn('xterm', ['-geometry', '100x30+0+0', '-e', 'cat > /dev/null'], { env: process.env, stdio: 'ignore' });
const mine = namer(child.pid), theirs = namer(blank.pid);
const samples = [];
const stop = { now: false, paused: false };
let load = Promise.resolve();
try {
  if (!await until(async () => reports(app.stderr).length > 0, 120000)) throw new Error(`no pet frame:\n${app.stderr.slice(-4000)}`);
  const xtermId = await until(async () => (await xdotool('search', '--onlyvisible', '--pid', String(xterm.pid)).catch(() => '')).split('\n')[0], 30000);
  if (!xtermId) throw new Error('no xterm window');
  // At rest: the pet settled and the control centre prepared, before any key.
  await sleep(REST_MS);
  const rest = { ours: await sampleTree(child.pid, mine), blank: await sampleTree(blank.pid, theirs) };

  const started = Date.now();
  load = typing(stop, xtermId);
  // A sample taken just after a round of skins still holds what the round freed but the page
  // has not yet given back: growth is read between settled samples only.
  let settledAt = started;
  // The windows' first round comes half-way to its period, so a short run sees one too.
  let nextSkins = started + SKIN_ROUND_MS, nextBubble = started + BUBBLE_MS, nextWindows = started + WINDOWS_MS / 2;
  let bubbles = 0;
  console.log('soak: t(min)  ours PSS / anon MB  blank PSS / anon MB  | per process PSS/anon MB | renderer geo/tex/prog, elements, JS heap MB');
  for (let next = started; Date.now() - started < TOTAL_MS;) {
    const now = Date.now();
    if (now >= nextBubble) {
      nextBubble += BUBBLE_MS;
      await tool(home, port, 'pet_say', { text: `第 ${++bubbles} 轮构建完成`, tone: 'success', sender: 'soak' }).catch(() => false);
    }
    if (now >= nextSkins && SKINS.length > 1) {
      nextSkins += SKIN_ROUND_MS;
      for (const skin of [...SKINS.slice(1), SKINS[0]]) {
        await tool(home, port, 'switch_skin', { skin }).catch(() => false);
        await sleep(4000);
      }
      settledAt = Date.now() + SETTLE_MS;
    }
    if (now >= nextWindows) {
      nextWindows += WINDOWS_MS;
      // The keys pause meanwhile: the xterm taking the focus back would have the centre's
      // Escape go to it, and the centre stay open.
      stop.paused = true;
      const said = await openAndCloseWindows(bus.address, xtermId).catch((e) => e.message);
      stop.paused = false;
      console.log(`soak: windows: ${said}`);
    }
    if (Date.now() >= next) {
      next += SAMPLE_MS;
      const ours = await sampleTree(child.pid, mine), other = await sampleTree(blank.pid, theirs);
      const page = reports(app.stderr).at(-1) ?? {};
      const jsHeap = Math.max(0, ...heaps.values());
      const sample = { min: (Date.now() - started) / 60000, ours, blank: other, page, jsHeap, settled: Date.now() >= settledAt };
      samples.push(sample);
      const procs = Object.entries(ours.byName).map(([n, m]) => `${n} ${mb(m.pss)}/${mb(m.anon)}`).join(', ');
      const gl = page.gl ? `${page.gl.geometries}/${page.gl.textures}/${page.gl.programs}` : 'n/a';
      console.log(`soak: ${sample.min.toFixed(1).padStart(5)}  ${mb(ours.all.pss)} / ${mb(ours.all.anon)}  ${mb(other.all.pss)} / ` +
        `${mb(other.all.anon)}  | ${procs} | ${gl}, ${page.elements ?? 'n/a'}, JS heap ${mb(jsHeap)} (${page.skin ?? '?'})`);
    }
    await sleep(500);
  }
  stop.now = true;
  await load;

  const settled = samples.filter((s) => s.settled);
  const from = settled.find((s) => s.min * 60000 >= WARMUP_MS) ?? settled[0] ?? samples[0];
  const last = settled.at(-1) ?? samples.at(-1);
  const span = (last.min - from.min).toFixed(0);
  const growth = (a, b, pick) => (pick(b) ?? 0) - (pick(a) ?? 0);
  const names = [...new Set(samples.flatMap((s) => Object.keys(s.ours.byName)))];
  for (const n of names) {
    const pick = (what) => (s) => s.ours.byName[n]?.[what];
    if (from.ours.byName[n] === undefined || last.ours.byName[n] === undefined) continue;
    console.log(`soak: ${n} growth over the last ${span} min after ${(from.min).toFixed(0)} min of warm-up (PSS, anonymous; ` +
      `anchor: the blank window's whole tree over the same time): ${mb(growth(from, last, pick('pss')))} MB, ` +
      `${mb(growth(from, last, pick('anon')))} MB vs ${mb(last.blank.all.pss - from.blank.all.pss)} MB, ${mb(last.blank.all.anon - from.blank.all.anon)} MB`);
  }
  console.log(`soak: the pet page's JS heap after collection: ${mb(from.jsHeap)} MB after the warm-up, ${mb(last.jsHeap)} MB at the end`);
  console.log(`soak: whole tree growth over the last ${span} min (PSS; anchor: the blank window's tree): ` +
    `${mb(last.ours.all.pss - from.ours.all.pss)} MB vs ${mb(last.blank.all.pss - from.blank.all.pss)} MB`);
  console.log(`soak: whole tree at rest before typing (PSS; anchor: the blank window's tree): ${mb(rest.ours.all.pss)} MB vs ` +
    `${mb(rest.blank.all.pss)} MB = ${ratio(rest.ours.all.pss, rest.blank.all.pss)}x; ` +
    Object.entries(rest.ours.byName).map(([n, m]) => `${n} ${mb(m.pss)} (anon ${mb(m.anon)})`).join(', '));
  console.log(`soak: whole tree at the end (PSS; anchor: the blank window's tree): ${mb(last.ours.all.pss)} MB vs ` +
    `${mb(last.blank.all.pss)} MB = ${ratio(last.ours.all.pss, last.blank.all.pss)}x`);
  const petPid = mine.pidOf('web 1');
  if (process.env.SOAK_TRIM && petPid) {
    const t = await trimmed(petPid);
    console.log(t ? `soak: web 1 anonymous ${mb(t.before)} MB, after malloc_trim ${mb(t.after)} MB: ${mb(t.before - t.after)} MB ` +
      `were freed memory the allocator kept (vs ${mb(from.ours.byName['web 1']?.anon ?? NaN)} MB after the warm-up)` :
      'soak: malloc_trim: not had (no gdb, no permission, or no answer within a minute)');
  }
  if (process.env.SOAK_CSV) {
    const rows = ['min,process,pss_kb,anon_kb,geometries,textures,programs,elements,js_heap_kb'];
    for (const s of samples) {
      for (const [n, m] of Object.entries(s.ours.byName)) rows.push([s.min.toFixed(2), n, m.pss, m.anon, s.page.gl?.geometries ?? '', s.page.gl?.textures ?? '', s.page.gl?.programs ?? '', s.page.elements ?? '', s.jsHeap].join(','));
      rows.push([s.min.toFixed(2), 'blank', s.blank.all.pss, s.blank.all.anon, '', '', '', ''].join(','));
    }
    await writeFile(process.env.SOAK_CSV, `${rows.join('\n')}\n`);
  }
} finally {
  stop.now = true;
  await load.catch(() => {});
  for (const c of [child, blank, xterm]) c.kill('SIGTERM');
  await Promise.all([child, blank, xterm].map((c) => new Promise((r) => (c.exitCode !== null || c.signalCode ? r() : c.once('exit', r)))));
  bus.child.kill('SIGTERM');
  await home.remove();
  await rm(scratch, { recursive: true, force: true });
}
