// What the program's card and tool windows show depends only on what they show now, as a user
// sees it under a virtual display without a compositing manager. Each window is opened from the
// tray (clicked over D-Bus as a panel would) and its own pixels, colour and alpha, are read back
// from the X server (window_pixels_probe) once its first paint has settled: a fresh paint. Then
// its content changes and changes back (the pointer rests where the page answers the hover, and
// leaves again), and it is hidden and shown again (unmapped and mapped, as a desktop does on a
// workspace switch; the control centre is closed with Escape and opened again from the tray):
// each time its pixels equal the fresh paint. The cursor studio is left out: its previews move
// all the time. The fixture home holds the usage widget's place and a token log for its figures
// and the daily card's.
// MIZZLET_BIN names the executable, WINDOW_PIXELS_PROBE the probe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { clickTrayItem, startScreenDesktop, startSessionBus, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const PROBE = process.env.WINDOW_PIXELS_PROBE;
const run = promisify(execFile);

// Each window: the tray item that opens it, its title, where the pointer rests on it (from its
// top left) to change what it shows, if anywhere, and the share of its pixels, in %, that may
// differ from the fresh paint for a text that follows the clock (the quota widget's "updated"
// time, "重置 hh:mm:ss"). A paint laid over the last one changes far more: a ghost of the hover's
// toolbar alone is about 2% of the usage widget.
const WINDOWS = [
  { name: 'usage widget', item: '今日战况小组件（实时算成果）', title: '今日战况桌面小组件', hover: [200, 160], clock: 0 },
  { name: 'quota widget', item: 'AI 额度小组件（规划防浪费）', title: 'AI 额度', hover: [236, 41], clock: 0.1 },
  { name: 'control centre', item: '打开控制中心面板', title: 'Mizzlet · 控制中心', hover: [138, 200], clock: 0, fromTray: true },
  { name: 'daily card', item: '生成今日 Kelo 战报（一键晒图）', title: '今日 Kelo Coding 战报', hover: null, clock: 0 },
  { name: 'updater', item: /检查更新|升级到 v[^']*/, title: 'Mizzlet 软件更新', hover: null, clock: 0 },
];

let desktop;
let bus;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  assert.ok(PROBE, 'WINDOW_PIXELS_PROBE must name the window pixels probe');
  bus = await startSessionBus();
  desktop = await startScreenDesktop(BIN, 'mizzlet-paint', {
    env: { NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: bus.address },
    prepare: async ({ path: home, env }) => {
      const prefs = path.join(env.XDG_CONFIG_HOME, 'mizzlet/kelo-widget.json');
      await mkdir(path.dirname(prefs), { recursive: true });
      // Translucent, where a paint laid over the last one shows most.
      await writeFile(prefs, JSON.stringify({
        auto_open: false, always_on_top: true, compact: false, theme: 'dark', opacity: 80, x: 100, y: 100,
      }));
      const log = path.join(home, '.claude/projects/-home-dev-app/session.jsonl');
      await mkdir(path.dirname(log), { recursive: true });
      await writeFile(log, `${JSON.stringify({
        type: 'assistant', timestamp: new Date(Date.now() - 60_000).toISOString(), requestId: 'req-paint-1',
        message: { id: 'req-paint-1', role: 'assistant', model: 'claude-sonnet-4-20250514', content: [{ type: 'text', text: 'ok' }],
          usage: { input_tokens: 300_000, cache_creation_input_tokens: 0, cache_read_input_tokens: 1_600_000, output_tokens: 100_000 } },
      })}\n`);
    },
  });
});

after(async () => {
  await desktop?.stop();
  bus?.child.kill('SIGTERM');
});

const xdotool = async (...args) => (await run('xdotool', args, { env: desktop.app.display() })).stdout.trim();

/** The window's own pixels (RGBA rows), or undefined while it cannot be read. */
async function pixels(id) {
  const { stdout } = await run(PROBE, [id], { env: desktop.app.display(), encoding: 'buffer', maxBuffer: 1 << 26 });
  const end = stdout.indexOf('ENDHDR\n') + 'ENDHDR\n'.length;
  const header = stdout.subarray(0, end).toString('latin1');
  return { width: Number(/WIDTH (\d+)/.exec(header)[1]), height: Number(/HEIGHT (\d+)/.exec(header)[1]), data: stdout.subarray(end) };
}

// A channel may differ by this much between two paints of the same content: a scaled image (the
// daily card's poster) is resampled a level apart when a part of it is painted again. A paint
// laid over the last one is far off: a translucent card drawn twice gains 20 levels of alpha.
const ROUNDING = 4;
// A layer rasterised again may put a few pixels on the anti-aliased rim of a round shape (the
// centre's colour dots, a pill's border) a step apart: up to this share, in %, of a window
// painted again (about 30 pixels of the control centre; 12 seen). A paint laid over the last one
// changes a hundred times more.
const RIMS = 0.02;
// The first few pixels that differed in the last comparison that found any, for a failure's message.
let lastDifferences = [];

/**
 * The share of pixels of `a` that differ from `b` in a channel by more than a rounding, in %;
 * with `edge`, windows of heights a few pixels apart are compared above their bottom `edge`
 * pixels.
 */
function differing(a, b, edge = null) {
  if (a.width !== b.width || (a.height !== b.height && edge === null)) return 100;
  const rows = edge === null ? a.height : Math.min(a.height, b.height) - edge;
  let n = 0;
  const first = [];
  for (let i = 0; i < a.width * rows * 4; i += 4) {
    for (let c = 0; c < 4; c++) {
      if (Math.abs(a.data[i + c] - b.data[i + c]) > ROUNDING) {
        if (n < 8) first.push({ x: (i / 4) % a.width, y: Math.floor(i / 4 / a.width), now: [...a.data.subarray(i, i + 4)], fresh: [...b.data.subarray(i, i + 4)] });
        n++;
        break;
      }
    }
  }
  if (n > 0) lastDifferences = first;
  return (100 * n) / (a.width * rows);
}

/** Whether the page has drawn: a window not yet painted is one colour (clear, or its background). */
function painted(p) {
  const first = p.data.readUInt32BE(0);
  for (let i = 4; i < p.data.length; i += 4) if (p.data.readUInt32BE(i) !== first) return true;
  return false;
}

// Reads in a row that must agree before a paint counts as settled: on a loaded machine a page
// can hold an early state (before its data came) through a few reads.
const SETTLED_READS = 15;

/**
 * The window's pixels once the page has drawn and SETTLED_READS reads in a row agree, each with
 * the one before, but for `allowed` % of them (a ticking clock). Each read is compared once, so
 * a read costs the same however many came before it.
 */
async function settled(id, what, allowed = 0) {
  let previous = null;
  let agreeing = 0;
  return waitFor(what, async () => {
    const now = await pixels(id);
    if (!painted(now)) return undefined;
    agreeing = previous && differing(now, previous) <= allowed ? agreeing + 1 : 1;
    previous = now;
    return agreeing >= SETTLED_READS ? now : undefined;
  });
}

/**
 * Waits, as long as the test may still run, for the window's pixels to equal `fresh` but for
 * `allowed` % of them; the share that differs, 0 when within the allowance, 100 while the window
 * cannot be read (see `differing` for `edge`).
 */
async function differenceFrom(id, fresh, allowed, edge = null) {
  let last = 100;
  const same = await waitFor('the fresh paint', async () => {
    last = 100;
    last = differing(await pixels(id), fresh, edge);
    return last <= allowed;
  }).catch(() => false);
  return same ? 0 : last;
}

/** The control centre closed with Escape, pressed once in it. */
async function closeControlCentre(id) {
  await xdotool('windowfocus', '--sync', id);
  await xdotool('key', 'Escape');
  await waitFor('the control centre closed', async () => (
    (await xdotool('search', '--onlyvisible', '--name', 'Mizzlet · 控制中心').catch(() => '')).includes(id) ? undefined : true));
}

for (const w of WINDOWS) {
  test(`the ${w.name} shows the same pixels after a change and after being hidden and shown as when fresh`, async () => {
    const open = async () => assert.equal(await waitFor(`the tray item ${w.item}`, () => clickTrayItem(bus.address, w.item)), true);
    await open();
    const id = await waitFor(`the ${w.name} window`, async () => (await xdotool('search', '--onlyvisible', '--name', w.title)).split('\n')[0] || undefined);
    await xdotool('mousemove', '1900', '10');
    // The control centre opens at 560 px and then takes its content's height.
    if (w.fromTray) await waitFor('the control centre sized to its content', async () => (await pixels(id)).height !== 560);
    const fresh = await settled(id, `the ${w.name} painted`, w.clock);

    let changedBack = 0;
    if (w.hover) {
      const where = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', id)).split('\n').map((l) => l.split('=')));
      await xdotool('mousemove', String(Number(where.X) + w.hover[0]), String(Number(where.Y) + w.hover[1]));
      await waitFor(`the ${w.name} answering the pointer`, async () => differing(await pixels(id), fresh) > w.clock);
      await xdotool('mousemove', '1900', '10');
      changedBack = await differenceFrom(id, fresh, w.clock + RIMS);
    }

    if (w.fromTray) {
      await closeControlCentre(id);
      await open();
    } else {
      await xdotool('windowunmap', '--sync', id);
      await xdotool('windowmap', '--sync', id);
    }
    // The control centre takes its content's height at each open, now and then a few pixels more
    // for a moment's overflow (see the control centre's own test); its panel reaches down to
    // 20 px above the window's edge.
    const shownAgain = await differenceFrom(id, fresh, w.clock + RIMS, w.fromTray ? 48 : null);
    assert.deepEqual({ changedBack, shownAgain }, { changedBack: 0, shownAgain: 0 },
      `% of the ${w.name}'s pixels unlike its fresh paint, first ones: ${JSON.stringify(lastDifferences)}`);
  });
}
