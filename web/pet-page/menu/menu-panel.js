// @ts-check
// The in-page menu of a browser preview, as the document shows it: its switches, the AI group,
// the whole menu written from a snapshot, its place beside the pointer, and the page's own input
// that opens it and hands its actions on. Outside texts (tool names, details) go in as text.
import { applySkinPickerDOM } from '../../centre/skin-picker.js';
import { getAiToolColor } from '../../shared/ai-tools.js';
import {
  aiToolChip, applyUpdateItem, applyVersionPill, paintSkinSwatches, renderAiToolsSummary,
} from '../../centre/menu-view.js';

/** @typedef {import('./menu-model.js').PetMenuSnapshot} PetMenuSnapshot */
/** @typedef {import('./menu-model.js').ShownAiStatus} ShownAiStatus */
/** @typedef {import('../../shared/ai-tools.js').AiToolMenuEntry} AiToolMenuEntry */
/** @typedef {import('./menu-model.js').PetMenuAction} PetMenuAction */

const ATTENTION_DOT = '#df8446';

/** @param {HTMLElement | null} el @param {boolean} on */
const setSwitch = (el, on) => {
  el?.classList.toggle('on', on);
  el?.setAttribute('aria-checked', String(on));
};

/**
 * The menu in `doc`. `formatAiDetail` words a tool's detail as the menu shows it.
 * @param {{win: Window, doc: Document, formatAiDetail: (s: ShownAiStatus) => string}} o
 */
export function createMenuPanel({ win, doc, formatAiDetail }) {
  const menuEl = () => doc.getElementById('menu');
  const byId = (/** @type {string} */ id) => doc.getElementById(id);

  /**
   * The AI group: the active tools and, when its panel is open, every tool's chip.
   * @param {boolean} enabled the monitor is on @param {ShownAiStatus[]} active @param {AiToolMenuEntry[]} tools
   * @param {boolean} toolsOpen
   */
  function renderAiList(enabled, active, tools, toolsOpen) {
    const list = byId('ai-menu-list');
    const activeList = byId('ai-active-list');
    const grid = byId('ai-tools-grid');
    if (list && activeList && grid) {
      if (!enabled) {
        list.hidden = true;
        activeList.replaceChildren();
        activeList.hidden = true;
        grid.hidden = true;
      } else {
        list.hidden = false;
        activeList.replaceChildren(...active.map((s) => {
          const b = doc.createElement('button');
          b.type = 'button';
          b.className = 'ai-active-item';
          b.dataset.act = 'ai-focus';
          b.dataset.aiId = s.id;
          const dot = doc.createElement('span');
          dot.className = 'ai-dot';
          dot.style.background = s.state === 'attention' ? ATTENTION_DOT : getAiToolColor(s.id);
          const name = doc.createElement('span');
          name.textContent = s.name ?? s.id;
          const detail = doc.createElement('span');
          detail.className = 'ai-detail';
          detail.textContent = formatAiDetail(s);
          b.append(dot, name, detail);
          return b;
        }));
        activeList.hidden = activeList.childElementCount === 0;
        renderAiToolsSummary(doc, tools);
        grid.hidden = !toolsOpen;
        grid.replaceChildren(...tools.map((t) => aiToolChip(doc, t)));
      }
    }
  }

  /** Everything the in-page menu shows, from `snap`. @param {PetMenuSnapshot} snap @param {ShownAiStatus[]} active */
  function applySnapshot(snap, active) {
    const version = byId('app-version');
    if (version) applyVersionPill(version, snap);
    applySkinPickerDOM({
      pickerEl: byId('skin-picker'), activeSkin: snap.skin, customPets: snap.customPets,
      activeCustomPetId: snap.activeCustomPetId, expanded: snap.menuSkinsOpen,
    });
    const scaleValue = byId('scale-value');
    if (scaleValue) scaleValue.textContent = `${Math.round(snap.scale * 100)}%`;
    const menu = menuEl();
    for (const [act, enabled] of [['size-down', snap.canSizeDown], ['size-up', snap.canSizeUp]]) {
      const b = /** @type {HTMLButtonElement | null | undefined} */ (menu?.querySelector(`[data-act="${act}"]`));
      if (b) b.disabled = !enabled;
    }
    for (const el of /** @type {HTMLElement[]} */ ([...(menu?.querySelectorAll('[data-toggle]') ?? [])])) {
      const key = /** @type {keyof PetMenuSnapshot['toggles']} */ (el.dataset.toggle);
      setSwitch(el, Boolean(snap.toggles[key]));
    }
    for (const el of /** @type {HTMLElement[]} */ ([...(menu?.querySelectorAll('[data-encourage-mode]') ?? [])])) {
      const on = el.dataset.encourageMode === snap.encourage.mode;
      el.classList.toggle('active', on);
      el.setAttribute('aria-checked', String(on));
    }
    byId('encourage-break-btn')?.classList.toggle('is-muted', snap.encourage.mode !== 'gentle');
    const themeReset = byId('menu-theme-reset');
    if (themeReset) themeReset.hidden = !snap.customThemeName;
    const themeLabel = byId('theme-label');
    if (themeLabel) themeLabel.textContent = snap.customThemeName ? `主题：${snap.customThemeName}` : '导入角色 / 主题文件';
    const themeKbd = byId('theme-kbd');
    if (themeKbd) themeKbd.textContent = snap.customThemeName ? '已应用' : 'JSON';
    const more = byId('menu-more');
    if (more) more.hidden = !snap.menuMoreOpen;
    const importPanel = byId('workshop-import-panel');
    if (importPanel) importPanel.hidden = !snap.menuImportOpen;
    const hint = byId('ws-imp-hint');
    if (hint && snap.menuImportHint) {
      hint.textContent = snap.menuImportHint;
      hint.classList.toggle('is-err', snap.menuImportHintErr);
    }
    const badge = byId('ai-menu-count');
    if (badge) {
      badge.textContent = snap.aiCount ? String(snap.aiCount) : '';
      badge.hidden = snap.aiCount === 0;
      badge.classList.toggle('working', snap.aiWorkingOnly);
    }
    renderAiList(snap.toggles.ai, active, snap.aiTools, snap.menuAiToolsOpen);
    const update = byId('menu-update');
    if (update) applyUpdateItem(update, byId('update-label'), byId('update-badge'), snap.updateInfo);
    const perm = /** @type {HTMLElement | null | undefined} */ (menu?.querySelector('[data-act="perm"]'));
    if (perm) perm.hidden = snap.permission;
  }

  /**
   * Shows the menu at the pointer, kept inside the window; the scroll stays with `preserveScroll`.
   * @param {number} x @param {number} y @param {boolean} preserveScroll
   */
  function place(x, y, preserveScroll) {
    const menu = menuEl();
    if (!menu) return;
    menu.hidden = false;
    menu.style.zoom = '';
    const vw = win.innerWidth;
    const vh = win.innerHeight;
    const maxW = Math.max(160, vw - 12);
    const maxH = Math.max(140, vh - 12);
    const mw = Math.min(Math.ceil(menu.offsetWidth || 224), maxW);
    const mh = Math.min(Math.ceil(menu.scrollHeight || 340), maxH);
    const left = Math.max(6, Math.min(x, vw - mw - 6));
    let top = y + mh > vh - 6 ? y - mh : y;
    top = Math.max(6, Math.min(top, vh - mh - 6));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
    menu.style.maxHeight = `${maxH}px`;
    if (!preserveScroll) menu.scrollTop = 0;
    menu.classList.add('open');
  }

  /** Takes the menu away; a preview's menu also hides. @param {boolean} shell */
  function hide(shell) {
    const menu = menuEl();
    menu?.classList.remove('open');
    if (menu && !shell) menu.hidden = true;
  }

  /**
   * The page's own input for the menu: its clicks hand their act and data, a double click on the
   * scale resets it, Escape and a right click on the pet go to the callbacks; a dropped file or
   * link never replaces the page.
   * @param {{onAction: (act: string | undefined, data: PetMenuAction) => void, onSizeReset: () => void, onEscape: () => void,
   *   onMenuAt: (x: number, y: number) => void}} o
   */
  function listen({ onAction, onSizeReset, onEscape, onMenuAt }) {
    const menu = menuEl();
    paintSkinSwatches(menu);
    // The in-page menu: a click on (or inside) an element with an action hands that act and
    // the element's data attributes.
    menu?.addEventListener('click', (e) => {
      const target = /** @type {HTMLElement | null} */ (/** @type {HTMLElement} */ (e.target).closest?.('[data-act]'));
      if (!target || !menu.contains(target)) return;
      const d = target.dataset;
      onAction(d.act, { skin: d.skin, aiId: d.aiId, petId: d.petId, mode: d.encourageMode });
    });
    byId('scale-value')?.addEventListener('dblclick', () => {
      onSizeReset();
    });
    win.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') onEscape();
    });
    // The window never shows the browser's own menu; a right click on the pet opens ours.
    win.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      const t = /** @type {HTMLElement | null} */ (e.target);
      if (t && (t.id === 'stage' || t.id === 'stage3d')) onMenuAt(e.clientX, e.clientY);
    });
    // A dropped file or link never replaces the page.
    for (const type of ['dragover', 'drop']) win.addEventListener(type, (e) => e.preventDefault());
  }

  return {
    renderAiList, applySnapshot, place, hide, listen,
    /** The import panel's text box. */
    importBox: () => /** @type {HTMLTextAreaElement | null} */ (byId('ws-imp-text')),
    /** The "more" panel comes into view. */
    revealMore: () => byId('menu-more')?.scrollIntoView({ block: 'nearest', behavior: 'smooth' }),
    /** In shell mode the permission guide is a window of its own: the page's tip never shows. */
    hideTip() {
      const tip = byId('tip');
      if (tip) tip.hidden = true;
    },
  };
}
