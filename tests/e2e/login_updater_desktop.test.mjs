// Start at login and the updater window in the real program under Xvfb, driven from the tray
// over dbusmenu as a panel would: the start-at-login item writes an autostart entry that
// desktop-file-validate accepts and that starts this very program with "--autostart", a second
// click removes it; the update item opens the fixed 430 x 320 updater window, and a second click
// brings the same one window back. MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { access, readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { clickTrayItem, freePort, startDesktop, startSessionBus, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
// The update item: "检查更新", and once the update check has run (8 s after the start) the same
// with what it found: "检查更新（检查失败，点击重试）" and the like.
const UPDATE_ITEM = /检查更新(（[^'）]*）)?/;
const run = promisify(execFile);
const desktop = {};

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.bus = await startSessionBus();
  desktop.home = await tempHome('mizzlet-login-e2e-');
  desktop.app = startDesktop(BIN, {
    ...desktop.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(await freePort()), NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: desktop.bus.address,
  });
});

after(async () => {
  await desktop.app?.stop();
  desktop.bus?.child.kill('SIGTERM');
  await desktop.home?.remove();
});

async function startAtLogin(entry) {
  assert.equal(await clickTrayItem(desktop.bus.address, '开机自启动'), true, `${desktop.app.stdout}${desktop.app.stderr}`);
  await waitFor('the autostart entry', () => exists(entry));
  const text = await readFile(entry, 'utf8');
  assert.match(text, /^\[Desktop Entry\]\n/);
  assert.ok(text.includes(`\nExec="${BIN}" --autostart\n`), text);
  await run('desktop-file-validate', [entry]);
  assert.equal(await clickTrayItem(desktop.bus.address, '开机自启动'), true);
  await waitFor('the autostart entry removed', async () => !(await exists(entry)));
}

const xdotool = async (...args) => (await run('xdotool', args, { env: desktop.app.display() })).stdout.trim();
const exists = (file) => access(file).then(() => true, () => false);

/** The visible windows named `title`, with their sizes. */
async function windowsNamed(title) {
  const ids = (await xdotool('search', '--onlyvisible', '--name', title).catch(() => '')).split('\n').filter(Boolean);
  const out = [];
  for (const id of ids) {
    if ((await xdotool('getwindowname', id)) !== title) continue;
    const geometry = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', id)).split('\n').map((l) => l.split('=')));
    out.push({ id, width: Number(geometry.WIDTH), height: Number(geometry.HEIGHT) });
  }
  return out;
}

// A program that runs from a temporary folder (a checkout below /tmp) may not be switched on:
// then the entry's part is left to the native tests of that rule.
const inTempFolder = [BIN ?? '.', realpathSync(BIN ?? '.')].some((program) =>
  ['/tmp', '/var/tmp', '/dev/shm', process.env.TMPDIR].some((dir) => dir && path.resolve(program).startsWith(`${path.resolve(dir)}/`)));

test('the tray switches start at login and opens the updater window', async (t) => {
  const entry = path.join(desktop.home.path, '.config/autostart/com.osmir.mizzlet.desktop');
  await waitFor('the tray menu on the bus', () => clickTrayItem(desktop.bus.address, UPDATE_ITEM));
  if (inTempFolder) t.diagnostic('the program runs from a temporary folder: start at login is not switched on here');
  else await startAtLogin(entry);

  const [updater] = await waitFor('the updater window', async () => {
    const found = await windowsNamed('Mizzlet 软件更新');
    return found.length ? found : undefined;
  });
  assert.deepEqual([updater.width, updater.height], [430, 320]);
  // The click has been handled, and its windows reached the X server, when this returns.
  assert.equal(await clickTrayItem(desktop.bus.address, UPDATE_ITEM), true);
  assert.equal((await windowsNamed('Mizzlet 软件更新')).length, 1, 'one updater window');
  assert.ok(desktop.app.running, desktop.app.stderr);
  const errors = `${desktop.app.stdout}\n${desktop.app.stderr}`.split('\n').filter((line) => /\bCONSOLE (JS )?ERROR\b/.test(line));
  assert.deepEqual(errors, []);
});
