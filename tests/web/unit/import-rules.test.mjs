// What the pet makes of a pasted, dropped or picked text, and how imported workshop pets join
// the saved list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  acceptsImportFileName, chooseDropAction, classifyImportText, decodeImportedPet, dragCarriesPayload,
  mergeImportedPet, nextDragDepth, removeSavedPet, MAX_IMPORT_BYTES,
} from '../../../web/shared/import-rules.js';
import { encodePetShareCode, buildWorkshopShareUrl } from '../../../web/shared/pet-blueprint.js';

const PET = { name: '团子', author: '小林', colors: { primary: '#112233' }, parts: { ears: 'bunny', accessory: 'crown' } };
const CODE = encodePetShareCode(PET);
const THEME = { format: 'mizzlet-theme', name: '夜空', skin: 'cat', keyboard: { board: '#101020' }, accessory: 'halo' };

test('texts: pets, themes, the default look and garbage', () => {
  const split = `${CODE.slice(0, 9)}\r\n${CODE.slice(9, 20)}\n\t${CODE.slice(20)}`;
  const cases = [
    ['', 'empty'],
    ['   \n ', 'empty'],
    [CODE, 'pet'],
    [`快来看我捏的宠物！${buildWorkshopShareUrl(PET)} 复制打开`, 'pet'],
    [`好友发来：${split}`, 'pet'],
    [JSON.stringify({ format: 'mizzlet-pet', id: 'pet-abc', name: '豆豆' }), 'pet'],
    [JSON.stringify(THEME), 'theme'],
    [JSON.stringify({ keyboard: { key: '#fff' } }), 'theme'],
    [JSON.stringify({ format: 'mizzlet-theme', id: 'default', name: '原版默认' }), 'default'],
    [JSON.stringify({ id: 'default' }), 'default'],
    ['{}', 'garbage'],
    ['[]', 'garbage'],
    ['[{"accessory":"crown"}]', 'garbage'],
    ['42', 'garbage'],
    ['"mz1"', 'garbage'],
    ['null', 'garbage'],
    [JSON.stringify({ name: 'package', version: '1.0.0', dependencies: {} }), 'garbage'],
    [JSON.stringify({ format: 'mizzlet-theme', name: '空主题' }), 'garbage'],
    [JSON.stringify({ format: 'other-tool', id: 'default' }), 'garbage'],
    ['mz1.%%%', 'garbage'],
    ['mz1.bm90IGpzb24', 'garbage'],
    ['hello there', 'garbage'],
    ['{"keyboard": ', 'garbage'],
  ];
  for (const [text, kind] of cases) assert.equal(classifyImportText(text).kind, kind, JSON.stringify(text));

  const pet = classifyImportText(split);
  assert.equal(pet.kind, 'pet');
  assert.equal(pet.pet.name, '团子');
  assert.equal(pet.pet.parts.ears, 'bunny');
  assert.equal(pet.carriesId, false, 'a share code brings no id');
  const theme = classifyImportText(JSON.stringify(THEME));
  assert.equal(theme.theme.name, '夜空');
  assert.equal(theme.theme.skin, 'cat');
  assert.equal(classifyImportText(undefined).kind, 'empty');
});

test('a pet brings its own id only from a blueprint that has one', () => {
  const cases = [
    [CODE, false],
    [JSON.stringify({ ...PET, id: 'pet-own' }), true],
    [JSON.stringify({ ...PET, id: 'custom-pet' }), false],
    [JSON.stringify({ ...PET, id: '' }), false],
    [JSON.stringify(PET), false],
    // A blueprint's JSON that quotes a share code is taken by its code, which has no id.
    [JSON.stringify({ ...PET, id: 'pet-own', note: CODE }), false],
    [{ ...PET, id: 'pet-rec' }, true],
  ];
  for (const [raw, carriesId] of cases) assert.equal(decodeImportedPet(raw)?.carriesId, carriesId, JSON.stringify(raw));
  assert.equal(decodeImportedPet('nothing'), null);
});

/** Imports the texts in order into an empty list, one millisecond apart. */
function importAll(texts, start = 1_700_000_000_000) {
  let list = [];
  texts.forEach((text, i) => {
    const found = classifyImportText(text);
    assert.equal(found.kind, 'pet', text);
    list = mergeImportedPet(list, found.pet, { carriesId: found.carriesId, now: start + i }).list;
  });
  return list;
}

test('the saved list: newest first, at most 24, one entry per pet', () => {
  const many = Array.from({ length: 25 }, (_, i) => encodePetShareCode({ ...PET, name: `宠物${i}` }));
  const list = importAll(many);
  assert.equal(list.length, 24);
  assert.equal(list[0].name, '宠物24');
  assert.equal(list[23].name, '宠物1');
  assert.ok(!list.some((p) => p.name === '宠物0'), 'the first import fell off');
  assert.equal(new Set(list.map((p) => p.id)).size, 24);

  // The same code twice: one entry, which keeps the first import's id and place.
  const first = mergeImportedPet([], classifyImportText(CODE).pet, { carriesId: false, now: 1000 });
  const other = mergeImportedPet(first.list, classifyImportText(encodePetShareCode({ ...PET, name: '别的' })).pet, { carriesId: false, now: 2000 });
  const again = mergeImportedPet(other.list, classifyImportText(CODE).pet, { carriesId: false, now: 3000 });
  assert.equal(again.replaced, true);
  assert.deepEqual(again.list.map((p) => p.name), ['别的', '团子']);
  assert.equal(again.stored.id, first.stored.id);
  assert.equal(again.list[1].id, first.stored.id);

  // Two pets with the same name and author but ids of their own are two pets.
  const a = { ...PET, id: 'pet-aaa' };
  const b = { ...PET, id: 'pet-bbb', colors: { primary: '#445566' } };
  const both = importAll([JSON.stringify(a), JSON.stringify(b)]);
  assert.deepEqual(both.map((p) => p.id), ['pet-bbb', 'pet-aaa']);
  // The same id again replaces that one in its place, with the new look.
  const changed = mergeImportedPet(both, decodeImportedPet({ ...a, colors: { primary: '#abcdef' } }).pet, { carriesId: true, now: 5 });
  assert.deepEqual(changed.list.map((p) => [p.id, p.colors.primary]), [['pet-bbb', '#445566'], ['pet-aaa', '#abcdef']]);
  // The default blueprint's id never becomes a saved pet's.
  const fresh = mergeImportedPet([], decodeImportedPet({ ...PET, id: 'custom-pet' }).pet, { carriesId: false, now: 36 ** 3 });
  assert.equal(fresh.stored.id, 'pet-1000');

  assert.deepEqual(removeSavedPet(both, 'pet-aaa').map((p) => p.id), ['pet-bbb']);
  assert.equal(removeSavedPet(both, 'pet-zzz').length, 2);
});

test('files, drags and drops', () => {
  for (const [name, ok] of [['a.json', true], ['主题.MIZZLET', true], ['x.mizzlet-pet.json', true], ['pic.png', false],
    ['json', false], ['a.json.png', false], [null, false]]) {
    assert.equal(acceptsImportFileName(name), ok, String(name));
  }
  for (const [types, ok] of [[['Files'], true], [['text/uri-list'], true], [['text/plain'], true],
    [['text/html'], false], [[], false], [null, false]]) {
    assert.equal(dragCarriesPayload(types), ok, String(types));
  }
  // Entering nested elements counts up; leaving never goes below zero; a drop resets.
  let depth = 0;
  const seen = [];
  for (const e of ['enter', 'enter', 'leave', 'leave', 'leave', 'enter', 'drop']) seen.push((depth = nextDragDepth(depth, e)));
  assert.deepEqual(seen, [1, 2, 1, 0, 0, 1, 0]);

  const link = buildWorkshopShareUrl(PET);
  const cases = [
    [{ file: { name: 't.json', size: 10 }, uriList: '', plain: '' }, 'file'],
    [{ file: { name: 't.mizzlet', size: MAX_IMPORT_BYTES }, uriList: '', plain: '' }, 'file'],
    [{ file: { name: 't.json', size: MAX_IMPORT_BYTES + 1 }, uriList: '', plain: '' }, 'too-big'],
    [{ file: { name: 'p.png', size: 10 }, uriList: 'file:///home/u/p.png', plain: '' }, 'none'],
    [{ file: { name: 'p.png', size: 10 }, uriList: link, plain: '' }, 'text'],
    [{ file: null, uriList: '', plain: `看这个 ${link}` }, 'text'],
    [{ file: null, uriList: 'https://example.com/', plain: link }, 'none'],
    [{ file: null, uriList: '', plain: JSON.stringify(THEME) }, 'none'],
  ];
  for (const [drop, kind] of cases) assert.equal(chooseDropAction(drop).kind, kind, JSON.stringify(drop));
  assert.equal(chooseDropAction({ file: null, uriList: link, plain: 'x' }).text, link);
});
