// Workshop pets and themes as users hand them in: normalised, share codes round-tripped,
// garbage refused without an exception.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizePetBlueprint, decodePetInput, encodePetShareCode, buildWorkshopShareUrl, WORKSHOP_PUBLIC_URL,
} from '../../../web/shared/pet-blueprint.js';
import {
  normalizeTheme, resolveHeadwearState, smootherstep, syncWebGLViewSize, normalizeHexColor,
} from '../../../web/shared/theme-kit.js';
import { SKINS, skinIndexOf } from '../../../web/shared/skins.js';

const sample = {
  format: 'mizzlet-pet', id: 'pet-abc', name: '团子 🍡', author: '小林', createdAt: 1700000000000,
  colors: { primary: '#FFAA00', secondary: 'abc', accent: '#12345', outline: '#000000' },
  parts: { ears: 'bunny', tail: 'fluffy', eyes: 'sparkle', mouth: 'cat', accessory: 'crown' },
  shape: { head: 1.2, body: 9, ear: '1.1' },
};

test('blueprints are defaulted and clamped; a non-record is the default pet', () => {
  const pet = normalizePetBlueprint(sample);
  assert.equal(pet.format, 'mizzlet-pet');
  assert.equal(pet.version, 2);
  assert.equal(pet.id, 'pet-abc');
  assert.equal(pet.name, '团子 🍡');
  assert.deepEqual(pet.colors, { primary: '#ffaa00', secondary: '#aabbcc', accent: '#ff8fa3', outline: '#000000' });
  assert.deepEqual(pet.parts, { ears: 'bunny', tail: 'fluffy', eyes: 'sparkle', mouth: 'cat', accessory: 'crown' });
  assert.deepEqual(pet.shape, { head: 1.2, body: 1.3, ear: 1 });

  for (const raw of [null, undefined, 42, 'text', [1, 2], true]) {
    const d = normalizePetBlueprint(raw);
    assert.equal(d.id, 'custom-pet', String(raw));
    assert.equal(d.parts.accessory, 'none');
  }
  // Ids keep letters, digits, "_" and "-" up to 32; none gets "pet-" and the creation time.
  assert.equal(normalizePetBlueprint({ id: 'a b/c_d-é'.repeat(9) }).id, 'abc_d-abc_d-abc_d-abc_d-abc_d-ab');
  assert.equal(normalizePetBlueprint({ createdAt: 36 ** 3 }).id, 'pet-1000');
  assert.equal(normalizePetBlueprint({}, { now: () => 35 }).id, 'pet-z');
  // Names and authors are cut by characters, never inside an emoji.
  assert.equal([...normalizePetBlueprint({ name: '🐱'.repeat(40) }).name].length, 28);
  assert.equal(normalizePetBlueprint({ name: '   ' }).name, '我的小宠');
  assert.equal(normalizePetBlueprint({ parts: { ears: 'wings', accessory: 'CROWN' } }).parts.ears, 'round');
  assert.equal(normalizePetBlueprint({ parts: { accessory: 'CROWN' } }).parts.accessory, 'crown');
});

test('a share code round-trips a pet without its id, inside a link or a chat message', () => {
  const pet = normalizePetBlueprint(sample);
  const code = encodePetShareCode(pet);
  assert.match(code, /^mz1\.[A-Za-z0-9_-]+$/);
  const { id, createdAt, ...shared } = pet;
  const back = decodePetInput(code);
  assert.ok(back);
  const { id: newId, createdAt: newCreated, ...backShared } = back;
  assert.deepEqual(backShared, shared);
  assert.notEqual(newId, 'pet-abc');

  const url = buildWorkshopShareUrl(pet);
  assert.equal(url, `${WORKSHOP_PUBLIC_URL.split(/[?#]/)[0]}#pet=${code}`);
  const message = `快来看看我的宠物！\n${url}\n复制打开`;
  assert.equal(decodePetInput(message)?.name, '团子 🍡');
  // A chat client wrapped the code over two lines.
  const wrapped = `看这个 ${code.slice(0, 20)}\r\n\t${code.slice(20)} 好看吗`;
  assert.equal(decodePetInput(wrapped)?.name, '团子 🍡');
});

test('plain JSON and records are taken only when they are pets', () => {
  assert.equal(decodePetInput(JSON.stringify(sample))?.id, 'pet-abc');
  assert.equal(decodePetInput(`  ${JSON.stringify({ colors: { primary: '#000' } })}  `)?.colors.primary, '#000000');
  assert.equal(decodePetInput(sample)?.id, 'pet-abc');
  // A theme file is not a pet.
  assert.equal(decodePetInput(JSON.stringify({ format: 'mizzlet-theme', accessory: 'crown', parts: {} })), null);
  assert.equal(decodePetInput({ hello: 'world' }), null);
});

test('garbage gives null and never throws', () => {
  const garbage = [
    '', '   ', 'hello', 'mz1.', 'mz1.!!!!', 'mz1.AAAA', 'mz1.////', `mz1.${'A'.repeat(10001)}`,
    'mz1.bm90IGpzb24', 'mz1.W10', 'mz1.NDI', '{"broken": ', '[1,2,3]', '42', 'null', 'true',
    `mz1.${Buffer.from([0xff, 0xfe, 0xfd]).toString('base64url')}`,
    null, undefined, 7, [], () => 1, Symbol('x'),
  ];
  for (const g of garbage) assert.equal(decodePetInput(g), null, String(g).slice(0, 40));
});

test('themes normalise to the default look (null) unless they change something', () => {
  assert.equal(normalizeTheme(null), null);
  assert.equal(normalizeTheme([]), null);
  assert.equal(normalizeTheme('crown'), null);
  assert.equal(normalizeTheme({ preset: 'default' }), null);
  assert.equal(normalizeTheme({ name: 'x', keyboard: { board: 'not a colour' }, accessory: 'cape' }), null);

  const theme = normalizeTheme({
    id: 'sakura theme!', name: '  樱花  ', skin: 'usagi',
    keyboard: { board: '#FFC0CB', deck: 'fff', key: null, accent: 12 }, accessoryColor: 'bogus',
  });
  assert.deepEqual(theme, {
    format: 'mizzlet-theme', version: 1, id: 'sakuratheme', name: '樱花', skin: 'usagi',
    keyboard: { board: '#ffc0cb', deck: '#ffffff', key: null, mod: null, accent: null, hit: null },
    accessory: 'none', accessoryColor: '#ffd166',
  });
  const hat = normalizeTheme({ accessory: 'halo', skin: 'dimo', accessoryColor: '#ABCDEF' });
  assert.equal(hat?.keyboard, null);
  assert.equal(hat?.accessory, 'halo');
  assert.equal(hat?.accessoryColor, '#abcdef');
  assert.equal(hat?.name, '自定义主题');
  assert.equal('skin' in hat, false, 'only built-in skin ids');
  assert.equal([...normalizeTheme({ accessory: 'crown', name: '長'.repeat(40) }).name].length, 32);
});

test('native headwear hides under some accessories only', () => {
  const cases = [
    ['hellokitty', 'headphones', true], ['hellokitty', 'crown', true], ['hellokitty', 'halo', false],
    ['hellokitty', 'visor', false], ['hellokitty', 'none', false],
    ['capybara', 'crown', true], ['capybara', 'headphones', true], ['capybara', 'halo', true],
    ['capybara', 'visor', false], ['capybara', 'none', false],
  ];
  for (const [skin, accessory, hide] of cases) {
    const s = resolveHeadwearState(skin, accessory);
    assert.equal(s.hasNative, true);
    assert.equal(s.hideNative, hide, `${skin} ${accessory}`);
  }
  assert.equal(resolveHeadwearState('capybara', 'x').nativeId, 'tangerine');
  assert.equal(resolveHeadwearState('hellokitty', 'x').nativeLabelZh, '红蝴蝶结');
  assert.deepEqual(resolveHeadwearState('didi', 'crown'), {
    skinId: 'didi', accessory: 'crown', hasNative: false, nativeId: null, nativeLabelZh: null, nativeLabelEn: null,
    hideNative: false,
  });
  assert.equal(resolveHeadwearState('toString', 'crown').hasNative, false);
});

test('smootherstep eases between its edges and holds outside them', () => {
  assert.equal(smootherstep(0, 1, -1), 0);
  assert.equal(smootherstep(0, 1, 2), 1);
  assert.equal(smootherstep(0, 1, 0.5), 0.5);
  assert.ok(Math.abs(smootherstep(2, 4, 2.5) - 0.103515625) < 1e-12);
  assert.equal(normalizeHexColor('#ABC'), '#aabbcc');
  assert.equal(normalizeHexColor('#abcd'), null);
});

test('the WebGL view follows the canvas and is touched only on a change', () => {
  const calls = [];
  const canvas = { clientWidth: 364, clientHeight: 338, width: 0, height: 0 };
  let ratio = 1;
  const renderer = {
    getPixelRatio: () => ratio,
    setPixelRatio: (r) => { ratio = r; calls.push(['ratio', r]); },
    setSize: (w, h) => { canvas.width = Math.floor(w * ratio); canvas.height = Math.floor(h * ratio); calls.push(['size', w, h]); },
  };
  const camera = { aspect: 1, fov: 50, updateProjectionMatrix: () => calls.push(['camera']) };
  const env = { devicePixelRatio: 3, innerWidth: 800, innerHeight: 600 };
  // Up to 380 px wide a ratio of 2 is allowed whatever the cap.
  assert.equal(syncWebGLViewSize(renderer, canvas, camera, 1.5, env), true);
  assert.deepEqual(calls, [['ratio', 2], ['size', 364, 338], ['camera']]);
  assert.equal(camera.fov, 31);
  calls.length = 0;
  assert.equal(syncWebGLViewSize(renderer, canvas, camera, 1.5, env), false);
  assert.deepEqual(calls, []);
  // A wide canvas keeps the cap; a tall one gets the wider field of view.
  Object.assign(canvas, { clientWidth: 400, clientHeight: 500 });
  assert.equal(syncWebGLViewSize(renderer, canvas, camera, 1.5, env), true);
  assert.equal(ratio, 1.5);
  assert.equal(camera.fov, 38);
  // Without a laid-out canvas the window, then the stage, give the size.
  Object.assign(canvas, { clientWidth: 0, clientHeight: 0 });
  syncWebGLViewSize(renderer, canvas, camera, 2, env);
  assert.equal(camera.aspect, 800 / 600);
  syncWebGLViewSize(renderer, canvas, camera, 2, { devicePixelRatio: 1 });
  assert.equal(camera.aspect, 560 / 520);
});

test('the seven built-in skins, with the capybara among them', () => {
  assert.deepEqual(SKINS.map((s) => s.id), ['cat', 'didi', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara']);
  assert.deepEqual(SKINS.map((s) => s.name), ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', 'Hello Kitty', '轻松熊', '水豚噜噜']);
  for (const s of SKINS) {
    assert.equal(s.live3d, s.id);
    assert.deepEqual(Object.keys(s.accent), ['main', 'soft', 'line', 'text', 'glow']);
  }
  assert.equal(skinIndexOf('capybara'), 6);
  assert.equal(skinIndexOf('dimo'), -1);
});
