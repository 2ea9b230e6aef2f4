// @ts-check
// What a text, a file or a drag handed to the pet is, and how an imported workshop pet joins the
// saved list. Pure: the pet page (imports.js) does the reading, storing and showing.
import { decodePetInput, DEFAULT_PET_ID } from './pet-blueprint.js';
import { cleanId, isRecord, normalizeTheme } from './theme-kit.js';

/** @typedef {import('./types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('./types.js').PetTheme} PetTheme */

/** Files larger than this are refused unread, whether picked or dropped. */
export const MAX_IMPORT_BYTES = 2 * 1024 * 1024;
/** The saved workshop pets are kept to this many, the newest first. */
export const MAX_SAVED_CUSTOM_PETS = 24;
/** What the pages say when a picked or dropped file cannot be read. */
export const READ_ERROR_TOAST = '文件读取失败，请确认是有效的 .mizzlet-pet.json 或 .mizzlet.json';
/** The id of the preset theme file that brings the pets' own colours back. */
export const DEFAULT_THEME_ID = 'default';

/**
 * @typedef {{kind: 'empty'} | {kind: 'garbage'} | {kind: 'default'}
 *   | {kind: 'pet', pet: PetBlueprint, carriesId: boolean} | {kind: 'theme', theme: PetTheme}} ImportText
 */

/** @param {unknown} name @returns {boolean} a pet or theme file by its name */
export function acceptsImportFileName(name) {
  return typeof name === 'string' && /\.(json|mizzlet)$/i.test(name);
}

/** @param {string} text @returns {unknown} the parsed JSON, or undefined when it is none */
function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * The explicit "back to the default look" record: the preset default theme file,
 * `{"format": "mizzlet-theme", "id": "default"}` (its name and other members do not matter).
 * Only this clears a stored theme: any other JSON that is no theme is a mistake, and a mistake
 * must not throw away the theme the user chose.
 * @param {unknown} value
 */
export function isDefaultThemeRecord(value) {
  if (!isRecord(value)) return false;
  if (value.format !== undefined && value.format !== 'mizzlet-theme') return false;
  return cleanId(value.id, 32) === DEFAULT_THEME_ID && normalizeTheme(value) === null;
}

/**
 * A workshop pet from whatever the user handed in, and whether it brought an id of its own
 * (a blueprint file does; a share code never does, its pet gets a fresh one when decoded).
 * @param {unknown} raw a text or a record
 * @returns {{pet: PetBlueprint, carriesId: boolean} | null}
 */
export function decodeImportedPet(raw) {
  const pet = decodePetInput(raw);
  if (!pet) return null;
  const source = typeof raw === 'string' ? parseJson(raw.trim()) : raw;
  const ownId = isRecord(source) ? cleanId(source.id, 32) : '';
  return { pet, carriesId: Boolean(ownId) && ownId !== DEFAULT_PET_ID && ownId === pet.id };
}

/**
 * What a pasted, dropped or picked text is: a workshop pet first (share codes also when split
 * over lines), then a theme, then the explicit default-look record; other JSON and non-JSON are
 * both garbage.
 * @param {unknown} input @returns {ImportText}
 */
export function classifyImportText(input) {
  const text = typeof input === 'string' ? input.trim() : '';
  if (!text) return { kind: 'empty' };
  const imported = decodeImportedPet(text);
  if (imported) return { kind: 'pet', ...imported };
  const value = parseJson(text);
  if (value === undefined) return { kind: 'garbage' };
  const theme = normalizeTheme(value);
  if (theme) return { kind: 'theme', theme };
  return isDefaultThemeRecord(value) ? { kind: 'default' } : { kind: 'garbage' };
}

/**
 * The saved list after an import, and the pet as stored. The default blueprint's id and an empty
 * one are replaced by "pet-" and the time in base 36, made unique in the list. A pet that brought its own id replaces
 * only the saved pet with that id: two different pets may share a name and an author. A pet
 * without one (a share code) replaces the first saved pet of the same name and author, so the
 * same code imported twice stays one entry. The replaced pet keeps its place and its id;
 * a new pet goes first and the oldest fall off past the cap.
 * @param {readonly PetBlueprint[]} saved newest first
 * @param {PetBlueprint} pet normalised
 * @param {{carriesId: boolean, now: number}} options
 * @returns {{list: PetBlueprint[], stored: PetBlueprint, replaced: boolean}}
 */
export function mergeImportedPet(saved, pet, { carriesId, now }) {
  const index = carriesId
    ? saved.findIndex((p) => p.id === pet.id)
    : saved.findIndex((p) => p.name === pet.name && p.author === pet.author);
  if (index >= 0) {
    const stored = { ...pet, id: saved[index].id };
    const list = saved.slice(0, MAX_SAVED_CUSTOM_PETS);
    list[index] = stored;
    return { list, stored, replaced: true };
  }
  const stored = { ...pet, id: carriesId ? pet.id : freshPetId(saved, pet.id, now) };
  return { list: [stored, ...saved].slice(0, MAX_SAVED_CUSTOM_PETS), stored, replaced: false };
}

/**
 * An id no saved pet has: two codes decoded in the same millisecond got the same one.
 * @param {readonly PetBlueprint[]} saved @param {string} id @param {number} now
 */
function freshPetId(saved, id, now) {
  const taken = new Set(saved.map((p) => p.id));
  const base = id && id !== DEFAULT_PET_ID ? id : `pet-${Math.floor(now).toString(36)}`;
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base.slice(0, 28)}-${n.toString(36)}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** @param {readonly PetBlueprint[]} saved @param {string} id */
export function removeSavedPet(saved, id) {
  return saved.filter((p) => p.id !== id);
}

/** @param {ArrayLike<string> | null | undefined} types a drag's data types @returns {boolean} */
export function dragCarriesPayload(types) {
  const list = types ? Array.from(types) : [];
  return list.includes('Files') || list.includes('text/uri-list') || list.includes('text/plain');
}

/**
 * The drop hint's depth counter: entering and leaving nested elements fire in pairs.
 * @param {number} depth @param {'enter' | 'leave' | 'drop'} event @returns {number}
 */
export function nextDragDepth(depth, event) {
  if (event === 'enter') return depth + 1;
  if (event === 'leave') return Math.max(0, depth - 1);
  return 0;
}

/**
 * What to do with a drop: read the first file when its name is a pet or theme file (refused
 * unread above the size cap), else take a dropped workshop link; anything else is left alone.
 * @param {{file: {name: string, size: number} | null, uriList: string, plain: string}} drop
 * @returns {{kind: 'file'} | {kind: 'too-big'} | {kind: 'text', text: string} | {kind: 'none'}}
 */
export function chooseDropAction({ file, uriList, plain }) {
  if (file && acceptsImportFileName(file.name)) {
    return file.size > MAX_IMPORT_BYTES ? { kind: 'too-big' } : { kind: 'file' };
  }
  const text = uriList || plain;
  return text && decodePetInput(text) ? { kind: 'text', text } : { kind: 'none' };
}
