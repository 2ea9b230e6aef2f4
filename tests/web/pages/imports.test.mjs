// Themes and workshop pets reaching the pet page: pasted in the control centre, read from the
// clipboard, picked in the native file dialog and dropped on the window; what each does to the
// pet, to storage and to the toast line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, waitFor } from './harness.mjs';
import { openPetPage, advance } from './pet-page-support.mjs';
import { createMenuBus } from './menu-support.mjs';
import { encodePetShareCode, buildWorkshopShareUrl } from '../../../web/shared/pet-blueprint.js';

const suite = pageSuite();

const THEME = { format: 'mizzlet-theme', id: 'night', name: '夜空', keyboard: { board: '#101020', key: '#334455' }, accessory: 'halo' };
const CAT_THEME = { ...THEME, id: 'cat-night', name: '小黑夜空', skin: 'cat' };
const PET = { name: '团子', author: '小林', colors: { primary: '#112233' }, parts: { ears: 'bunny' } };
const CODE = encodePetShareCode(PET);
const PARSE_ERROR = '解析失败，请确认是有效的工坊链接、.mizzlet-pet.json 或 .mizzlet.json';
const READ_ERROR = '文件读取失败，请确认是有效的 .mizzlet-pet.json 或 .mizzlet.json';
const CLIPBOARD_HINT = '剪贴板未检测到工坊链接，请直接粘贴下方或点「选文件」导入：';
const MIB2 = 2 * 1024 * 1024;

/**
 * Runs before the page: commands named in `window.__answers` answer with their value (or fail
 * with `{reject}`), every pet of the fake engine records the themes and blueprints it is given,
 * reading a Blob's text is counted and the toasts shown are listed.
 */
function installImportFakes() {
  window.__answers = {};
  window.__textReads = 0;
  // Every toast the page shows, in order, with its kind and when it came.
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    const el = document.getElementById('update-toast');
    new MutationObserver((records) => {
      if (!records.some((r) => [...r.addedNodes].some((n) => n.classList?.contains('ut-head')))) return;
      const text = el.querySelector('.ut-text')?.textContent ?? '';
      window.__toasts.push({ text, kind: el.classList[1] ?? '', at: performance.now() });
    }).observe(el, { childList: true });
  });
  const text = Blob.prototype.text;
  Blob.prototype.text = function () { window.__textReads++; return text.call(this); };
  const trap = (name, adjust) => {
    Object.defineProperty(window, name, {
      configurable: true,
      set(value) {
        adjust(value);
        Object.defineProperty(window, name, { value, writable: true, configurable: true });
      },
    });
  };
  trap('__MIZZLET__', (shell) => {
    const invoke = shell.invoke;
    shell.invoke = (cmd, args) => {
      const result = invoke(cmd, args);
      if (!Object.hasOwn(window.__answers, cmd)) return result;
      const answer = window.__answers[cmd];
      return answer && answer.reject !== undefined ? Promise.reject(answer.reject) : Promise.resolve(answer);
    };
  });
  trap('__fakeEngine', (engine) => {
    const push = engine.pets.push.bind(engine.pets);
    engine.pets.push = (pet) => {
      pet.themes = [];
      pet.blueprints = [];
      pet.setTheme = (theme) => pet.themes.push(theme ? theme.name : null);
      pet.setBlueprint = (blueprint) => pet.blueprints.push(blueprint.name);
      return push(pet);
    };
  });
}

/** Opens the pet page with the fakes, runs `body`, fails on any page error. */
async function withPage(options, body) {
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, {
    ...options,
    setup: (p) => p.addInitScript(installImportFakes),
  });
  try {
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
}

/** Lets the page work (its clock driven, not waited on) until `probe` answers truthy. */
const until = (page, what, probe) => waitFor(what, async () => { await advance(page, 0); return probe(); });

const toasts = (page) => page.evaluate(() => window.__toasts.map((t) => t.text));
const toastShows = (page) => page.evaluate(() => {
  const el = document.getElementById('update-toast');
  return !el.hidden && el.classList.contains('show');
});
const state = (page) => page.evaluate(() => window.__MIZZLET_AI_DEBUG.state());
const storage = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
const engine = (page) => page.evaluate(() => {
  const f = window.__fakeEngine;
  return { created: [...f.created], pets: f.pets.map((p) => ({ id: p.id, themes: [...p.themes], blueprints: [...p.blueprints], disposed: p.disposed })) };
});
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
const answer = (page, cmd, value) => page.evaluate(([c, v]) => { window.__answers[c] = v; }, [cmd, value]);

/**
 * Drops onto the pet window: files as [name, text or byte count], plus text data by type.
 * @returns {Promise<boolean>} whether the page kept the web view from handling the drop
 */
const drop = (page, { files = [], data = {} }) => page.evaluate(([fileList, entries]) => {
  const dt = new DataTransfer();
  for (const [name, content] of fileList) {
    dt.items.add(new File([typeof content === 'number' ? new Uint8Array(content) : content], name));
  }
  for (const [type, value] of Object.entries(entries)) dt.setData(type, value);
  const target = document.getElementById('stage');
  for (const type of ['dragenter', 'dragover']) target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  const event = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}, [files, data]);

/** The ways a text reaches the page, each as the user would use it. */
const ROUTES = {
  'control-centre paste': (page, text) => emit(page, 'pet-menu-action', { act: 'workshop-import-text', text }),
  'clipboard': async (page, text) => {
    await answer(page, 'read_clipboard_text', text);
    await emit(page, 'pet-command', 'action:workshop-paste');
  },
  'file picker': async (page, text, name) => {
    await answer(page, 'pick_import_file', { name, content: text });
    await emit(page, 'pet-command', 'action:theme-import');
  },
  'file drop': (page, text, name) => drop(page, { files: [[name, text]] }),
  'link drop': (page, text) => drop(page, { data: { 'text/uri-list': text } }),
};

test('a theme file and a share code arrive by paste, clipboard, picker and drop', async () => {
  const themeText = JSON.stringify(THEME);
  const link = `快来领养：${buildWorkshopShareUrl(PET)}`;
  const cases = [
    ['control-centre paste', 'theme', themeText, 'night.mizzlet.json'],
    ['file picker', 'theme', themeText, 'night.mizzlet.json'],
    ['file drop', 'theme', themeText, 'night.MIZZLET'],
    ['control-centre paste', 'pet', `${CODE.slice(0, 12)}\n${CODE.slice(12)}`, ''],
    ['clipboard', 'pet', link, ''],
    ['file picker', 'pet', CODE, 'tuanzi.mizzlet-pet.json'],
    ['file drop', 'pet', JSON.stringify({ ...PET, format: 'mizzlet-pet', id: 'pet-own' }), 'tuanzi.mizzlet-pet.json'],
    ['link drop', 'pet', link, ''],
  ];
  for (const [route, kind, text, name] of cases) {
    await withPage({}, async (page) => {
      const label = `${kind} by ${route}`;
      await ROUTES[route](page, text, name);
      if (kind === 'theme') {
        await until(page, label, async () => (await state(page)).themeName === '夜空');
        assert.equal(JSON.parse((await storage(page))['mizzlet.theme']).name, '夜空', label);
        assert.deepEqual((await engine(page)).pets.map((p) => p.themes), [['夜空']], label);
        await until(page, `${label}: toast`, async () => (await toasts(page)).includes('已加载主题：夜空'));
      } else {
        await until(page, label, async () => (await state(page)).skin === 'custom');
        const stored = await storage(page);
        const saved = JSON.parse(stored['mizzlet.customPets']);
        assert.deepEqual(saved.map((p) => [p.name, p.author, p.parts.ears]), [['团子', '小林', 'bunny']], label);
        assert.equal(stored['mizzlet.activeCustomPetId'], saved[0].id, label);
        assert.deepEqual((await engine(page)).created, ['capybara', 'custom'], label);
        assert.equal(stored['mizzlet.skin'], 'capybara', `${label}: the built-in choice stays`);
        await until(page, `${label}: toast`, async () => (await toasts(page)).includes('已导入 3D 工坊角色「团子」！已保存至宠物列表'));
      }
    });
  }
});

test('a theme naming another skin mounts it wearing the theme; naming the shown skin does not remount', async () => {
  await withPage({}, async (page) => {
    await emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: JSON.stringify(CAT_THEME) });
    await until(page, 'the cat', async () => (await state(page)).skin === 'cat');
    const { created, pets } = await engine(page);
    assert.deepEqual(created, ['capybara', 'cat']);
    assert.equal(pets[0].disposed, true);
    assert.deepEqual(pets[1].themes, ['小黑夜空'], 'the cat is mounted in the theme');
    assert.equal((await storage(page))['mizzlet.skin'], 'cat');
    await until(page, 'toast', async () => (await toasts(page)).includes('已加载主题：小黑夜空'));
  });
  await withPage({ storage: { 'mizzlet.skin': 'cat' } }, async (page) => {
    await emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: JSON.stringify(CAT_THEME) });
    await until(page, 'theme', async () => (await state(page)).themeName === '小黑夜空');
    const { created, pets } = await engine(page);
    assert.deepEqual(created, ['cat']);
    assert.deepEqual(pets[0].themes, ['小黑夜空']);
  });
});

test('the same code twice is one pet that is swapped in place; deleting the active pet brings the skin back', async () => {
  await withPage({ storage: { 'mizzlet.skin': 'doll' } }, async (page) => {
    const paste = (text) => emit(page, 'pet-menu-action', { act: 'workshop-import-text', text });
    await paste(CODE);
    await until(page, 'first import', async () => (await state(page)).skin === 'custom');
    const firstId = JSON.parse((await storage(page))['mizzlet.customPets'])[0].id;
    await paste(CODE);
    await until(page, 'second import', async () => (await engine(page)).pets.at(-1).blueprints.length === 1);
    let saved = JSON.parse((await storage(page))['mizzlet.customPets']);
    assert.deepEqual(saved.map((p) => p.id), [firstId]);
    assert.deepEqual((await engine(page)).created, ['doll', 'custom'], 'the workshop engine is mounted once');

    // Another pet of the same name and author, with an id of its own, is another pet.
    await paste(JSON.stringify({ ...PET, format: 'mizzlet-pet', id: 'pet-twin', colors: { primary: '#abcdef' } }));
    await until(page, 'the twin', async () => (await storage(page))['mizzlet.activeCustomPetId'] === 'pet-twin');
    saved = JSON.parse((await storage(page))['mizzlet.customPets']);
    assert.deepEqual(saved.map((p) => p.id), ['pet-twin', firstId]);

    // Deleting a pet that is not shown only updates the list.
    await emit(page, 'pet-menu-action', { act: 'custom-pet-del', petId: firstId });
    await until(page, 'inactive deleted', async () => JSON.parse((await storage(page))['mizzlet.customPets']).length === 1);
    assert.equal((await state(page)).skin, 'custom');
    // Deleting the one shown brings the last built-in skin back.
    await emit(page, 'pet-menu-action', { act: 'custom-pet-del', petId: 'pet-twin' });
    await until(page, 'the doll is back', async () => (await state(page)).skin === 'doll' && (await engine(page)).created.length === 3);
    assert.deepEqual((await engine(page)).created, ['doll', 'custom', 'doll']);
    const stored = await storage(page);
    assert.equal(stored['mizzlet.customPets'], '[]');
    assert.equal(stored['mizzlet.activeCustomPetId'], undefined);
  });
});

test('only an explicit default-theme record clears the theme; other JSON and garbage are parse errors', async () => {
  await withPage({ storage: { 'mizzlet.theme': JSON.stringify(THEME) } }, async (page) => {
    assert.equal((await state(page)).themeName, '夜空');
    for (const text of ['{}', '[]', '42', '{"name":"package","version":"1.0.0"}', 'hello', '{"keyboard":']) {
      const before = (await toasts(page)).filter((t) => t === PARSE_ERROR).length;
      await emit(page, 'pet-menu-action', { act: 'workshop-import-text', text });
      await until(page, `parse error for ${text}`, async () => (await toasts(page)).filter((t) => t === PARSE_ERROR).length === before + 1);
      assert.equal((await state(page)).themeName, '夜空', text);
      assert.ok((await storage(page))['mizzlet.theme'], text);
    }
    await emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: '{"format":"mizzlet-theme","id":"default","name":"原版"}' });
    await until(page, 'default look', async () => (await state(page)).themeName === null);
    assert.equal((await storage(page))['mizzlet.theme'], undefined);
    assert.deepEqual((await engine(page)).pets[0].themes, ['夜空', null], 'mounted in the stored theme, then without');
    await until(page, 'toast', async () => (await toasts(page)).includes('已恢复原版默认主题'));
  });
});

test('drops: the hint follows the drag, a picture is ignored, files above 2 MiB are refused unread', async () => {
  await withPage({}, async (page) => {
    const hintShown = () => page.evaluate(() => !document.getElementById('drop-hint').hidden);
    const drag = (type, target) => page.evaluate(([t, id]) => {
      const dt = new DataTransfer();
      dt.items.add(new File(['{}'], 'x.json'));
      document.getElementById(id).dispatchEvent(new DragEvent(t, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [type, target]);
    assert.equal(await hintShown(), false);
    await drag('dragenter', 'stage');
    assert.equal(await hintShown(), true);
    await drag('dragenter', 'stage3d');
    await drag('dragleave', 'stage');
    assert.equal(await hintShown(), true, 'still over the window');
    await drag('dragleave', 'stage3d');
    assert.equal(await hintShown(), false);
    await drag('dragleave', 'stage');
    await drag('dragenter', 'stage');
    assert.equal(await hintShown(), true, 'the count never went below zero');
    await drag('dragleave', 'stage');
    assert.equal(await hintShown(), false);

    const before = { state: await state(page), storage: await storage(page), engine: await engine(page) };
    assert.equal(await drop(page, { files: [['cat.png', 'PNG']], data: { 'text/uri-list': 'file:///tmp/cat.png' } }), true,
      'the web view never opens the picture in place of the pet');
    await advance(page, 100);
    assert.equal(await hintShown(), false);
    assert.deepEqual({ state: await state(page), storage: await storage(page), engine: await engine(page) }, before);
    assert.equal(await page.evaluate(() => window.__textReads), 0);

    await drop(page, { files: [['huge.json', MIB2 + 1]] });
    await until(page, 'read error', async () => (await toasts(page)).includes(READ_ERROR));
    assert.equal(await page.evaluate(() => window.__textReads), 0, 'refused without reading');
    assert.deepEqual(await storage(page), before.storage);

    // Exactly 2 MiB is still a file the page takes.
    const json = JSON.stringify(THEME);
    await drop(page, { files: [['big.json', json + ' '.repeat(MIB2 - Buffer.byteLength(json))]] });
    await until(page, 'big theme', async () => (await state(page)).themeName === '夜空');
    assert.equal(await page.evaluate(() => window.__textReads), 1);
  });
});

test('the picker: cancel changes nothing, a failure is a toast; a clipboard without a link opens the paste panel', async () => {
  await withPage({}, async (page) => {
    await answer(page, 'pick_import_file', null);
    await emit(page, 'pet-command', 'action:theme-import');
    await advance(page, 0);
    await answer(page, 'pick_import_file', { reject: '无法打开文件：权限不足' });
    await emit(page, 'pet-command', 'action:theme-import');
    await until(page, 'picker error', async () => (await toasts(page)).includes('打开文件选择器失败：无法打开文件：权限不足'));
    assert.equal((await toasts(page)).length, 1, 'the cancel showed nothing');
    assert.equal((await state(page)).themeName, null);

    // The control centre's paste button: nothing usable on the clipboard, not even a theme.
    await answer(page, 'read_clipboard_text', JSON.stringify(THEME));
    await emit(page, 'pet-menu-action', { act: 'import-clip' });
    const opened = await until(page, 'control centre opened', () =>
      page.evaluate(() => window.__fakeShell.invoked('open_pet_menu').at(-1)?.args.state ?? null));
    assert.equal(opened.menuImportOpen, true);
    assert.equal(opened.menuImportHint, CLIPBOARD_HINT);
    assert.equal(opened.menuImportHintErr, true);
    assert.equal((await state(page)).themeName, null, 'themes are not taken from the clipboard');
  });
});

test('each outcome has its toast kind and stays its time', async () => {
  await withPage({}, async (page) => {
    const cases = [
      ['theme', () => emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: JSON.stringify(THEME) }), 'latest', 3200],
      ['pet', () => emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: CODE }), 'latest', 3800],
      ['garbage', () => emit(page, 'pet-menu-action', { act: 'workshop-import-text', text: 'not a pet' }), 'error', 3600],
      ['picker failure', async () => {
        await answer(page, 'pick_import_file', { reject: '无法打开文件' });
        await emit(page, 'pet-command', 'action:theme-import');
      }, 'error', 3600],
      ['file too big', () => drop(page, { files: [['huge.mizzlet', MIB2 + 1]] }), 'error', 3400],
      ['theme reset', () => emit(page, 'pet-menu-action', { act: 'theme-reset' }), 'latest', 3200],
    ];
    for (const [label, act, kind, ms] of cases) {
      const count = (await toasts(page)).length;
      await act();
      await until(page, label, async () => (await toasts(page)).length === count + 1);
      assert.equal(await page.evaluate(() => window.__toasts.at(-1).kind), kind, label);
      await advance(page, ms - 1);
      assert.equal(await toastShows(page), true, `${label} still shows`);
      await advance(page, 1);
      assert.equal(await toastShows(page), false, `${label} gone after ${ms} ms`);
    }
    assert.deepEqual((await toasts(page)).at(-1), '已恢复原版默认主题');
    assert.equal((await state(page)).themeName, null);
    assert.equal((await storage(page))['mizzlet.theme'], undefined);
  });
});

test('the control centre: a clipboard without a link opens its paste panel with the hint; paste and pick go to the pet', async () => {
  const bus = createMenuBus(suite.browser, suite.server.base);
  const { page, context, problems } = await openPetPage(suite.browser, suite.server.base, {
    setup: async (p) => {
      await bus.attachPet(p);
      await p.addInitScript(installImportFakes);
    },
  });
  try {
    await advance(page, 300);
    await answer(page, 'read_clipboard_text', '今天天气不错');
    await emit(page, 'pet-command', 'action:workshop-paste');
    await bus.settle();
    const menu = bus.menu.page;
    await menu.waitForFunction((hint) => document.getElementById('ws-imp-hint').textContent === hint, CLIPBOARD_HINT);
    assert.equal(await menu.evaluate(() => document.getElementById('workshop-import-panel').hidden), false);
    assert.equal(await menu.evaluate(() => document.getElementById('ws-imp-hint').classList.contains('is-err')), true);

    // A file dropped on the control centre has the picker's cap too: refused, and said so there.
    await menu.evaluate((size) => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'.repeat(size)], 'huge.json'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, MIB2 + 1);
    await menu.waitForFunction((text) => document.getElementById('ws-imp-hint').textContent === text, READ_ERROR);

    await menu.fill('#ws-imp-text', `朋友的宠物 ${CODE}`);
    await menu.click('#workshop-import-panel [data-act="import-submit"]');
    await bus.settle();
    await until(page, 'the pasted pet', async () => (await state(page)).skin === 'custom');

    await answer(page, 'pick_import_file', { name: 'night.mizzlet.json', content: JSON.stringify(THEME) });
    await emit(page, 'pet-command', 'action:workshop-paste');
    await bus.settle();
    await menu.waitForFunction(() => !document.getElementById('workshop-import-panel').hidden);
    await menu.click('#workshop-import-panel [data-act="theme-import"]');
    await bus.settle();
    await until(page, 'the picked theme', async () => (await state(page)).themeName === '夜空');
    await bus.settle();
    assert.deepEqual(problems, []);
    assert.deepEqual(bus.menu.problems, []);
  } finally {
    await bus.close();
    await context.close();
  }
});

test('in a browser preview the hidden file input stands in for the picker and can take the same file twice', async () => {
  await withPage({ shell: false }, async (page) => {
    await page.evaluate(() => {
      window.__inputClicks = 0;
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        if (this.id === 'theme-file-input') window.__inputClicks++;
        else click.call(this);
      };
      window.__MIZZLET_AI_DEBUG.openMenu();
      document.querySelector('#menu [data-act="theme-import"]').click();
    });
    await until(page, 'the file input opened', () => page.evaluate(() => window.__inputClicks === 1));
    const file = { name: 'night.mizzlet.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(THEME)) };
    await page.setInputFiles('#theme-file-input', file);
    await until(page, 'theme', async () => (await state(page)).themeName === '夜空');
    assert.equal(await page.evaluate(() => document.getElementById('theme-file-input').value), '', 'cleared for the next choice');
    await page.setInputFiles('#theme-file-input', { ...file, buffer: Buffer.from(JSON.stringify({ ...THEME, name: '晨光' })) });
    await until(page, 'second theme', async () => (await state(page)).themeName === '晨光');
    // The picker's size cap holds here too.
    const reads = await page.evaluate(() => window.__textReads);
    await page.setInputFiles('#theme-file-input', { ...file, buffer: Buffer.alloc(MIB2 + 1, 32) });
    await until(page, 'read error', async () => (await toasts(page)).includes(READ_ERROR));
    assert.equal(await page.evaluate(() => window.__textReads), reads);
    assert.equal((await state(page)).themeName, '晨光');
  });
});
