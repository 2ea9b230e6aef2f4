// The daily poster trigger and the pet's encouragement on the real pet page, with the fake page
// interface and the driven page clock. The wall clock (today's date, the engine's times) is
// pinned by the browser where a test needs it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { pageSuite } from './harness.mjs';
import { advance, openPetPage } from './pet-page-support.mjs';

const suite = pageSuite();

async function withPage(options, body) {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, options);
  try {
    await body(page, problems);
  } finally {
    await context.close();
  }
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
const invoked = (page, cmd) => page.evaluate((c) => window.__fakeShell.invoked(c).map((e) => e.args), cmd);
const ops = (page) => page.evaluate(() => window.__fakeShell.log.map((e) => e.op));
const pngSize = (dataUrl) => {
  const png = Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64');
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
};
/** The wall-clock time of day of `ms` in a time zone, "HH:MM:SS.mmm". */
const timeOfDayIn = (ms, timeZone) => {
  const text = new Intl.DateTimeFormat('en-GB', { timeZone, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' })
    .format(new Date(ms));
  return `${text}.${String(ms % 1000).padStart(3, '0')}`;
};

/** Answers "get_daily_ai_usage" with `window.__usage` once the fake shell is installed. */
const answerUsage = (page) => page.addInitScript(() => {
  let shell;
  Object.defineProperty(window, '__MIZZLET__', {
    configurable: true,
    get: () => shell,
    set: (value) => {
      const invoke = value.invoke;
      value.invoke = (cmd, args) => {
        const answer = invoke(cmd, args);
        return cmd === 'get_daily_ai_usage' && window.__usage ? Promise.resolve(window.__usage) : answer;
      };
      shell = value;
    },
  });
});

const USAGE = { total_tokens: 1_234_567, input_tokens: 900_000, output_tokens: 200_000, cache_tokens: 134_567, total_turns: 7 };

test('the poster asks for the tokens since local midnight and opens the card window with a 960 x 600 PNG', async () => {
  const seen = [];
  for (const timezoneId of ['Asia/Shanghai', 'America/New_York']) {
    await withPage({ timezoneId }, async (page, problems) => {
      await page.evaluate(() => window.__MIZZLET_AI_DEBUG.openMenu());
      await advance(page, 100);
      await emit(page, 'pet-command', 'action:kelo-card');
      await page.waitForFunction(() => window.__fakeShell.invoked('open_kelo_card_window').length > 0);
      const log = await ops(page);
      assert.ok(log.lastIndexOf('invoke:close_pet_menu') < log.indexOf('invoke:get_daily_ai_usage'), 'the control centre closes first');

      const [{ sinceMs }] = await invoked(page, 'get_daily_ai_usage');
      assert.equal(timeOfDayIn(sinceMs, timezoneId), '00:00:00.000', timezoneId);
      assert.ok(sinceMs <= Date.now() && Date.now() - sinceMs < 86_400_000, 'today');
      seen.push(sinceMs);

      const [card] = await invoked(page, 'open_kelo_card_window');
      assert.deepEqual(pngSize(card.data), [960, 600]);
      const date = await page.evaluate(() => new Date().toLocaleDateString('sv'));
      assert.equal(card.date, date);
      assert.equal(card.filename, `Mizzlet-Report-${date}.png`);
      assert.equal(card.summary, `${date} · 0 键 · 峰值 0 KPM`);
      assert.deepEqual(problems, []);
    });
  }
  assert.notEqual(seen[0], seen[1], 'midnight depends on the time zone');
});

test('a given usage stands in for the native answer; the result is answered whether the window opens or not', async () => {
  await withPage({ shell: { rejects: ['open_kelo_card_window'] } }, async (page, problems) => {
    const warnings = [];
    page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
    const result = await page.evaluate((usage) => window.__MIZZLET_AI_DEBUG.exportKeloCard(usage), USAGE);
    assert.deepEqual(await invoked(page, 'get_daily_ai_usage'), [], 'the given usage is used');
    const [card] = await invoked(page, 'open_kelo_card_window');
    assert.deepEqual(Object.keys(result).sort(), ['aiUsage', 'angleLabel', 'caption', 'dataUrl', 'filename', 'ok', 'posterTheme']);
    assert.equal(result.ok, true);
    assert.deepEqual(result.aiUsage, USAGE);
    assert.deepEqual(pngSize(result.dataUrl), [960, 600]);
    assert.equal(result.dataUrl, card.data);
    assert.equal(result.caption, card.caption);
    assert.match(card.summary, /^\d{4}-\d{2}-\d{2} · 1\.23M Token · 0 键 · 峰值 0 KPM$/);
    assert.match(result.angleLabel, /^1\/\d+$/);
    assert.ok(warnings.some((w) => w.startsWith('open_kelo_card_window failed')), warnings.join('\n'));
    assert.deepEqual(problems, []);
  });
});

test('poster theme: the system scheme until the user picks one, which then stays', async () => {
  for (const [scheme, expected] of [['light', 'light'], ['dark', 'dark'], ['no-preference', 'light']]) {
    await withPage({ setup: (page) => page.emulateMedia({ colorScheme: scheme }) }, async (page) => {
      const result = await page.evaluate(() => window.__MIZZLET_AI_DEBUG.exportKeloCard(null));
      assert.equal(result.posterTheme, expected, scheme);
      assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.posterTheme')), null, 'nothing stored without a choice');
    });
  }
  await withPage({ setup: (page) => page.emulateMedia({ colorScheme: 'dark' }) }, async (page) => {
    await emit(page, 'pet-command', 'action:kelo-card:light');
    await page.waitForFunction(() => window.__fakeShell.invoked('open_kelo_card_window').length === 1);
    await emit(page, 'pet-command', 'action:kelo-card');
    await page.waitForFunction(() => window.__fakeShell.invoked('open_kelo_card_window').length === 2);
    const themes = (await invoked(page, 'open_kelo_card_window')).map((c) => c.posterTheme);
    assert.deepEqual(themes, ['light', 'light']);
  });
});

test('the perspective label turns with ":next" and comes back to the first', async () => {
  await withPage({ setup: answerUsage }, async (page) => {
    await page.evaluate((usage) => { window.__usage = usage; }, USAGE);
    const labels = [];
    const request = async (id) => {
      const before = (await invoked(page, 'open_kelo_card_window')).length;
      await emit(page, 'pet-command', id);
      await page.waitForFunction((n) => window.__fakeShell.invoked('open_kelo_card_window').length > n, before);
      labels.push((await invoked(page, 'open_kelo_card_window')).at(-1).angleLabel);
    };
    await request('action:kelo-card');
    const [, count] = labels[0].split('/').map(Number);
    assert.equal(labels[0], `1/${count}`);
    assert.ok(count > 1);
    for (let i = 0; i < count; i++) await request('action:kelo-card:dark:next');
    assert.deepEqual(labels, ['1/' + count, ...Array.from({ length: count - 1 }, (_, i) => `${i + 2}/${count}`), `1/${count}`]);
    assert.equal(await page.evaluate(() => localStorage.getItem('mizzlet.payoffIdx')), String(count));
    const [card] = (await invoked(page, 'open_kelo_card_window')).slice(-1);
    assert.match(card.summary, / · 1\.23M Token · /);
  });
});

test('a finished AI tool is cheered in the bubble and counted for the day', async () => {
  await withPage({}, async (page, problems) => {
    await advance(page, 500);
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'working', detail: '' }]);
    await emit(page, 'ai-status', [{ id: 'codex', name: 'Codex', state: 'attention', detail: '全部完成' }]);
    await advance(page, 50);
    const bubble = await page.evaluate(() => ({
      sender: document.querySelector('#pet-bubble .pb-sender')?.textContent ?? '',
      text: document.querySelector('#pet-bubble .pb-text')?.textContent ?? '',
      tone: document.getElementById('pet-bubble').className,
    }));
    assert.equal(bubble.sender, 'Codex');
    assert.match(bubble.text, /搞定啦，快去验收成果吧 🎉$/);
    assert.match(bubble.tone, /cheer/);
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.stats())).aiTotal, 1);
    assert.deepEqual(problems, []);
  });
});

test('focus time, the break reminder and its click, and the mode switches', async () => {
  const start = new Date(2026, 11, 14, 9, 0, 0).getTime();
  const setup = async (page) => {
    await page.clock.setFixedTime(start);
  };
  await withPage({ setup, storage: { 'mizzlet.skin': 'capybara', 'mizzlet.encourage.daily.v1': JSON.stringify({ date: '2026-12-14', milestones: ['greeting'] }) } }, async (page, problems) => {
    // A key a minute on the wall clock; the page clock moves a little so that the tick sees a pause.
    let wall = start;
    const keyAt = async (ms) => {
      wall = ms;
      await page.clock.setFixedTime(ms);
      await emit(page, 'pet-input', { kind: 'keydown', label: 'A' });
      await emit(page, 'pet-input', { kind: 'keyup', label: 'A' });
    };
    const bubble = () => page.evaluate(() => ({
      visible: window.__MIZZLET_AI_DEBUG.state().bubbleVisible,
      text: document.querySelector('#pet-bubble .pb-text')?.textContent ?? '',
    }));
    // One tick is sure to fall after the 2 s typing pause.
    const TICK_AFTER_QUIET_MS = 5000;
    for (let i = 0; i <= 49; i++) await keyAt(start + i * 60_000);
    await advance(page, TICK_AFTER_QUIET_MS);
    assert.equal((await page.evaluate(() => window.__MIZZLET_AI_DEBUG.stats())).focusMins, 49, 'the gaps between keys are focus');
    assert.equal((await bubble()).visible, false, '49 minutes');

    await keyAt(start + 50 * 60_000);
    await advance(page, TICK_AFTER_QUIET_MS);
    assert.deepEqual(await bubble(), { visible: true, text: '已经专注 50 分钟啦，起来喝口水、眨眨眼歇一下吧 💧' });
    await page.click('#pet-bubble');
    await advance(page, 400);
    assert.equal((await bubble()).visible, false);

    // Taken: the next reminder comes 50 minutes after the click, not at 100 minutes of the stretch.
    for (let i = 1; i <= 49; i++) await keyAt(wall + 60_000);
    await advance(page, TICK_AFTER_QUIET_MS);
    assert.equal((await bubble()).visible, false, '49 minutes after the break');
    await keyAt(wall + 60_000);
    await advance(page, TICK_AFTER_QUIET_MS);
    assert.deepEqual(await bubble(), { visible: true, text: '已经专注 50 分钟啦，起来喝口水、眨眨眼歇一下吧 💧' });

    await emit(page, 'pet-command', 'toggle:break-reminder');
    await advance(page, 400);
    assert.equal((await bubble()).visible, false, 'switched off while it shows');
    assert.deepEqual(await page.evaluate(() => window.__MIZZLET_AI_DEBUG.encourageState()), { mode: 'gentle', breakReminder: false });

    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: 'from an agent' }));
    await emit(page, 'pet-command', 'encourage:off');
    await advance(page, 400);
    assert.equal((await bubble()).visible, true, 'an agent\'s bubble stays');
    await page.evaluate(() => window.__MIZZLET_AI_DEBUG.bubble({ text: '早安', kind: 'greeting' }));
    await emit(page, 'pet-command', 'encourage:ai_only');
    await advance(page, 100);
    assert.equal((await bubble()).visible, true, 'ai_only leaves it');
    await emit(page, 'pet-command', 'encourage:off');
    await advance(page, 400);
    assert.equal((await bubble()).visible, false, 'off hides an encouragement');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('mizzlet.encourage.prefs.v1'))),
      { mode: 'off', breakReminder: false });
    assert.deepEqual(problems, []);
  });
});
