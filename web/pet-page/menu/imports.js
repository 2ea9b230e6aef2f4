// @ts-check
// Themes and workshop pets on the pet page: applying and storing a theme, the saved workshop pets,
// and every way one reaches the pet (paste, clipboard, file picker, drop, the OBS stream). What a
// text is and how the list changes is decided in import-rules.js.
import { normalizeTheme } from '../../shared/theme-kit.js';
import { KEYS, skinIdAt } from '../page-state.js';
import { clearOverlays } from '../frame-rules.js';
import { forgetKeys } from '../pet-reactions.js';
import { chooseCustomPet } from '../live-mount.js';
import { showImportHint } from './menu-commands.js';
import {
  chooseDropAction, classifyImportText, decodeImportedPet, dragCarriesPayload, mergeImportedPet, nextDragDepth,
  removeSavedPet, MAX_IMPORT_BYTES, READ_ERROR_TOAST,
} from '../../shared/import-rules.js';

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').PetBlueprint} PetBlueprint */
/** @typedef {import('../../shared/types.js').PetTheme} PetTheme */
/** @typedef {import('../../shared/page-env.js').Prefs} Prefs */
/** @typedef {LivePet & {setBlueprint?: (raw: unknown) => unknown}} MaybeWorkshopPet */
/** @typedef {{text(): Promise<string>, name: string, size: number}} ImportFile */

export const THEME_TOAST_MS = 3200;
export const PET_TOAST_MS = 3800;
export const PARSE_ERROR_TOAST_MS = 3600;
export const PICKER_ERROR_TOAST_MS = 3600;
export const READ_ERROR_TOAST_MS = 3400;
export const DEFAULT_LOOK_TOAST = '已恢复原版默认主题';
export const PARSE_ERROR_TOAST = '解析失败，请确认是有效的工坊链接、.mizzlet-pet.json 或 .mizzlet.json';
export const NO_LINK_IN_CLIPBOARD_HINT = '剪贴板未检测到工坊链接，请直接粘贴下方或点「选文件」导入：';

/** @typedef {import('../../shared/types.js').WorkshopState} WorkshopState */

/** The theme and the saved workshop pets as start-up read them from storage. @param {WorkshopState} workshop @param {WorkshopState} stored */
export function restoreWorkshop(workshop, { customTheme, customPets }) {
  workshop.customTheme = customTheme;
  workshop.customPets = customPets;
}
const MENU_AT = Object.freeze({ x: 180, y: 40 });

/** @param {unknown} e @returns {string} a command's error as text */
const errorText = (e) => (typeof e === 'string' ? e : e instanceof Error ? e.message : '');

/**
 * `workshop` is the imports' own part of the page's record; the parts in `others` change only
 * through their owners' functions (the menu's position is read).
 * @param {{workshop: S['workshop'], others: {pet: S['pet'], input: S['input'], anim: S['anim'], menu: S['menu']},
 *   win: Window, doc: Document, shell: boolean,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>, prefs: Prefs,
 *   mount: {mountLive(id: string, blueprint?: PetBlueprint | null): Promise<unknown>, switchSkin(id: string): Promise<void>,
 *     saveCustomPets(): void, getLive(): LivePet | null},
 *   hooks: {showToast(text: string, kind: 'latest' | 'error', autoHideMs: number): void, layoutHud(): void,
 *     updateMenuState(): void, wakeFrame(): void, hideKeyBadge(): void, syncHitShape(): void,
 *     openMenu(x: number, y: number): void},
 *   now?: () => number}} deps
 */
export function createImports({ workshop, others, win, doc, shell, invoke, prefs, mount, hooks, now = Date.now }) {
  /**
   * Makes `raw` the theme in force (null or no theme: the default look).
   * @param {unknown} raw
   * @param {{persist?: boolean, toast?: boolean, switchIfSpecified?: boolean}} [options]
   */
  async function applyCustomTheme(raw, { persist = true, toast = true, switchIfSpecified = false } = {}) {
    const theme = normalizeTheme(raw);
    workshop.customTheme = theme;
    if (persist) {
      if (theme) prefs.set(KEYS.theme, JSON.stringify(theme));
      else prefs.remove(KEYS.theme);
    }
    if (switchIfSpecified && theme?.skin && theme.skin !== skinIdAt(others.pet.skinIndex)) {
      // The new pet's mount dresses it in the theme.
      await mount.switchSkin(theme.skin);
    } else {
      // A workshop pet wears it too, until it is mounted again.
      mount.getLive()?.setTheme?.(theme);
    }
    hooks.layoutHud();
    hooks.updateMenuState();
    hooks.wakeFrame();
    if (toast) hooks.showToast(theme ? `已加载主题：${theme.name}` : DEFAULT_LOOK_TOAST, 'latest', THEME_TOAST_MS);
  }

  /** @param {string} petId */
  async function switchToCustomPet(petId) {
    const pet = workshop.customPets.find((p) => p.id === petId);
    if (!pet) return;
    chooseCustomPet(others.pet, pet);
    mount.saveCustomPets();
    const live = /** @type {MaybeWorkshopPet | null} */ (mount.getLive());
    if (live?.id === 'custom' && typeof live.setBlueprint === 'function') live.setBlueprint(pet);
    else await mount.mountLive('custom', pet);
    hooks.hideKeyBadge();
    forgetKeys(others.input);
    clearOverlays(others.anim);
    hooks.syncHitShape();
    hooks.updateMenuState();
    hooks.wakeFrame();
  }

  /**
   * Saves a workshop pet (a text or a record) and, by default, shows it.
   * @param {unknown} raw @param {{activate?: boolean, toast?: boolean}} [options]
   * @returns {Promise<PetBlueprint | null>} the pet as saved; null when `raw` holds none
   */
  async function importCustomPetBlueprint(raw, { activate = true, toast = true } = {}) {
    const imported = decodeImportedPet(raw);
    if (!imported) return null;
    const { list, stored } = mergeImportedPet(workshop.customPets, imported.pet, { carriesId: imported.carriesId, now: now() });
    workshop.customPets = list;
    if (others.pet.activeCustomPetId === stored.id) chooseCustomPet(others.pet, stored);
    if (activate) {
      await switchToCustomPet(stored.id);
    } else {
      mount.saveCustomPets();
      hooks.updateMenuState();
    }
    if (toast) hooks.showToast(`已导入 3D 工坊角色「${stored.name}」！已保存至宠物列表`, 'latest', PET_TOAST_MS);
    return stored;
  }

  /** @param {string} petId */
  async function removeCustomPet(petId) {
    const wasActive = others.pet.activeCustomPetId === petId;
    workshop.customPets = removeSavedPet(workshop.customPets, petId);
    if (wasActive) chooseCustomPet(others.pet, null);
    mount.saveCustomPets();
    if (wasActive) await mount.switchSkin(skinIdAt(others.pet.skinIndex));
    else hooks.updateMenuState();
  }

  /**
   * Takes in a pasted, dropped or picked text.
   * @param {unknown} text @param {string} [_fileName] not used: the content says what it is
   * @returns {Promise<boolean>} whether something was applied
   */
  async function loadThemeOrPetText(text, _fileName) {
    try {
      const found = classifyImportText(text);
      switch (found.kind) {
        case 'empty':
          return false;
        case 'pet':
          await importCustomPetBlueprint(text);
          return true;
        case 'theme':
          await applyCustomTheme(found.theme, { switchIfSpecified: true });
          return true;
        case 'default':
          await applyCustomTheme(null);
          return true;
        default:
          break;
      }
    } catch (e) {
      console.warn('import failed', e);
    }
    hooks.showToast(PARSE_ERROR_TOAST, 'error', PARSE_ERROR_TOAST_MS);
    return false;
  }

  /** @param {ImportFile | null | undefined} file */
  async function loadThemeFromFile(file) {
    if (!file) return;
    let text;
    try {
      // A file no import could be is never read whole into the page.
      if (file.size > MAX_IMPORT_BYTES) throw new RangeError(`file of ${file.size} bytes`);
      text = await file.text();
    } catch (e) {
      console.warn('import file not read', e);
      hooks.showToast(READ_ERROR_TOAST, 'error', READ_ERROR_TOAST_MS);
      return;
    }
    await loadThemeOrPetText(text, file.name);
  }

  const fileInput = () => /** @type {HTMLInputElement | null} */ (doc.getElementById('theme-file-input'));

  /** @returns {Promise<boolean>} */
  async function openNativeImportPicker() {
    if (!shell) {
      fileInput()?.click();
      return true;
    }
    /** @type {unknown} */
    let picked;
    try {
      picked = await invoke('pick_import_file');
    } catch (e) {
      hooks.showToast(`打开文件选择器失败：${errorText(e)}`, 'error', PICKER_ERROR_TOAST_MS);
      return false;
    }
    const file = /** @type {{content?: unknown, name?: unknown} | null} */ (picked && typeof picked === 'object' ? picked : null);
    if (typeof file?.content !== 'string' || !file.content) return false;
    return loadThemeOrPetText(file.content, typeof file.name === 'string' ? file.name : '');
  }

  /** @returns {Promise<string>} the clipboard's text, empty when there is none or it cannot be read */
  async function readClipboard() {
    /** @type {unknown} */
    let text = '';
    if (shell) text = await invoke('read_clipboard_text').catch(() => '');
    if (typeof text !== 'string' || !text.trim()) {
      const clipboard = win.navigator.clipboard;
      text = typeof clipboard?.readText === 'function' ? await clipboard.readText().catch(() => '') : '';
    }
    return typeof text === 'string' ? text : '';
  }

  /**
   * A workshop link from the clipboard; themes are only taken from files and pastes. Without one
   * the paste panel opens with its hint, so the user can paste or pick a file instead.
   * @returns {Promise<boolean>}
   */
  async function importWorkshopFromClipboard() {
    const text = await readClipboard();
    const found = classifyImportText(text);
    if (found.kind === 'pet') {
      await importCustomPetBlueprint(text);
      return true;
    }
    showImportHint(others.menu, NO_LINK_IN_CLIPBOARD_HINT);
    const at = others.menu.at ?? MENU_AT;
    hooks.openMenu(at.x, at.y);
    return false;
  }

  /** The OBS copy follows the desktop pet's theme: nothing stored, nothing shown. @param {unknown} theme */
  const applyObsTheme = (theme) => applyCustomTheme(theme, { persist: false, toast: false });

  // --- the hidden file input and drops onto the window -----------------------------------

  let dragDepth = 0;
  /** @param {boolean} on */
  const showDropHint = (on) => {
    const hint = doc.getElementById('drop-hint');
    if (hint) hint.hidden = !on;
  };

  /** @param {DragEvent} e */
  function onDragEnter(e) {
    if (!dragCarriesPayload(e.dataTransfer?.types)) return;
    dragDepth = nextDragDepth(dragDepth, 'enter');
    showDropHint(true);
  }

  /** @param {DragEvent} e */
  function onDragOver(e) {
    if (!dragCarriesPayload(e.dataTransfer?.types)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  }

  function onDragLeave() {
    dragDepth = nextDragDepth(dragDepth, 'leave');
    if (dragDepth === 0) showDropHint(false);
  }

  /** @param {DragEvent} e */
  function onDrop(e) {
    dragDepth = nextDragDepth(dragDepth, 'drop');
    showDropHint(false);
    const data = e.dataTransfer;
    if (!data) return;
    const file = data.files?.[0] ?? null;
    const action = chooseDropAction({
      file: file ? { name: file.name, size: file.size } : null,
      uriList: data.getData('text/uri-list') ?? '',
      plain: data.getData('text/plain') ?? '',
    });
    // Never left to the web view: it would open the dropped file in place of the pet.
    e.preventDefault();
    if (action.kind === 'none') return;
    if (action.kind === 'text') void loadThemeOrPetText(action.text);
    else void loadThemeFromFile(file);
  }

  /** Listens for drops on the window and for files chosen in the hidden input. */
  function attach() {
    win.addEventListener('dragenter', onDragEnter);
    win.addEventListener('dragover', onDragOver);
    win.addEventListener('dragleave', onDragLeave);
    win.addEventListener('drop', onDrop);
    const input = fileInput();
    input?.addEventListener('change', () => {
      const file = input.files?.[0] ?? null;
      // Cleared first, so that choosing the same file again is a change too.
      input.value = '';
      void loadThemeFromFile(file);
    });
  }

  return {
    applyCustomTheme, switchToCustomPet, importCustomPetBlueprint, removeCustomPet, loadThemeOrPetText,
    loadThemeFromFile, openNativeImportPicker, importWorkshopFromClipboard, applyObsTheme, attach,
    resetTheme: () => applyCustomTheme(null),
  };
}
