// The pet's reactions with the real program under a virtual display: keys typed with xdotool
// reach the pet page (the OBS copy of the page, opened in headless Chromium from the running
// bridge, counts them in its debug object and shows the same pet), and a `pet_say` made by an
// agent through "mizzlet --mcp" raises the speech bubble in the real window (screenshot kept).
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNGs go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  PET_SCREEN as SCREEN, PET_WINDOW as WINDOW, freePort, launchChromium, pngOf, readScreen, repoRoot, startDesktop,
  tempHome, timeLeft, waitFor,
} from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const HEAD_ROOM = 116;
const desktop = {};

function run(file, args, env) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, timeout: timeLeft() }, (error, stdout, stderr) => {
      if (error) return reject(new Error(`${file} ${args.join(' ')}: ${error.message} ${stderr}`));
      resolve(stdout);
    });
  });
}
const xdotool = (...args) => run('xdotool', args, desktop.xenv);

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  desktop.home = await tempHome('mizzlet-reactions-e2e-');
  desktop.fbdir = await mkdtemp(path.join(tmpdir(), 'mizzlet-reactions-fb-'));
  desktop.port = await freePort();
  desktop.app = startDesktop(BIN, { ...desktop.home.env, MIZZLET_CONSOLE: '1', MIZZLET_PORT: String(desktop.port) },
    { screen: `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${desktop.fbdir}` });
  const keyFile = path.join(desktop.home.path, '.config/mizzlet/bridge/obs.key');
  const ready = await waitFor('the bridge and the pet window', async () => {
    if (!desktop.app.running) return 'ended';
    if (!desktop.app.display()) return undefined;
    desktop.xenv = desktop.app.display();
    desktop.obsKey = (await readFile(keyFile, 'utf8')).trim();
    const ids = (await xdotool('search', '--onlyvisible', '--name', '^Mizzlet$')).trim().split('\n').filter(Boolean);
    desktop.windowId = ids[0];
    return desktop.windowId ? 'ready' : undefined;
  });
  assert.equal(ready, 'ready', `the program ended early:\n${desktop.app.stdout}${desktop.app.stderr}`);
  desktop.browser = await launchChromium();
  desktop.obs = await desktop.browser.newPage({ viewport: { width: WINDOW.width, height: WINDOW.height } });
  desktop.obsErrors = [];
  desktop.obs.on('pageerror', (e) => desktop.obsErrors.push(String(e)));
  // The page opens its event stream late in its start-up, after the pet is built: the snapshot
  // the bridge sends first, once the stream is subscribed, is counted here.
  await desktop.obs.addInitScript(() => {
    const Native = window.EventSource;
    window.__obsSnapshots = 0;
    window.EventSource = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => {
          if (JSON.parse(e.data)?.type === 'snapshot') window.__obsSnapshots++;
        });
      }
    };
  });
  await desktop.obs.goto(`http://127.0.0.1:${desktop.port}/obs#key=${desktop.obsKey}`, { waitUntil: 'load' });
});

after(async () => {
  await desktop.browser?.close();
  await desktop.app?.stop();
  await desktop.home?.remove();
  if (desktop.fbdir) await rm(desktop.fbdir, { recursive: true, force: true });
});

const obsState = () => desktop.obs.evaluate(() => ({
  ...window.__MIZZLET_AI_DEBUG.state(), ...window.__MIZZLET_AI_DEBUG.reactions(),
  bubbleText: document.querySelector('#pet-bubble .pb-text')?.textContent ?? null,
  snapshots: window.__obsSnapshots,
}));
const shotDir = () => process.env.MIZZLET_SHOT_DIR ?? desktop.home.path;

test('keys typed anywhere reach the pet page, which shows the same pet as the pet window', async () => {
  // The bridge subscribes a stream before it sends the snapshot: a key typed once the page has
  // the snapshot reaches it.
  const first = await waitFor('the OBS page\'s stream with the bridge\'s snapshot', async () => {
    const s = await obsState();
    return s.skin === 'capybara' && s.snapshots > 0 ? s : undefined;
  });
  // Keys go where the focus is: the pet window. One key, counted once.
  await xdotool('windowfocus', '--sync', desktop.windowId);
  await xdotool('key', 'q');
  await waitFor('a key counted by the pet page', async () => (await obsState()).presses === first.presses + 1);
  const earlier = (await obsState()).presses;
  await xdotool('key', '--delay', '150', 'a', 's', 'd', 'Return');
  const later = await waitFor('four more presses', async () => {
    const s = await obsState();
    return s.presses >= earlier + 4 ? s : undefined;
  });
  assert.equal(later.presses, earlier + 4);
  assert.equal(later.skin, 'capybara');
  assert.equal(later.shield, false);
  const shot = path.join(shotDir(), 'obs-pet.png');
  await writeFile(shot, await desktop.obs.screenshot());
  assert.deepEqual(desktop.obsErrors, []);
});

test('an agent\'s pet_say through "mizzlet --mcp" raises the bubble over the pet in the real window', async () => {
  // Near-white pixels of the bubble in the head room above the stage, where the window is
  // otherwise transparent (black root window without a compositor).
  const bright = (screen) => {
    let n = 0;
    for (let y = WINDOW.y; y < WINDOW.y + HEAD_ROOM + 60; y++) {
      for (let x = WINDOW.x; x < WINDOW.x + WINDOW.width; x++) {
        const [r, g, b] = screen.pixel(x, y);
        if (r > 225 && g > 220 && b > 210) n++;
      }
    }
    return n;
  };
  // The day's greeting (or an earlier bubble) may still show: the head room is quiet first.
  const quiet = await waitFor('no bubble over the pet', async () => {
    const n = bright(await readScreen(desktop.fbdir));
    return n < 1500 ? n : undefined;
  });
  const text = '测试通过，辛苦啦 <b>ok</b>';
  const out = await run(process.execPath, [path.join(repoRoot, 'tests/e2e/mcp_pet_say.mjs'), BIN,
    JSON.stringify({ text, sender: 'Claude Code', tone: 'success', duration_ms: 15000 })],
  { PATH: process.env.PATH, HOME: desktop.home.path, MIZZLET_PORT: String(desktop.port) });
  assert.notEqual(JSON.parse(out).isError, true, out);
  const screen = await waitFor('the bubble in the pet window', async () => {
    const s = await readScreen(desktop.fbdir);
    return bright(s) > quiet + 1500 ? s : undefined;
  });
  const shot = path.join(shotDir(), 'pet-bubble.png');
  await writeFile(shot, pngOf(screen, WINDOW));
  if (process.env.MIZZLET_SHOT_DIR) console.log(`# screenshot: ${shot}`);
  // The OBS copy heard the same request over the stream; the markup in it stays text.
  const obs = await waitFor('the bubble on the OBS page', async () => {
    const s = await obsState();
    return s.bubbleVisible ? s : undefined;
  });
  assert.equal(obs.bubbleText, text);
  const lines = `${desktop.app.stdout}\n${desktop.app.stderr}`.split('\n').filter((l) => / CONSOLE (JS )?ERROR /.test(l));
  assert.deepEqual(lines, []);
});
