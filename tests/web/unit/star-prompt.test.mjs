// The star prompt's rules with a driven wall clock and a storage made in the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  STAR_PROMPT_COOLDOWN_MS, STAR_PROMPT_KEY, STAR_PROMPT_MAX_SHOWS, createStarPromptController,
} from '../../../web/pet-page/hud/star-prompt.js';

const DAY = 24 * 60 * 60 * 1000;
const T0 = Date.UTC(2026, 11, 13, 9, 0, 0);

function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    writes: 0,
    getItem(k) { return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { this.writes++; map.set(k, String(v)); },
  };
}

function clock(start = T0) {
  let now = start;
  return { now: () => now, advance(ms) { now += ms; }, set(v) { now = v; } };
}

/** Every condition holding for a "milestone" chance: 100 keys, 3 minutes up, quiet for 3 s. */
const ready = (over = {}) => ({
  isDesktop: true, isObs: false, permission: true, privacy: false, shield: false, menuOpen: false,
  peekHidden: false, toastVisible: false, dragging: false, uptimeMs: 180_000, idleSinceKeyMs: 3000,
  keys: 100, pets: 0, switchedSkin: false, reason: 'milestone', ...over,
});

const stored = (storage) => JSON.parse(storage.map.get(STAR_PROMPT_KEY));

test('a first run stores a fresh record at once; a stored one is read, not rewritten', () => {
  const c = clock();
  const storage = memoryStorage();
  const ctl = createStarPromptController({ storage, now: c.now });
  const fresh = { status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: T0 };
  assert.deepEqual(ctl.getState(), fresh);
  assert.deepEqual(stored(storage), fresh);

  const again = memoryStorage({ [STAR_PROMPT_KEY]: JSON.stringify({ status: 'snoozed', shownCount: 1, lastShownAt: 5, firstSeenAt: 1 }) });
  assert.deepEqual(createStarPromptController({ storage: again, now: c.now }).getState(),
    { status: 'snoozed', shownCount: 1, lastShownAt: 5, firstSeenAt: 1 });
  assert.equal(again.writes, 0);
  // getState hands out a copy.
  ctl.getState().status = 'starred';
  assert.equal(ctl.getState().status, 'pending');
});

test('stored records are normalised; bad JSON and broken storage give a fresh record, not stored', () => {
  const c = clock();
  const rows = [
    [{ status: 'loved', shownCount: 7.9, lastShownAt: -4 }, { status: 'pending', shownCount: 2, lastShownAt: 0, firstSeenAt: T0 }],
    [{ status: 'snoozed', shownCount: 1.7, lastShownAt: 'x', firstSeenAt: 12 }, { status: 'snoozed', shownCount: 1, lastShownAt: 0, firstSeenAt: 12 }],
    [{ shownCount: -3, lastShownAt: 99 }, { status: 'pending', shownCount: 0, lastShownAt: 99, firstSeenAt: T0 }],
  ];
  for (const [raw, want] of rows) {
    const storage = memoryStorage({ [STAR_PROMPT_KEY]: JSON.stringify(raw) });
    assert.deepEqual(createStarPromptController({ storage, now: c.now }).getState(), want, JSON.stringify(raw));
  }
  const fresh = { status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: T0 };
  for (const text of ['{not json', '[1,2]', 'null', '"starred"', '42']) {
    const storage = memoryStorage({ [STAR_PROMPT_KEY]: text });
    const ctl = createStarPromptController({ storage, now: c.now });
    assert.deepEqual(ctl.getState(), fresh, text);
    assert.equal(storage.writes, 0, text);
    assert.equal(ctl.canShow(ready()), true, `${text}: behaves as never shown`);
  }
  // Storage that throws on every call: the prompt still works for this run.
  const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  const ctl = createStarPromptController({ storage: broken, now: c.now });
  assert.deepEqual(ctl.getState(), fresh);
  ctl.markShown();
  assert.equal(ctl.getState().shownCount, 1);
  const none = createStarPromptController({ storage: null, now: c.now });
  assert.equal(none.canShow(ready()), true);
});

test('shown once and timed out: nothing for 14 days, then once more, never a third time', () => {
  const c = clock();
  const storage = memoryStorage();
  let ctl = createStarPromptController({ storage, now: c.now });
  assert.equal(ctl.canShow(ready()), true);
  ctl.markShown();
  assert.deepEqual(stored(storage), { status: 'snoozed', shownCount: 1, lastShownAt: T0, firstSeenAt: T0 });
  assert.equal(ctl.isFinished(), false);

  for (const [after, shows] of [[0, false], [DAY, false], [STAR_PROMPT_COOLDOWN_MS - 1, false], [STAR_PROMPT_COOLDOWN_MS, true]]) {
    c.set(T0 + after);
    assert.equal(ctl.canShow(ready()), shows, `${after} ms after the first showing`);
  }
  // A new run reads the same record.
  c.set(T0 + 15 * DAY);
  ctl = createStarPromptController({ storage, now: c.now });
  assert.equal(ctl.canShow(ready()), true);
  ctl.markShown();
  assert.deepEqual(stored(storage), { status: 'dismissed', shownCount: STAR_PROMPT_MAX_SHOWS, lastShownAt: T0 + 15 * DAY, firstSeenAt: T0 });
  assert.equal(ctl.isFinished(), true);
  c.advance(365 * DAY);
  assert.equal(ctl.canShow(ready()), false);
  // A hand-edited record that kept the status but reached the count is finished as well.
  const edited = memoryStorage({ [STAR_PROMPT_KEY]: JSON.stringify({ status: 'snoozed', shownCount: 2, lastShownAt: 1, firstSeenAt: 1 }) });
  assert.equal(createStarPromptController({ storage: edited, now: c.now }).isFinished(), true);
});

test('close, star button, menu and tray: final for good', () => {
  for (const mark of ['markDismissed', 'markStarred']) {
    const c = clock();
    const storage = memoryStorage();
    const ctl = createStarPromptController({ storage, now: c.now });
    ctl.markShown();
    c.advance(1000);
    ctl[mark]();
    const want = mark === 'markDismissed' ? 'dismissed' : 'starred';
    assert.deepEqual(stored(storage), { status: want, shownCount: 1, lastShownAt: T0, firstSeenAt: T0 }, mark);
    c.advance(100 * DAY);
    assert.equal(ctl.isFinished(), true, mark);
    assert.equal(ctl.canShow(ready()), false, mark);
    assert.equal(createStarPromptController({ storage, now: c.now }).canShow(ready()), false, `${mark}, next run`);
  }
  // Starred without ever being shown (the tray's repository item): the time is set.
  const c = clock();
  const storage = memoryStorage();
  createStarPromptController({ storage, now: c.now }).markStarred();
  assert.deepEqual(stored(storage), { status: 'starred', shownCount: 0, lastShownAt: T0, firstSeenAt: T0 });
});

test('the moment of a chance: every condition of the page, milestone and delight', () => {
  const rows = [
    // [what, context changes, shows]
    ['all conditions hold', {}, true],
    ['last key 1 s ago', { idleSinceKeyMs: 1000 }, false],
    ['last key 2.5 s ago', { idleSinceKeyMs: 2500 }, true],
    ['65 keys', { keys: 65 }, false],
    ['66 keys', { keys: 66 }, true],
    ['2:59 up', { uptimeMs: 179_999 }, false],
    ['two pats, 90 s up', { keys: 0, pets: 2, uptimeMs: 90_000 }, true],
    ['one pat, 90 s up', { keys: 0, pets: 1, uptimeMs: 90_000 }, false],
    ['two pats, 89 s up', { keys: 0, pets: 2, uptimeMs: 89_999 }, false],
    ['skin chosen, 90 s up', { keys: 0, switchedSkin: true, uptimeMs: 90_000 }, true],
    ['skin chosen, typing now', { keys: 0, switchedSkin: true, uptimeMs: 90_000, idleSinceKeyMs: 100 }, false],
    ['browser preview', { isDesktop: false }, false],
    ['OBS source', { isObs: true }, false],
    ['no input permission', { permission: false }, false],
    ['privacy mode', { privacy: true }, false],
    ['password shield', { shield: true }, false],
    ['menu open', { menuOpen: true }, false],
    ['hidden at the edge', { peekHidden: true }, false],
    ['a toast shows', { toastVisible: true }, false],
    ['dragging', { dragging: true }, false],
    ['delight at 20 s', { reason: 'delight', uptimeMs: 20_000, keys: 0 }, false],
    ['delight at 40 s', { reason: 'delight', uptimeMs: 40_000, keys: 0 }, true],
    ['delight while typing', { reason: 'delight', uptimeMs: 40_000, keys: 0, idleSinceKeyMs: 0 }, true],
    ['delight in a toast', { reason: 'delight', uptimeMs: 40_000, toastVisible: true }, false],
  ];
  const c = clock();
  const ctl = createStarPromptController({ storage: memoryStorage(), now: c.now });
  for (const [what, over, shows] of rows) assert.equal(ctl.canShow(ready(over)), shows, what);
});
