// The control centre of the real program under Xvfb, driven as a user would: the tray's
// "打开控制中心面板" (clicked over com.canonical.dbusmenu on a session bus of the test's own, as a
// panel would) opens the window beside the pet; a click on the doll there switches the pet
// (screenshots before and after are kept); one click elsewhere closes it. Without a window
// manager a click does not move the keyboard focus, so after clicking elsewhere the test gives
// the focus to the pet window itself, as a window manager would. A second start of the program
// hands over to this one and opens the control centre; killed web processes are replaced and the
// pages loaded again; SIGTERM ends it as the tray's quit does, also one that arrives before the
// program has set anything up.
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNGs go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  PET_SCREEN, PET_WINDOW, clickTrayItem, consoleFault, consoleLines, freePort, keepShot, readScreen, startDesktop, tempHome,
  waitFor, within,
} from './support.mjs';
import { petDrawn } from './pet_window.mjs';
import {
  MENU_WIDTH, OPEN_MENU_ITEM, bridgeSkin, menuWindow, openControlCentre, skinButtonOffsets, startWithTray,
} from './control_centre.mjs';

const BIN = process.env.MIZZLET_BIN;
// The part of the screen a person would look at: the pet window and the control centre beside it.
const VIEW = Object.freeze({ x: 1180, y: 380, width: PET_SCREEN.width - 1180, height: PET_SCREEN.height - 380 });

let doll, bus, desktop, xdotool;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  // Where the doll button's centre lies in the control centre while the pet is the capybara.
  ({ doll } = await skinButtonOffsets(['doll']));
  assert.equal(doll.more, null, 'the doll is among the skins shown before "更多"');
  desktop = await startWithTray(BIN, 'mizzlet-menu');
  ({ bus, xdotool } = desktop);
});

after(() => desktop?.stop());

const shot = (name, screen) => keepShot(name, screen, VIEW, desktop.home.path);

test('the tray opens the control centre beside the pet; the doll chosen there switches the pet; a click elsewhere closes it', async () => {
  // The pet page is up once it has drawn something in the pet window.
  assert.equal(await petDrawn(desktop.app, desktop.fbdir), 'shown', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);

  const at = await openControlCentre(desktop);
  // Left of the pet window, overlapping it by 8 px; its bottom 16 px below the pet window's,
  // kept on the screen (where the opening waited for it).
  assert.equal(at.width, MENU_WIDTH);
  assert.equal(at.x, PET_WINDOW.x - MENU_WIDTH + 8);
  assert.equal(at.y + at.height, Math.min(PET_WINDOW.y + PET_WINDOW.height + 16, PET_SCREEN.height));
  assert.ok(at.height >= 380 && at.height <= 760, `${at.height}`);
  const earlier = await readScreen(desktop.fbdir);
  await shot('menu-before.png', earlier);
  const beforeSkin = await bridgeSkin(desktop);
  assert.notEqual(beforeSkin, 'doll');

  await xdotool('mousemove', String(at.x + doll.button.x), String(at.y + doll.button.y), 'click', '1');
  // The choice reaches the pet page, which switches and tells the bridge; the window hides.
  assert.equal(await waitFor('the pet switched to the doll', async () => ((await bridgeSkin(desktop)) === 'doll' ? 'doll' : undefined)), 'doll');
  await waitFor('the control centre hidden', async () => ((await menuWindow(xdotool)) ? undefined : true));
  const later = await waitFor('the doll drawn', async () => {
    const s = await readScreen(desktop.fbdir);
    let changed = 0;
    for (let y = PET_WINDOW.y; y < PET_WINDOW.y + PET_WINDOW.height; y += 2) {
      for (let x = PET_WINDOW.x; x < PET_WINDOW.x + PET_WINDOW.width; x += 2) {
        if (earlier.pixel(x, y).some((c, i) => Math.abs(c - s.pixel(x, y)[i]) > 40)) changed++;
      }
    }
    return changed > 500 ? s : undefined;
  });
  await shot('menu-after.png', later);

  // Opened again, then one click elsewhere. The window ignores a loss of focus within 450 ms of
  // opening or of taking a new height (its grace): the click comes once the window has kept its
  // place and size for longer than that.
  assert.equal(await clickTrayItem(bus.address, OPEN_MENU_ITEM), true);
  let since = null;
  let last = '';
  await waitFor('the control centre shown again and at rest past its grace', async () => {
    const now = JSON.stringify(await menuWindow(xdotool));
    if (now !== last) [last, since] = [now, Date.now()];
    return now !== undefined && Date.now() - since > 600;
  });
  const pet = (await xdotool('search', '--onlyvisible', '--name', '^Mizzlet$')).split('\n')[0];
  await xdotool('mousemove', '200', '200', 'click', '1');
  await xdotool('windowfocus', pet);
  const closed = await waitFor('the control centre closed by a click elsewhere', async () => ((await menuWindow(xdotool)) ? undefined : true));
  assert.equal(closed, true);
  const errors = consoleLines(desktop.app).filter(consoleFault);
  assert.deepEqual(errors, [], consoleLines(desktop.app).join('\n'));
});

test('a second start hands over to the running program: it exits 0 and the control centre opens beside the pet', async () => {
  assert.equal(await menuWindow(xdotool), undefined);
  const second = spawn(BIN, [], {
    env: { ...desktop.app.display(), LANG: 'C.UTF-8', ...desktop.home.env, MIZZLET_PORT: String(desktop.port) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  second.stderr.setEncoding('utf8').on('data', (c) => (stderr += c));
  const code = await within('the second start to end', new Promise((resolve) => second.on('exit', resolve)));
  assert.equal(code, 0, stderr);
  const menu = await waitFor('the control centre opened for the second start', () => menuWindow(xdotool));
  assert.equal(menu.x, PET_WINDOW.x - MENU_WIDTH + 8);
  assert.ok(desktop.app.running);
});

/** The program under its display script and its children (the web processes). */
async function programAndWebProcesses() {
  const run = promisify(execFile);
  const children = async (pid) => (await run('pgrep', ['-P', String(pid)]).catch(() => ({ stdout: '' }))).stdout.split('\n').filter(Boolean).map(Number);
  const named = async (pid) => (await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '')).trim();
  let program;
  for (const pid of await children(desktop.app.child.pid)) if ((await named(pid)) === 'mizzlet') program = pid;
  const web = [];
  if (program) for (const pid of await children(program)) if ((await named(pid)).startsWith('WebKitWebProces')) web.push(pid);
  return { program, web, named };
}

test('a web process that dies is replaced: the line says so, the page loads again and the pet shows', async () => {
  const { program, web } = await programAndWebProcesses();
  assert.ok(program && web.length > 0, 'the program and its web processes');
  for (const pid of web) process.kill(pid, 'SIGKILL');
  await waitFor('the reload told', async () => (/the web process of window `main` crashed: its page is loaded again/.test(desktop.app.stderr) ? true : undefined));
  const later = await waitFor('new web processes', async () => {
    const now = (await programAndWebProcesses()).web.filter((pid) => !web.includes(pid));
    return now.length > 0 ? now : undefined;
  });
  assert.ok(later.length > 0);
  assert.equal(await petDrawn(desktop.app, desktop.fbdir), 'shown');
  assert.ok(desktop.app.running);
});

test('SIGTERM quits as the tray does: the program exits 0 and its web processes end with it', async () => {
  const { program, web, named } = await programAndWebProcesses();
  assert.ok(program, 'the program under its display script');
  assert.ok(web.length > 0, 'its web processes');
  process.kill(program, 'SIGTERM');
  const { code } = await within('the program to end at SIGTERM', desktop.app.exited);
  assert.equal(code, 0, desktop.app.stderr);
  await waitFor('the web processes gone', async () => {
    const left = await Promise.all(web.map(async (pid) => Boolean(await named(pid))));
    return left.some(Boolean) ? undefined : true;
  });
});

test('a SIGTERM waiting from the first instruction on quits the program as the tray does: exit 0', async () => {
  const home = await tempHome('mizzlet-early-term-');
  try {
    // perl blocks SIGTERM, sends it to itself and becomes the program: the signal is pending
    // before the program runs a line of its own, the earliest any SIGTERM can come.
    const early = path.join(home.path, 'early-term');
    const perl = 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)) or die; kill "TERM", $$; exec { $ARGV[0] } @ARGV or die';
    await writeFile(early, `#!/bin/sh\nexec perl -MPOSIX -e '${perl}' '${BIN}'\n`, { mode: 0o755 });
    const app = startDesktop(early, { ...home.env, MIZZLET_PORT: String(await freePort()) });
    try {
      await waitFor('the program to end', async () => !app.running);
      const { code, signal } = await app.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderr);
    } finally {
      await app.stop();
    }
  } finally {
    await home.remove();
  }
});
