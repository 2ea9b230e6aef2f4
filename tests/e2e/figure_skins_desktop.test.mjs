// The three figure skins chosen in the control centre of the real program under Xvfb, as a user
// would: the tray's "打开控制中心面板" (clicked over com.canonical.dbusmenu on a session bus of the
// test's own) opens the window, a click on the skin's button switches the pet, the bridge's
// mirror reports the new skin, and the pet window shows a silhouette inside that figure's own
// hit region with nothing drawn far outside it. A screenshot of each is kept (MIZZLET_SHOT_DIR,
// else the temporary home). MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { PET_WINDOW, consoleFault, consoleLines, keepShot, readScreen, waitFor } from './support.mjs';
import { countInRegion, petDrawn, restingHitRegion } from './pet_window.mjs';
import { bridgeSkin, menuWindow, openControlCentre, settledMenu, skinButtonOffsets, startWithTray } from './control_centre.mjs';
import { createUsagiLive } from '../../web/engines/figures/usagi.js';
import { createHelloKittyLive } from '../../web/engines/figures/hellokitty.js';
import { createRilakkumaLive } from '../../web/engines/figures/rilakkuma.js';

const BIN = process.env.MIZZLET_BIN;
const FIGURES = [['usagi', createUsagiLive], ['hellokitty', createHelloKittyLive], ['rilakkuma', createRilakkumaLive]];

let buttons, desktop, xdotool;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  buttons = await skinButtonOffsets(FIGURES.map(([id]) => id));
  desktop = await startWithTray(BIN, 'mizzlet-figure');
  ({ xdotool } = desktop);
});

after(() => desktop?.stop());

test('each figure skin chosen in the control centre shows in the pet window inside its own hit region', async () => {
  assert.equal(await petDrawn(desktop.app, desktop.fbdir), 'shown', `the program ended:\n${desktop.app.stdout}${desktop.app.stderr}`);

  for (const [skin, create] of FIGURES) {
    let at = await openControlCentre(desktop);
    const { more, button } = buttons[skin];
    if (more) {
      // The expanded picker makes the window taller: the click waits for its new place.
      await xdotool('mousemove', String(at.x + more.x), String(at.y + more.y), 'click', '1');
      at = await settledMenu(desktop, at.height);
    }
    await xdotool('mousemove', String(at.x + button.x), String(at.y + button.y), 'click', '1');
    assert.equal(await waitFor(`the pet switched to ${skin}`, async () => ((await bridgeSkin(desktop)) === skin ? skin : undefined)), skin);
    await waitFor('the control centre hidden', async () => ((await menuWindow(xdotool)) ? undefined : true));

    const hit = restingHitRegion(create);
    const { screen, counts } = await waitFor(`${skin} drawn in its region`, async () => {
      const s = await readScreen(desktop.fbdir);
      const c = countInRegion(s, hit);
      return c.inside > c.region * 0.3 && c.outside < c.region * 0.1 ? { screen: s, counts: c } : undefined;
    });
    await keepShot(`figure-${skin}-window.png`, screen, PET_WINDOW, desktop.home.path);
    assert.ok(counts.inside > counts.region * 0.3, `${skin} fills its hit region (${JSON.stringify(counts)})`);
  }
  const lines = consoleLines(desktop.app);
  assert.deepEqual(lines.filter((line) => consoleFault(line) || /live3d create failed|unavailable/.test(line)), [], lines.join('\n'));
});
