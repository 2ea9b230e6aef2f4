// @ts-check
// The cursor studio, page of the window "cursor-studio": previews the four animated cursor
// packs, installs one as the cursor scheme in one click, resizes the installed pack live,
// switches the desktop pet to the pack's character and restores the system cursors. All the
// installing is the native side's (apply_cursor_pack, restore_system_cursors,
// get_cursor_theme_status, cursor_notice_seen, "cursor-theme-changed"); without the page
// interface the page runs as a preview.
import {
  CURSOR_PACKS, CURSOR_SIZES, CURSOR_STATES, clampCursorPx, getPackById, getStateById, resolveCursorSize, sizeText,
} from './cursor-packs.js';
import { buildCursorPackPayloadAsync, createScratchCanvas, loadCursorRenderer } from './pack-builder.js';

/**
 * @typedef {import('../shared/types.js').PageInterface} PageInterface
 * @typedef {import('./cursor-packs.js').CursorPack} CursorPack
 * @typedef {import('./cursor-packs.js').CursorSize} CursorSize
 * @typedef {import('./scene-kit.js').FrameRenderer} FrameRenderer
 * @typedef {import('./cursor-kit.js').AnyCanvas} AnyCanvas
 * @typedef {{
 *   active: boolean, packId?: string | null, packName?: string | null, sizeId?: string | null,
 *   sizePx?: number | null, appliedAt?: number | null, platform?: string, supported?: boolean,
 *   notice?: string, notShownOn?: string[],
 * }} CursorThemeStatus
 */

const win = /** @type {Window & {__MIZZLET__?: PageInterface}} */ (window);
const bridge = win.__MIZZLET__ ?? null;

const KEY_PACK = 'mizzlet.cursor.pack';
const KEY_SIZE_PX = 'mizzlet.cursor.sizePx';
const KEY_SIZE_ID = 'mizzlet.cursor.size';
const APPLY_LABEL = '一键应用指针';
const HERO_SIDE = 256;
const GRID_SIDE = 164;
const TRUE_SIDE = 168;

const PREVIEW_APPLY = '当前处于浏览器预览模式，请在 Mizzlet 桌面应用中点击「一键应用指针」。';
const PREVIEW_RESTORE = '当前处于浏览器预览模式，请在 Mizzlet 桌面应用中恢复系统默认指针。';

// --- elements ------------------------------------------------------------------------------

/** @template {HTMLElement} E @param {string} id @returns {E} */
const el = (id) => /** @type {E} */ (document.getElementById(id));

const packTabs = el('pack-tabs');
const tagline = el('pack-tagline');
const heroCanvas = /** @type {HTMLCanvasElement} */ (el('hero-canvas'));
const heroTag = el('hero-tag');
const packTitle = el('pack-title');
const statusPill = el('status-pill');
const packSubtitle = el('pack-subtitle');
const sizeSegments = el('size-segments');
const trueSizeCanvas = /** @type {HTMLCanvasElement} */ (el('true-size-canvas'));
const trueSizeLabel = el('true-size-label');
const sizeSlider = /** @type {HTMLInputElement} */ (el('size-slider'));
const sizeValue = el('size-value');
const liveTip = el('live-tip');
const applyBtn = /** @type {HTMLButtonElement} */ (el('apply-btn'));
const applyLabel = el('apply-label');
const syncBtn = /** @type {HTMLButtonElement} */ (el('sync-btn'));
const restoreBtn = /** @type {HTMLButtonElement} */ (el('restore-btn'));
const syncOption = /** @type {HTMLInputElement} */ (el('sync-option'));
const syncOptionLabel = el('sync-option-label');
const feedbackBar = el('feedback');
const stateGrid = el('state-grid');
const testHint = el('test-hint');
const textSample = /** @type {HTMLInputElement} */ (el('text-sample'));
const textSampleBox = el('text-sample-box');

// --- page state ----------------------------------------------------------------------------

/** @type {CursorPack} */
let activePack = getPackById('capybara');
let selectedSizePx = 64;
/** @type {CursorThemeStatus | null} */
let appliedStatus = null;
/** @type {number | null} */
let pendingResizePx = null;
let selectedStateId = 'normal';
let busy = false;
let frameIdx = 0;
/** @type {FrameRenderer | null} */
let activeDrawFrame = null;
let loadGen = 0;
/** @type {Map<string, (AnyCanvas | null)[]>} */
const gridFrameCache = new Map();
/** @type {Map<string, (AnyCanvas | null)[]>} */
const heroFrameCache = new Map();
/** @type {HTMLButtonElement[]} */
const tabButtons = [];
/** @type {Map<string, {card: HTMLButtonElement, canvas: HTMLCanvasElement}>} */
const cards = new Map();
let brandTitle = /** @type {HTMLElement | null} */ (null);
let brandSub = /** @type {HTMLElement | null} */ (null);

// --- storage -------------------------------------------------------------------------------

/** @param {string} key @returns {string | null} */
function readStored(key) {
  try {
    return win.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** @param {string} key @param {string} value */
function store(key, value) {
  try {
    win.localStorage.setItem(key, value);
  } catch { /* a refused store keeps the old value */ }
}

// --- small helpers -------------------------------------------------------------------------

/** @param {unknown} e @returns {string} the failure's text */
function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e === 'object' && 'message' in e) return String(/** @type {{message: unknown}} */ (e).message);
  return String(e);
}

/** @param {string} text @param {'ok' | 'err' | null} [tone] */
function showFeedback(text, tone = null) {
  feedbackBar.textContent = text;
  feedbackBar.classList.toggle('ok', tone === 'ok');
  feedbackBar.classList.toggle('err', tone === 'err');
}

/** @param {string} cmd @param {Record<string, unknown>} [args] @returns {Promise<any>} */
function invoke(cmd, args = {}) {
  if (!bridge) return Promise.reject(new Error('no page interface'));
  try {
    return Promise.resolve(bridge.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Whether the pack on show is the one installed. */
function activeIsInstalled() {
  return Boolean(appliedStatus?.active && appliedStatus.packId === activePack.id);
}

/** @returns {Promise<void>} one animation frame, so the page paints what changed */
const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// --- building the page ---------------------------------------------------------------------

function buildTabs() {
  for (const pack of CURSOR_PACKS) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'pack-tab';
    tab.setAttribute('role', 'tab');
    tab.dataset.pack = pack.id;
    const dot = document.createElement('span');
    dot.className = 'dot';
    dot.style.background = pack.accent;
    const text = document.createElement('span');
    text.textContent = `${pack.petEmoji} ${pack.name}`;
    tab.append(dot, text);
    tab.addEventListener('click', () => {
      if (busy || pack.id === activePack.id) return;
      selectPack(pack.id);
    });
    packTabs.append(tab);
    tabButtons.push(tab);
  }
}

function buildGrid() {
  for (const state of CURSOR_STATES) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'state-card';
    card.dataset.state = state.id;
    card.title = `${state.num} ${state.zh} (${state.en}) · 点击放大预览`;
    card.style.cursor = state.cssCursor;
    const canvas = document.createElement('canvas');
    canvas.width = GRID_SIDE;
    canvas.height = GRID_SIDE;
    const zh = document.createElement('span');
    zh.className = 'zh';
    zh.textContent = `${state.num} ${state.zh}`;
    const en = document.createElement('span');
    en.className = 'en';
    en.textContent = state.en;
    card.append(canvas, zh, en);
    card.addEventListener('click', () => selectState(state.id));
    stateGrid.append(card);
    cards.set(state.id, { card, canvas });
  }
  const tile = document.createElement('div');
  tile.className = 'brand-tile';
  brandTitle = document.createElement('b');
  brandSub = document.createElement('span');
  const count = document.createElement('span');
  count.textContent = '17 种动态指针';
  tile.append(brandTitle, brandSub, count);
  stateGrid.append(tile);
}

function fillPackTexts() {
  const p = activePack;
  document.body.dataset.pack = p.id;
  for (const tab of tabButtons) tab.setAttribute('aria-selected', String(tab.dataset.pack === p.id));
  tagline.textContent = p.tagline;
  packTitle.textContent = p.title;
  packSubtitle.textContent = p.subtitle;
  syncBtn.textContent = `${p.petEmoji} 同步切换 ${p.name} 桌宠`;
  syncOptionLabel.textContent = `应用指针时自动切换桌面 3D 键鼠宠为「${p.name}」（整套同 IP 桌搭）`;
  if (brandTitle) brandTitle.textContent = p.brandTitle;
  if (brandSub) brandSub.textContent = p.brandSub;
  testHint.textContent = p.testHint;
  textSample.value = p.textSample;
  textSampleBox.dataset.value = p.textSample;
}

function markSelectedState() {
  const state = getStateById(selectedStateId) ?? CURSOR_STATES[0];
  if (state) heroTag.textContent = `${state.num} ${state.zh}`;
  for (const [id, { card }] of cards) card.classList.toggle('selected', id === selectedStateId);
}

// --- packs, states and sizes -----------------------------------------------------------------

/** @param {string} packId */
function selectPack(packId) {
  const gen = ++loadGen;
  activePack = getPackById(packId);
  store(KEY_PACK, activePack.id);
  gridFrameCache.clear();
  heroFrameCache.clear();
  // No preview is drawn until this pack's renderer is there, so no frame of another pack shows
  // under this one's name.
  activeDrawFrame = null;
  fillPackTexts();
  const pack = activePack;
  loadCursorRenderer(pack.id).then((renderer) => {
    if (gen !== loadGen) return;
    activeDrawFrame = renderer;
    updateLiveTip();
    renderAllCanvases();
  }, (e) => {
    if (gen === loadGen) showFeedback(`指针预览加载失败：${errorText(e)}`, 'err');
  });
}

/** @param {string} stateId */
function selectState(stateId) {
  selectedStateId = getStateById(stateId) ? stateId : /** @type {string} */ (CURSOR_STATES[0]?.id);
  markSelectedState();
  renderAllCanvases();
}

function updateLiveTip() {
  if (activeIsInstalled()) liveTip.textContent = '✨ 当前已启用：调整尺寸自动实时生效，无需再去系统设置';
  else if (appliedStatus?.active) liveTip.textContent = '切换预览尺寸后，点击「一键应用指针」即可换装生效';
  else liveTip.textContent = '应用后切换尺寸将自动实时生效';
}

/** The display step: every size control shows `selectedSizePx`. */
function updateSizeUi() {
  const size = resolveCursorSize(selectedSizePx);
  selectedSizePx = size.px;
  for (const b of sizeSegments.querySelectorAll('button')) {
    const on = b.dataset.size === size.id;
    b.classList.toggle('on', on);
    b.setAttribute('aria-checked', String(on));
  }
  sizeSlider.value = String(size.px);
  sizeValue.textContent = `${size.px}px`;
  const shown = Math.max(24, Math.min(72, Math.round(size.px * 0.68)));
  trueSizeCanvas.style.width = `${shown}px`;
  trueSizeCanvas.style.height = `${shown}px`;
  trueSizeLabel.textContent = sizeText(size);
  updateLiveTip();
}

/** @param {unknown} value a size id or pixels */
function commitSizeSelection(value) {
  const size = resolveCursorSize(value);
  selectedSizePx = size.px;
  store(KEY_SIZE_PX, String(size.px));
  store(KEY_SIZE_ID, size.id);
  updateSizeUi();
  if (bridge && activeIsInstalled()) {
    if (appliedStatus?.sizePx === size.px && pendingResizePx === null) return;
    if (busy) {
      pendingResizePx = size.px;
      showFeedback(`已排队调整为 ${size.px}px，当前步骤完成后立即生效…`);
      return;
    }
    void applyCursorPackInternal('resize', false);
    return;
  }
  showFeedback(`已选择指针大小 ${sizeText(size)}，点击「一键应用指针」立即生效。`);
}

// --- the native side -------------------------------------------------------------------------

/** A status from a command or the event; the feedback bar is left alone. @param {CursorThemeStatus | null | undefined} status */
function applyStatusSnapshot(status) {
  if (!status || typeof status !== 'object') return;
  appliedStatus = status;
  if (status.active) {
    const size = resolveCursorSize(status.sizePx ?? status.sizeId ?? 'md');
    statusPill.textContent = `已应用 · ${status.packName || activePack.name} (${sizeText(size)})`;
    statusPill.classList.add('active');
    if (!busy && pendingResizePx === null && size.px !== selectedSizePx) {
      selectedSizePx = size.px;
      store(KEY_SIZE_PX, String(size.px));
      updateSizeUi();
    } else {
      updateLiveTip();
    }
  } else {
    statusPill.textContent = '当前：系统默认';
    statusPill.classList.remove('active');
    updateLiveTip();
  }
}

/** @param {boolean} on @param {string} [label] */
function setBusy(on, label) {
  busy = on;
  for (const b of [applyBtn, syncBtn, restoreBtn, ...tabButtons]) b.disabled = on;
  if (label) applyLabel.textContent = label;
}

/**
 * Installs the active pack at the selected size: the payload built here, the native side
 * installs it. A resize is the same with the installed pack at another size.
 * @param {'apply' | 'resize'} reason @param {boolean} petSync
 */
async function applyCursorPackInternal(reason, petSync) {
  if (!bridge) {
    showFeedback(PREVIEW_APPLY, 'err');
    return;
  }
  const pack = activePack;
  const size = resolveCursorSize(selectedSizePx);
  const resize = reason === 'resize';
  setBusy(true, resize ? '正在调整大小…' : '正在渲染 17 种动画…');
  showFeedback(resize ? `正在实时将「${pack.name}」指针调整为 ${sizeText(size)}…`
    : `正在生成 ${pack.name}（${sizeText(size)}）17 种高清动态指针帧…`);
  try {
    await nextPaint();
    const payload = await buildCursorPackPayloadAsync(pack.id, size.px, (done, total, state) => {
      showFeedback(resize ? `正在按 ${size.px}px 重绘第 ${done}/${total} 种指针动作（${state.num} ${state.zh}）…`
        : `正在渲染第 ${done}/${total} 种指针动作（${state.num} ${state.zh}）…`);
    });
    applyLabel.textContent = '正在应用到系统…';
    const status = await invoke('apply_cursor_pack', { payload });
    /** @type {{switched: boolean, error: string | null}} */
    const pet = { switched: false, error: null };
    if (petSync && syncOption.checked) {
      try {
        await invoke('switch_pet_skin', { skin: pack.petSkin });
        pet.switched = true;
      } catch (e) {
        pet.error = errorText(e);
      }
    }
    applyStatusSnapshot(status);
    // An apply that could not read the user's saved setting says so after what it did.
    const say = (/** @type {string} */ text, /** @type {'ok' | 'err'} */ tone) => {
      if (status?.notice) showFeedback(`${text}；${status.notice}`, 'err');
      else showFeedback(text, tone);
    };
    if (resize) {
      say(`已实时将「${pack.name}」指针调整为 ${sizeText(size)} ✨（无需再去系统设置，指针不会消失）`, 'ok');
    } else if (pet.switched) {
      say(`已整套应用「${pack.name}」动态指针（${sizeText(size)}）并同步切换 3D ${pack.name} 键鼠宠！关闭软件后指针依然会继续动 ✨`, 'ok');
    } else if (pet.error !== null) {
      // The cursors are in place, the pet is not: say both.
      say(`已应用「${pack.name}」动态指针（${sizeText(size)}），但切换桌宠失败：${pet.error}`, 'err');
    } else {
      say(`已成功应用「${pack.name}」动态指针（${sizeText(size)}，17 种动态状态）！现在把鼠标滑过下方体验区试试吧 ✨`, 'ok');
    }
  } catch (e) {
    showFeedback(`${resize ? '调整大小失败' : '应用失败'}：${errorText(e)}`, 'err');
  } finally {
    setBusy(false, APPLY_LABEL);
    runQueuedResize();
  }
}

function runQueuedResize() {
  if (pendingResizePx === null) return;
  const px = pendingResizePx;
  pendingResizePx = null;
  if (!activeIsInstalled() || appliedStatus?.sizePx === px) return;
  selectedSizePx = px;
  updateSizeUi();
  void applyCursorPackInternal('resize', false);
}

async function syncPet() {
  if (busy) return;
  const pack = activePack;
  if (!bridge) {
    showFeedback(`当前处于浏览器预览模式，请在 Mizzlet 桌面应用中切换 ${pack.name} 键鼠宠。`, 'err');
    return;
  }
  try {
    await invoke('switch_pet_skin', { skin: pack.petSkin });
    showFeedback(`已将桌面 3D 键鼠宠切换为「${pack.name}」${pack.petEmoji}，现在是完整同 IP 桌搭啦！`, 'ok');
  } catch (e) {
    showFeedback(`切换桌宠失败：${errorText(e)}`, 'err');
  }
}

async function restoreCursors() {
  if (busy) return;
  pendingResizePx = null;
  if (!bridge) {
    showFeedback(PREVIEW_RESTORE, 'err');
    return;
  }
  setBusy(true);
  showFeedback('正在恢复系统默认鼠标指针…');
  try {
    /** @type {CursorThemeStatus} */
    const status = await invoke('restore_system_cursors');
    applyStatusSnapshot(status);
    // A restore that could not read the saved setting says so instead of a plain success.
    if (status?.notice) showFeedback(status.notice, 'err');
    else showFeedback('已一键恢复为系统默认鼠标指针！', 'ok');
  } catch (e) {
    showFeedback(`恢复失败：${errorText(e)}`, 'err');
  } finally {
    setBusy(false, APPLY_LABEL);
  }
}

// --- previews ------------------------------------------------------------------------------

/**
 * A preview frame of the active pack from the cache, drawn when missing or of another side.
 * @param {Map<string, (AnyCanvas | null)[]>} cache @param {string} stateId @param {number} frame @param {number} side
 */
function getCachedCursorFrame(cache, stateId, frame, side) {
  const draw = /** @type {FrameRenderer} */ (activeDrawFrame);
  const key = `${activePack.id}:${stateId}`;
  let list = cache.get(key);
  if (!list) {
    list = Array.from({ length: activePack.frameCount }, () => null);
    cache.set(key, list);
  }
  const have = list[frame];
  if (have && have.width === side) return have;
  const canvas = createScratchCanvas(side, side);
  const ctx = /** @type {CanvasRenderingContext2D | null} */ (canvas.getContext('2d'));
  if (ctx) draw(ctx, stateId, frame, side);
  list[frame] = canvas;
  return canvas;
}

/** @param {HTMLCanvasElement} target @param {AnyCanvas} frame */
function blit(target, frame) {
  const ctx = target.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, target.width, target.height);
  ctx.drawImage(frame, 0, 0, target.width, target.height);
}

function renderAllCanvases() {
  const draw = activeDrawFrame;
  if (!draw) return;
  blit(heroCanvas, getCachedCursorFrame(heroFrameCache, selectedStateId, frameIdx, HERO_SIDE));
  const trueCtx = trueSizeCanvas.getContext('2d');
  if (trueCtx) draw(trueCtx, selectedStateId, frameIdx, TRUE_SIDE);
  for (const [id, { canvas }] of cards) blit(canvas, getCachedCursorFrame(gridFrameCache, id, frameIdx, GRID_SIDE));
}

/** @type {ReturnType<typeof setTimeout> | null} */
let tickTimer = null;
let tickFrame = 0;

function scheduleTick() {
  if (tickTimer !== null) clearTimeout(tickTimer);
  if (tickFrame) cancelAnimationFrame(tickFrame);
  tickTimer = null;
  tickFrame = 0;
  if (document.hidden) return;
  const wait = document.hasFocus() ? activePack.frameDurationMs : 320;
  tickTimer = setTimeout(() => {
    tickTimer = null;
    tickFrame = requestAnimationFrame(() => {
      tickFrame = 0;
      if (document.hidden) return;
      frameIdx = (frameIdx + 1) % activePack.frameCount;
      renderAllCanvases();
      scheduleTick();
    });
  }, wait);
}

// --- start-up ------------------------------------------------------------------------------

function startUp() {
  const params = new URLSearchParams(win.location.search);
  const packParam = params.get('pack');
  activePack = getPackById(packParam ?? readStored(KEY_PACK) ?? 'capybara');
  const storedPx = readStored(KEY_SIZE_PX);
  const storedId = readStored(KEY_SIZE_ID);
  selectedSizePx = resolveCursorSize(storedPx ? storedPx : storedId ? storedId : 'md').px;

  buildTabs();
  buildGrid();
  fillPackTexts();
  updateSizeUi();
  markSelectedState();
  selectPack(activePack.id);

  for (const b of sizeSegments.querySelectorAll('button')) {
    b.addEventListener('click', () => {
      const preset = CURSOR_SIZES.find((s) => s.id === b.dataset.size);
      if (preset) commitSizeSelection(preset.px);
    });
  }
  sizeSlider.addEventListener('input', () => {
    selectedSizePx = clampCursorPx(sizeSlider.value);
    updateSizeUi();
  });
  sizeSlider.addEventListener('change', () => commitSizeSelection(Number(sizeSlider.value)));
  applyBtn.addEventListener('click', () => {
    if (busy) return;
    pendingResizePx = null;
    void applyCursorPackInternal('apply', true);
  });
  syncBtn.addEventListener('click', () => void syncPet());
  restoreBtn.addEventListener('click', () => void restoreCursors());
  el('link-chip').addEventListener('click', (e) => e.preventDefault());

  scheduleTick();
  win.addEventListener('focus', scheduleTick);
  win.addEventListener('blur', scheduleTick);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) renderAllCanvases();
    scheduleTick();
  });

  if (bridge) {
    // What a job nobody waited for had to say (the tray's restore, the pack let go for a theme
    // the user picked) comes with its event, and stays in the status until the studio says it
    // has been shown: a studio opened later shows it too.
    const showKept = (/** @type {string | undefined} */ notice) => {
      if (!notice) return;
      showFeedback(notice, 'err');
      invoke('cursor_notice_seen', { notice }).catch(() => {});
    };
    const onChanged = (/** @type {{ payload: CursorThemeStatus }} */ e) => {
      applyStatusSnapshot(e.payload);
      showKept(e.payload?.notice);
    };
    Promise.resolve(bridge.listen('cursor-theme-changed', onChanged)).catch(() => {});
    invoke('get_cursor_theme_status').then((status) => {
      applyStatusSnapshot(status);
      if (!packParam && status?.active && status.packId && status.packId !== activePack.id) selectPack(status.packId);
      showKept(status?.notice);
    }, () => {});
  }
}

startUp();
