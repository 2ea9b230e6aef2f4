// @ts-check
// Workshop pets as text: the blueprint record, its share code ("mz1." + base64url of the compact
// JSON) and the decoding of whatever a user pastes (a link, a chat message, a file's JSON).
import { isRecord, normalizeAccessory, normalizeHexColor, clipText, cleanId } from './theme-kit.js';

/** @typedef {import('./types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('./types.js').PetColors} PetColors */
/** @typedef {import('./types.js').PetParts} PetParts */
/** @typedef {import('./types.js').PetShape} PetShape */

/** The online workshop where pets are built; a setting of this build. */
export const WORKSHOP_PUBLIC_URL = 'https://mizzlet.app/workshop';
export const SHARE_CODE_PREFIX = 'mz1.';
export const DEFAULT_PET_ID = 'custom-pet';
export const DEFAULT_PET_NAME = '我的小宠';

/** @type {Readonly<PetColors>} */
const DEFAULT_COLORS = Object.freeze({ primary: '#f2c38f', secondary: '#fff4e6', accent: '#ff8fa3', outline: '#3b2f2f' });
/** Choices of each part; the first is the default. @type {Readonly<Record<Exclude<keyof PetParts, 'accessory'>, readonly string[]>>} */
export const PART_CHOICES = Object.freeze({
  ears: Object.freeze(['round', 'pointy', 'bunny', 'bear', 'none']),
  tail: Object.freeze(['short', 'long', 'fluffy', 'none']),
  eyes: Object.freeze(['dot', 'round', 'sleepy', 'sparkle']),
  mouth: Object.freeze(['smile', 'cat', 'none']),
});
/** Proportions as factors of the base figure, with their bounds. */
/** @type {Readonly<Record<'head' | 'body' | 'ear', readonly [number, number]>>} */
const SHAPE_BOUNDS = Object.freeze({ head: [0.8, 1.3], body: [0.8, 1.3], ear: [0.6, 1.5] });

/** @param {unknown} v @param {number} lo @param {number} hi */
const clampFactor = (v, lo, hi) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : 1);

/**
 * Every field defaulted and clamped; a value that is not a record gives the default pet.
 * A record without an id gets "pet-" and its creation time in base 36. Never throws.
 * @param {unknown} raw @param {{now?: () => number}} [seams]
 * @returns {PetBlueprint}
 */
export function normalizePetBlueprint(raw, seams = {}) {
  const src = isRecord(raw) ? raw : null;
  const now = seams.now ?? Date.now;
  const created = Number(src?.createdAt);
  const createdAt = Number.isSafeInteger(created) && created > 0 ? created : (src ? Math.floor(now()) : 0);
  const colorsIn = isRecord(src?.colors) ? src.colors : {};
  const partsIn = isRecord(src?.parts) ? src.parts : {};
  const shapeIn = isRecord(src?.shape) ? src.shape : {};
  /** @type {PetColors} */
  const colors = {
    primary: normalizeHexColor(colorsIn.primary) ?? DEFAULT_COLORS.primary,
    secondary: normalizeHexColor(colorsIn.secondary) ?? DEFAULT_COLORS.secondary,
    accent: normalizeHexColor(colorsIn.accent) ?? DEFAULT_COLORS.accent,
    outline: normalizeHexColor(colorsIn.outline) ?? DEFAULT_COLORS.outline,
  };
  /** @param {keyof typeof PART_CHOICES} part */
  const choice = (part) => {
    const list = PART_CHOICES[part];
    return list.includes(partsIn[part]) ? partsIn[part] : list[0];
  };
  return {
    format: 'mizzlet-pet',
    version: 2,
    id: src ? cleanId(src.id, 32) || `pet-${createdAt.toString(36)}` : DEFAULT_PET_ID,
    name: clipText(src?.name, 28, DEFAULT_PET_NAME),
    author: clipText(src?.author, 28, ''),
    createdAt,
    colors,
    parts: {
      ears: choice('ears'),
      tail: choice('tail'),
      eyes: choice('eyes'),
      mouth: choice('mouth'),
      accessory: normalizeAccessory(partsIn.accessory),
    },
    shape: {
      head: clampFactor(shapeIn.head, ...SHAPE_BOUNDS.head),
      body: clampFactor(shapeIn.body, ...SHAPE_BOUNDS.body),
      ear: clampFactor(shapeIn.ear, ...SHAPE_BOUNDS.ear),
    },
  };
}

/** @param {string} text */
function toBase64Url(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** @param {string} code @returns {string} throws on text that is not base64url of UTF-8 */
function fromBase64Url(code) {
  const b64 = code.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/**
 * The share code of a pet. Codes carry no id or creation time: whoever imports a code
 * makes it their own pet.
 * @param {unknown} blueprint
 */
export function encodePetShareCode(blueprint) {
  const { name, author, colors, parts, shape } = normalizePetBlueprint(blueprint);
  return SHARE_CODE_PREFIX + toBase64Url(JSON.stringify({ v: 2, name, author, colors, parts, shape }));
}

/** @param {unknown} blueprint @returns {string} the workshop page with the pet in its fragment */
export function buildWorkshopShareUrl(blueprint) {
  const base = WORKSHOP_PUBLIC_URL.split(/[?#]/)[0];
  return `${base}#pet=${encodePetShareCode(blueprint)}`;
}

/** A record is taken for a pet when it says so, or has a pet's colours or parts. @param {unknown} v */
const looksLikePet = (v) =>
  isRecord(v) && (v.format === 'mizzlet-pet' || (v.format === undefined && (isRecord(v.colors) || isRecord(v.parts))));

const SHARE_CODE = /mz1\.([A-Za-z0-9_-]+)/;

/** @param {string} text @returns {PetBlueprint | null} the pet of the first share code in the text */
function decodeFirstCode(text) {
  const m = SHARE_CODE.exec(text);
  if (!m) return null;
  try {
    const value = JSON.parse(fromBase64Url(m[1]));
    return isRecord(value) ? normalizePetBlueprint(value) : null;
  } catch {
    return null;
  }
}

/**
 * Whatever a user hands in, as a pet: a record, or a text holding a share code (also one that
 * a chat wrapped over lines), or a pet's JSON. Null for anything else; never throws.
 * @param {unknown} input @returns {PetBlueprint | null}
 */
export function decodePetInput(input) {
  if (isRecord(input)) return looksLikePet(input) ? normalizePetBlueprint(input) : null;
  if (typeof input !== 'string') return null;
  const text = input.trim();
  if (!text) return null;
  const found = decodeFirstCode(text) ?? decodeFirstCode(text.replace(/[\r\n\t]/g, ''));
  if (found) return found;
  try {
    const value = JSON.parse(text);
    return looksLikePet(value) ? normalizePetBlueprint(value) : null;
  } catch {
    return null;
  }
}
