// @ts-check
// The row of pet choices in the control centre and the in-page menu: seven built-in skins and
// the saved workshop pets, collapsed to six slots at most. The layout is a pure function; the
// renderer applies it to a picker element of either page.

/** @typedef {{id: string, name?: unknown, color?: unknown, colors?: {primary?: unknown}}} PickerPet */
/**
 * @typedef {{
 *   totalCount: number, needsToggle: boolean, expanded: boolean, visibleSkinIndices: number[],
 *   visibleCustomPets: PickerPet[], hiddenCount: number, showInlineMore: boolean,
 *   showCollapseBar: boolean, lastRowSpan: 'full' | 'half' | 'normal',
 * }} SkinPickerLayout
 */

export const MAX_COLLAPSED_SLOTS = 6;
const DEFAULT_PET_COLOR = '#38bdf8';
const SPAN_CLASSES = ['span-full', 'span-half'];

/**
 * @param {{skinIds: string[], activeSkin?: string | null, customPets?: PickerPet[] | null,
 *   activeCustomPetId?: string | null, expanded?: boolean, maxCollapsedSlots?: number}} input
 * @returns {SkinPickerLayout}
 */
export function computeSkinPickerLayout({
  skinIds, activeSkin = null, customPets = [], activeCustomPetId = null, expanded = false,
  maxCollapsedSlots = MAX_COLLAPSED_SLOTS,
}) {
  const pets = Array.isArray(customPets) ? customPets : [];
  const n = skinIds.length;
  const m = pets.length;
  const totalCount = n + m;
  const needsToggle = totalCount > maxCollapsedSlots;
  const isExpanded = needsToggle && Boolean(expanded);
  const all = skinIds.map((_, i) => i);

  /** @type {number[]} */
  let visibleSkinIndices = all;
  let visibleCustomPets = pets;
  let showInlineMore = false;
  if (needsToggle && !isExpanded) {
    const slots = Math.min(n, Math.max(1, maxCollapsedSlots - 1));
    // A workshop pet in use lights no skin, so the skin row need not make room for one.
    const active = activeCustomPetId ? -1 : skinIds.indexOf(activeSkin ?? '');
    visibleSkinIndices = active >= slots ? [...all.slice(0, slots - 1), active] : all.slice(0, slots);
    visibleCustomPets = activeCustomPetId ? pets.filter((p) => p.id === activeCustomPetId) : [];
    showInlineMore = true;
  }
  const hiddenCount = (n - visibleSkinIndices.length) + (m - visibleCustomPets.length);
  const gridCount = visibleSkinIndices.length + (showInlineMore ? 1 : 0);
  const rest = gridCount % 3;
  return {
    totalCount, needsToggle, expanded: isExpanded, visibleSkinIndices, visibleCustomPets, hiddenCount,
    showInlineMore, showCollapseBar: isExpanded, lastRowSpan: rest === 1 ? 'full' : rest === 2 ? 'half' : 'normal',
  };
}

/** @param {PickerPet} pet @returns {string} a colour the style sheet may take: a hex colour, else the default */
function petColor(pet) {
  for (const c of [pet.color, pet.colors?.primary]) if (typeof c === 'string' && /^#[0-9a-f]{3,8}$/i.test(c)) return c;
  return DEFAULT_PET_COLOR;
}

/**
 * @param {Document} doc @param {string} act @param {string} petId @param {string} title
 * @returns {HTMLButtonElement}
 */
function petButton(doc, act, petId, title) {
  const b = doc.createElement('button');
  b.type = 'button';
  b.dataset.act = act;
  b.dataset.petId = petId;
  b.title = title;
  return b;
}

/**
 * Workshop pet chips; names are the user's text, set as text.
 * @param {HTMLElement} bar @param {PickerPet[]} pets @param {string | null} activeId
 */
function renderPetChips(bar, pets, activeId) {
  const doc = bar.ownerDocument;
  bar.replaceChildren();
  for (const pet of pets) {
    const name = typeof pet.name === 'string' ? pet.name : '';
    const chip = doc.createElement('div');
    chip.className = 'custom-pet-chip';
    chip.classList.toggle('active', pet.id === activeId);
    const main = petButton(doc, 'custom-pet', pet.id, `切换到工坊角色：${name}`);
    main.className = 'custom-pet-main';
    const dot = doc.createElement('span');
    dot.className = 'custom-pet-dot';
    dot.style.background = petColor(pet);
    const label = doc.createElement('span');
    label.className = 'custom-pet-name';
    label.textContent = name;
    main.append(dot, label);
    const edit = petButton(doc, 'custom-pet-edit', pet.id, '在 3D 创意工坊中继续编辑或分享');
    edit.className = 'custom-pet-edit';
    edit.textContent = '✎';
    const del = petButton(doc, 'custom-pet-del', pet.id, '移除该角色');
    del.className = 'custom-pet-del';
    del.textContent = '×';
    chip.append(main, edit, del);
    bar.append(chip);
  }
}

/** @param {HTMLElement} button @param {string} selector @param {string} text */
function setLabel(button, selector, text) {
  const part = button.querySelector(selector);
  if (part) part.textContent = text;
  else button.textContent = text;
}

/**
 * Renders the layout into a picker holding the skin buttons (`data-skin`), the "more" button
 * (.skin-more-btn), the collapse bar (.skin-collapse-bar) and the workshop pet bar
 * (.custom-pets-bar).
 * @param {{pickerEl: HTMLElement | null | undefined, activeSkin?: string | null, customPets?: PickerPet[] | null,
 *   activeCustomPetId?: string | null, expanded?: boolean, maxCollapsedSlots?: number}} input
 * @returns {SkinPickerLayout | undefined}
 */
export function applySkinPickerDOM({ pickerEl, activeSkin = null, customPets = [], activeCustomPetId = null, expanded = false, maxCollapsedSlots }) {
  if (!pickerEl) return undefined;
  const buttons = /** @type {HTMLElement[]} */ ([...pickerEl.querySelectorAll('[data-skin]')]);
  const skinIds = buttons.map((b) => b.dataset.skin ?? '');
  const activePet = activeCustomPetId || null;
  const layout = computeSkinPickerLayout({ skinIds, activeSkin, customPets, activeCustomPetId: activePet, expanded, maxCollapsedSlots });

  /** @type {HTMLElement[]} */
  const shown = [];
  buttons.forEach((b, i) => {
    const lit = !activePet && skinIds[i] === activeSkin;
    b.classList.toggle('active', lit);
    b.setAttribute('aria-checked', String(lit));
    b.classList.remove(...SPAN_CLASSES);
    b.hidden = !layout.visibleSkinIndices.includes(i);
    if (!b.hidden) shown.push(b);
  });

  const more = /** @type {HTMLElement | null} */ (pickerEl.querySelector('.skin-more-btn'));
  if (more) {
    more.classList.remove(...SPAN_CLASSES);
    more.hidden = !layout.showInlineMore;
    more.setAttribute('aria-expanded', 'false');
    setLabel(more, '.skin-more-label', layout.hiddenCount > 0 ? `更多 +${layout.hiddenCount}` : '全部');
    more.title = `展开全部 ${layout.totalCount} 个角色`;
    if (!more.hidden) shown.push(more);
  }
  if (layout.lastRowSpan === 'full') shown.at(-1)?.classList.add('span-full');
  if (layout.lastRowSpan === 'half') for (const el of shown.slice(-2)) el.classList.add('span-half');

  const bar = /** @type {HTMLElement | null} */ (pickerEl.querySelector('.custom-pets-bar'));
  if (bar) {
    renderPetChips(bar, layout.visibleCustomPets, activePet);
    bar.hidden = layout.visibleCustomPets.length === 0;
  }

  const collapse = /** @type {HTMLElement | null} */ (pickerEl.querySelector('.skin-collapse-bar'));
  if (collapse) {
    collapse.hidden = !layout.showCollapseBar;
    collapse.setAttribute('aria-expanded', 'true');
    setLabel(collapse, '.skin-collapse-label', `收起角色（共 ${layout.totalCount} 个）`);
  }
  pickerEl.classList.toggle('is-expanded', layout.expanded);
  return layout;
}
