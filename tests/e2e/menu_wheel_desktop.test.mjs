// The mouse wheel over the control centre of the real program under Xvfb: the tray opens it, a
// click on "更多工具" makes its content taller than the window, and wheel clicks (buttons 5 and 4
// through XTest, as a mouse sends them) scroll the content down to "退出 Mizzlet" and back up.
// The page's scroll position is read through WebKit's web inspector; the screen must change with
// it. Screenshots of the panel at the top and at the bottom are kept.
// MIZZLET_BIN names the executable; MIZZLET_SHOT_DIR, when set, where the PNGs go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { drawn, freePort, inspectPage, keepShot, readScreen, waitFor } from './support.mjs';
import { petDrawn } from './pet_window.mjs';
import { menuWindow, openControlCentre, startWithTray } from './control_centre.mjs';

const BIN = process.env.MIZZLET_BIN;
// The tallest the window grows: past it the content scrolls.
const MENU_HEIGHT_MAX = 760;

let desktop, page;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const inspector = await freePort();
  desktop = await startWithTray(BIN, 'mizzlet-wheel', {
    MIZZLET_DEVTOOLS: '1', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspector}`,
  });
  assert.equal(await petDrawn(desktop.app, desktop.fbdir), 'shown', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);
  await openControlCentre(desktop);
  page = await waitFor('the control centre in the inspector', () => inspectPage(inspector, 'Mizzlet · 控制中心'));
});

after(async () => {
  page?.close();
  await desktop?.stop();
});

/** The menu's scroll position and how far it can go. */
const scroll = () => page.evaluate(`(() => {
  const menu = document.getElementById('menu');
  return { top: menu.scrollTop, end: menu.scrollHeight - menu.clientHeight };
})()`);

/** The number of points (every other one) of the window's panel that differ between two screens. */
function changedPoints(a, b, w) {
  let changed = 0;
  for (let y = w.y + 24; y < w.y + w.height - 24; y += 2) {
    for (let x = w.x + 24; x < w.x + w.width - 24; x += 2) {
      if (a.pixel(x, y).some((c, i) => Math.abs(c - b.pixel(x, y)[i]) > 40)) changed++;
    }
  }
  return changed;
}

// A failure carries the program's own output: a page that stops answering the inspector (seen
// once in 16 loaded runs) may have lost its web process, which only the program reports.
const withOutput = (body) => async () => {
  try {
    await body();
  } catch (error) {
    error.message += `\nthe program's output:\n${desktop.app.stdout}${desktop.app.stderr}`;
    throw error;
  }
};

test('the wheel scrolls the expanded control centre down to its last item and back up; the screen follows', withOutput(async () => {
  const { xdotool } = desktop;
  const more = await page.evaluate(`(() => {
    const r = document.querySelector('[data-act="toggle-more"]').getBoundingClientRect();
    return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  })()`);
  const opened = await menuWindow(xdotool);
  // The pointer leaves for the screen's corner right after the click: the window grows upwards,
  // which brings another item under a pointer left in place, and that item's tooltip would
  // cover the panel's bottom.
  await xdotool('mousemove', String(opened.x + more.x), String(opened.y + more.y), 'click', '1', 'mousemove', '0', '0');
  // Expanded, the window takes its tallest height and the content overflows it; the panel is
  // painted down to its bottom at that height.
  const w = await waitFor('the control centre at its tallest, its content overflowing', async () => {
    const now = await menuWindow(xdotool);
    return now?.height === MENU_HEIGHT_MAX && (await scroll()).end > 40 ? now : undefined;
  });
  assert.equal(await page.evaluate(`document.getElementById('menu-more').hidden`), false);
  let screen = await waitFor('the panel painted at its tallest', async () => {
    const s = await readScreen(desktop.fbdir);
    return drawn(s, w.x + 40, w.y + w.height - 30) ? s : undefined;
  });
  await keepShot('menu-wheel-top.png', screen, w, desktop.home.path);
  // The last item lies below the window's bottom until scrolled to.
  const quitBottom = `document.querySelector('[data-act="quit"]').getBoundingClientRect().bottom`;
  assert.ok((await page.evaluate(quitBottom)) > w.height, '退出 Mizzlet is below the fold');

  // The pointer over the content, away from the panels that scroll on their own.
  await xdotool('mousemove', String(w.x + Math.round(w.width / 2)), String(w.y + Math.round(w.height / 2)));
  for (const { button, where, reached } of [
    { button: '5', where: 'the bottom', reached: ({ top, end }) => top >= end - 1 },
    { button: '4', where: 'the top', reached: ({ top }) => top === 0 },
  ]) {
    // One wheel click at a time until the content has scrolled all the way: each click must move
    // the content, and the next goes once it has come to rest (a lost click fails here).
    let at = await scroll();
    while (!reached(at)) {
      const from = at.top;
      await xdotool('click', button);
      let last = null;
      at = await waitFor(`a wheel click to scroll the content from ${from} towards ${where}`, async () => {
        const now = await scroll();
        const resting = last !== null && now.top === last.top;
        last = now;
        return resting && now.top !== from ? now : undefined;
      });
    }
    assert.ok(at.end > 40, JSON.stringify(at));
    const earlier = screen;
    screen = await waitFor(`the screen scrolled to ${where}`, async () => {
      const s = await readScreen(desktop.fbdir);
      return changedPoints(earlier, s, w) > 500 ? s : undefined;
    });
    if (button === '5') {
      await keepShot('menu-wheel-bottom.png', screen, w, desktop.home.path);
      assert.ok((await page.evaluate(quitBottom)) <= w.height, '退出 Mizzlet scrolled into the window');
    }
  }
}));
