// The menu's controls as the two pages that show it end up with them: the pet page's preview
// menu and the control centre. Their own scripts are swapped for a probe, so what is seen is the
// markup alone: there before the page's script runs, the same on both pages, every id once, and
// every id the page's scripts look up by name present.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { pageSuite, repoRoot } from './harness.mjs';

const suite = pageSuite();

// Each page, its own script (swapped for the probe), the scripts whose id look-ups it must
// satisfy, and its own menu element's class and starting visibility.
const PAGES = [
  { file: 'index.html', script: 'pet-page/main.js', readers: ['pet-page/main.js', 'pet-page/menu/menu-commands.js', 'pet-page/menu/menu-panel.js'], className: 'menu', hidden: true },
  { file: 'pet-menu.html', script: 'centre/main.js', readers: ['centre/main.js'], className: 'menu cc', hidden: false },
];

// What the probe records when it runs in the page script's place.
const PROBE = `window.__menuAtStart = {
  controls: document.querySelectorAll('#menu [data-act]').length,
  scale: document.getElementById('scale-value')?.textContent ?? null,
};`;

/** Ids a script looks up by a literal name. */
async function idsLookedUp(script) {
  const source = await readFile(path.join(repoRoot, 'web', script), 'utf8');
  return [...source.matchAll(/(?:byId|getElementById)\('([\w-]+)'\)/g)].map((m) => m[1]);
}

/** The page with its own script replaced by the probe: what the probe saw and the menu as built. */
async function openWithProbe({ file, script }) {
  const page = await suite.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  try {
    await page.route(`**/${script}`, (route) => route.fulfill({ contentType: 'text/javascript', body: PROBE }));
    await page.goto(`${suite.server.base}/${file}`);
    await page.waitForFunction(() => window.__menuAtStart);
    const seen = await page.evaluate(() => {
      const menu = document.getElementById('menu');
      const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
      return { atStart: window.__menuAtStart, className: menu.className, hidden: menu.hidden, markup: menu.innerHTML, ids };
    });
    return { ...seen, problems };
  } finally {
    await page.close();
  }
}

test('both pages build the same menu before their own script looks into it', async () => {
  const built = [];
  for (const p of PAGES) {
    const seen = await openWithProbe(p);
    assert.deepEqual(seen.problems, [], p.file);
    // The page's script finds the controls already there, with their starting texts.
    assert.ok(seen.atStart.controls > 40, `${p.file}: ${seen.atStart.controls} controls when its script starts`);
    assert.equal(seen.atStart.scale, '100%', p.file);
    // The page's own element keeps its class and visibility.
    assert.deepEqual([seen.className, seen.hidden], [p.className, p.hidden], p.file);
    const repeated = seen.ids.filter((id, i) => seen.ids.indexOf(id) !== i);
    assert.deepEqual(repeated, [], `${p.file}: ids used twice`);
    for (const reader of p.readers) {
      const missing = (await idsLookedUp(reader)).filter((id) => !seen.ids.includes(id));
      assert.deepEqual(missing, [], `${p.file}: ids ${reader} looks up`);
    }
    built.push(seen.markup);
  }
  assert.equal(built[1], built[0], 'the control centre and the preview menu carry the same controls');
  // Only this desktop's places and keys: no menu bar, system settings, Finder or command key.
  for (const word of ['菜单栏', '系统设置', '访达', '输入监控', '⌘']) assert.ok(!built[0].includes(word), word);
  assert.match(built[0], /data-act="lock"[^>]*title="[^"]*托盘[^"]*再次启动 Mizzlet/);
});
