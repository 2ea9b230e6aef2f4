// @ts-check
// The updater window's page: checks for a new version, shows its notes, starts the
// installation and follows it through "update-progress" (or, for an installation the native side
// leaves alone, says why and offers the download page). One state record, rendered whole after
// every change; events and command results may arrive in any order. While an installation is
// shown nothing on the page can start another, check again or close the window.
import { createNativeAccess } from '../shared/page-env.js';
import { APP_VERSION } from '../shared/version.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {'checking' | 'available' | 'downloading' | 'latest' | 'error'} Mode */
/**
 * @typedef {{available?: unknown, current?: unknown, version?: unknown, notes?: unknown, source?: unknown,
 *   message?: unknown, download_page?: unknown}} CheckResult
 * @typedef {{label: string, primary?: boolean, disabled?: boolean, act?: () => void}} Action
 */

const REPO_URL = 'https://github.com/osmir/mizzlet';
const DEFAULT_SOURCE = '镜像加速';
const ERROR_WORDS = ['超时', '失败', '无法连接', '未就绪'];

const win = /** @type {Window & {__MIZZLET__?: PageInterface}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);

const state = {
  /** @type {Mode} */ mode: 'checking',
  current: APP_VERSION,
  /** @type {string | null} */ version: null,
  notes: '',
  /** @type {string | null} */ source: null,
  // Set when the update is installed by hand: the native side's reason and where to download.
  /** @type {string | null} */ downloadPage: null,
  manualReason: '',
  percent: 0,
  downloaded: 0,
  /** @type {number | null} */ total: null,
  /** @type {string | null} */ phase: null,
  errorMessage: '',
};

/** @param {string} id */
const el = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
// The version shows before the first answer of the native side arrives.
el('subtitle').textContent = `当前版本 v${state.current}`;
/** @param {unknown} v @returns {v is Record<string, any>} */
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
/** @param {unknown} v @returns {string | null} */
const textOrNull = (v) => (typeof v === 'string' && v !== '' ? v : null);

/** Bytes as "7.4 MB"; nothing for 0, a negative size or none. @param {number | null} bytes */
function formatSize(bytes) {
  if (typeof bytes !== 'number' || !(bytes > 0)) return '';
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** @param {unknown} err @param {string} fallback */
function errorText(err, fallback) {
  if (typeof err === 'string') return err.trim() || fallback;
  if (isRecord(err) && typeof err.message === 'string') return err.message.trim() || fallback;
  return fallback;
}

// --- notes ---------------------------------------------------------------------------------

const BULLET = /^[-*•]\s+/;
const HIGHLIGHTS = /^本次更新亮点[:：]?$/;

/** Release notes as paragraphs and at most one list, always as text. @param {string} notes */
function renderNotes(notes) {
  const box = el('notes');
  /** @param {string} tag @param {string} text */
  const node = (tag, text) => {
    const n = document.createElement(tag);
    n.textContent = text;
    return n;
  };
  const trimmed = notes.trim();
  if (!trimmed) {
    box.replaceChildren(node('p', '包含稳定性改进、交互体验优化与最新性能提升。'));
    return;
  }
  const lines = trimmed.split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  const bullets = lines.filter((l) => BULLET.test(l));
  if (bullets.length === 0 || bullets.length < lines.length - 2) {
    box.replaceChildren(...lines.map((l) => node('p', l)));
    return;
  }
  const paragraphs = lines.filter((l) => !BULLET.test(l) && !HIGHLIGHTS.test(l)).map((l) => node('p', l));
  const list = document.createElement('ul');
  list.replaceChildren(...bullets.map((l) => node('li', l.replace(BULLET, ''))));
  box.replaceChildren(...paragraphs, list);
}

// --- render --------------------------------------------------------------------------------

/** @param {'checking' | 'notes' | 'progress' | 'state'} view */
function showView(view) {
  for (const name of ['checking', 'notes', 'progress', 'state']) el(`view-${name}`).hidden = name !== view;
}

/** @param {boolean} ok @param {string} title @param {string} text */
function showState(ok, title, text) {
  showView('state');
  const badge = el('badge');
  badge.textContent = ok ? '✓' : '!';
  badge.classList.toggle('is-error', !ok);
  el('state-title').textContent = title;
  el('state-text').textContent = text;
}

function showProgress() {
  showView('progress');
  const source = state.source ?? DEFAULT_SOURCE;
  let line = '正在下载安装包…';
  let percent = state.percent || 0;
  let sub = state.downloaded > 0 && (state.total ?? 0) > 0
    ? `已下载 ${formatSize(state.downloaded)} / ${formatSize(state.total)}（${source}）`
    : `已启用${source}并自动校验签名`;
  if (state.phase === 'installing') {
    line = '校验完成，正在替换 Mizzlet 程序文件…';
    percent = 100;
    sub = '新版本就位后 Mizzlet 将自动重启，无需任何操作';
  } else if (state.phase === 'restarting') {
    line = '安装完成，正在自动重启 Mizzlet…';
    percent = 100;
    sub = '旧版将自动退出，稍后即以新版本启动';
  }
  percent = Math.max(0, Math.min(100, Math.round(percent)));
  el('progress-line').textContent = line;
  el('progress-percent').textContent = `${percent}%`;
  el('progress-bar').style.width = `${percent}%`;
  el('progress-sub').textContent = sub;
}

/** @param {Action[]} actions */
function showActions(actions) {
  el('actions').replaceChildren(...actions.map((a) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = a.label;
    if (a.primary) b.className = 'primary';
    b.disabled = Boolean(a.disabled);
    const act = a.act;
    if (act) b.addEventListener('click', act);
    return b;
  }));
}

function render() {
  const { mode, current, version } = state;
  let title = '';
  let subtitle = `当前版本 v${current}`;
  /** @type {Action[]} */
  let actions = [];
  if (mode === 'checking') {
    title = '正在检查更新…';
    showView('checking');
    actions = [{ label: '取消', act: close }];
  } else if (mode === 'available' && state.downloadPage) {
    const page = state.downloadPage;
    title = `发现新版本 Mizzlet v${version ?? ''}`;
    subtitle = `当前版本 v${current}，请前往下载页手动更新`;
    showState(true, '需要手动更新', state.manualReason);
    el('badge').textContent = '↓';
    actions = [{ label: '稍后提醒', act: close }, { label: '前往下载页', primary: true, act: () => openPage(page) }];
  } else if (mode === 'available') {
    title = `发现新版本 Mizzlet v${version ?? ''}`;
    subtitle = `当前版本 v${current}，可立即下载并安装`;
    showView('notes');
    renderNotes(state.notes);
    actions = [{ label: '稍后提醒', act: close }, { label: '立即更新', primary: true, act: install }];
  } else if (mode === 'downloading') {
    title = version ? `正在更新到 v${version}` : '正在下载更新';
    showProgress();
    actions = [{ label: state.phase === 'restarting' ? '正在重启…' : '正在更新…', disabled: true }];
  } else if (mode === 'latest') {
    title = '已是最新版本';
    subtitle = `Mizzlet v${current} 当前已是最新版`;
    showState(true, '当前版本无需更新', '有新版本发布时会在菜单中提醒你。');
    actions = [{ label: '重新检查', act: runCheck }, { label: '好', primary: true, act: close }];
  } else {
    title = '检查或更新失败';
    showState(false, '未能完成本次更新操作', state.errorMessage || '请检查网络连接或前往 GitHub Releases 手动下载。');
    actions = [{ label: '关闭', act: close }, { label: '重试', primary: true, act: () => (state.version ? install() : runCheck()) }];
  }
  el('title').textContent = title;
  el('subtitle').textContent = subtitle;
  const pill = el('source');
  pill.textContent = state.source ?? '';
  pill.hidden = !state.source;
  showActions(actions);
}

// --- actions -------------------------------------------------------------------------------

/** A check's result, or the snapshot's last one. @param {unknown} result */
function applyResult(result) {
  if (!isRecord(result)) return;
  const r = /** @type {CheckResult} */ (result);
  if (typeof r.current === 'string' && r.current) state.current = r.current;
  state.source = textOrNull(r.source);
  state.downloadPage = r.available === true ? textOrNull(r.download_page) : null;
  state.manualReason = state.downloadPage && typeof r.message === 'string' ? r.message : '';
  if (r.available === true) {
    state.mode = 'available';
    state.version = textOrNull(r.version);
    state.notes = typeof r.notes === 'string' ? r.notes : '';
    state.errorMessage = '';
  } else {
    state.version = null;
    state.notes = '';
    const message = typeof r.message === 'string' ? r.message : '';
    if (ERROR_WORDS.some((w) => message.includes(w))) {
      state.mode = 'error';
      state.errorMessage = message;
    } else {
      state.mode = 'latest';
    }
  }
  render();
}

function runCheck() {
  if (state.mode === 'downloading') return;
  state.mode = 'checking';
  state.errorMessage = '';
  render();
  invoke('check_for_update').then(applyResult, (err) => {
    state.mode = 'error';
    state.errorMessage = errorText(err, '检查更新失败，请稍后重试');
    render();
  });
}

function install() {
  if (state.mode === 'downloading') return;
  Object.assign(state, { mode: 'downloading', phase: 'downloading', percent: 0, downloaded: 0, total: null, errorMessage: '' });
  render();
  // A successful installation never answers: the process ends or starts again.
  invoke('install_update').catch((err) => {
    state.mode = 'error';
    state.errorMessage = errorText(err, '更新安装失败，请重试');
    render();
  });
}

function close() {
  if (state.mode === 'downloading') return;
  if (shell) Promise.resolve().then(() => shell.window.close()).catch(() => {});
  else window.close();
}

/** One of our pages in the user's browser. @param {string} url */
function openPage(url) {
  if (shell) invoke('open_external_url', { url }).catch(() => {});
  else window.open(url, '_blank', 'noopener');
}

function star() {
  openPage(REPO_URL);
}

/** @param {unknown} payload */
function onProgress(payload) {
  const p = isRecord(payload) ? payload : {};
  state.mode = 'downloading';
  if (p.phase === 'restarting') {
    state.phase = 'restarting';
    state.percent = 100;
  } else {
    state.phase = typeof p.phase === 'string' && p.phase ? p.phase : 'downloading';
    if (typeof p.percent === 'number') state.percent = p.percent;
    if (typeof p.downloaded === 'number') state.downloaded = p.downloaded;
    if (typeof p.total === 'number') state.total = p.total;
  }
  render();
}

// --- start ---------------------------------------------------------------------------------

/** @param {string} which */
function preview(which) {
  state.current = '1.1.0';
  state.source = which === 'error' ? null : DEFAULT_SOURCE;
  if (which === 'available') {
    Object.assign(state, {
      mode: 'available',
      version: '1.1.1',
      notes: [
        '- 检查更新改为独立屏幕居中弹窗，状态栏或菜单触发一目了然',
        '- 优化 3D 键盘渲染（InstancedMesh + 字符图集）并支持高低配自适应稳帧',
        '- 新增迪莫分部位鼠标点击互动与星光反馈',
      ].join('\n'),
    });
  } else if (which === 'downloading') {
    Object.assign(state, {
      mode: 'downloading', version: '1.1.1', phase: 'downloading', percent: 64,
      downloaded: 7.4 * 1048576, total: 11.6 * 1048576,
    });
  } else if (which === 'latest' || which === 'error') {
    state.mode = which;
    if (which === 'error') state.errorMessage = '连接更新服务器超时，请检查网络后重试。';
  }
  render();
}

async function start() {
  const params = new URLSearchParams(location.search);
  listen('update-progress', (e) => onProgress(e.payload));
  listen('update-status', (e) => {
    if (state.mode !== 'downloading') applyResult(e.payload);
  });
  listen('updater-trigger', (e) => {
    if (isRecord(e.payload) && e.payload.autoCheck === true && state.mode !== 'downloading') runCheck();
  });
  const raw = await invoke('get_updater_snapshot').catch(() => null);
  const snapshot = isRecord(raw) ? raw : null;
  if (snapshot && typeof snapshot.current === 'string' && snapshot.current) state.current = snapshot.current;
  const info = snapshot && isRecord(snapshot.info) ? snapshot.info : null;
  if (snapshot?.installing === true) {
    Object.assign(state, {
      mode: 'downloading',
      phase: textOrNull(snapshot.phase) ?? 'downloading',
      percent: typeof snapshot.percent === 'number' ? snapshot.percent : 0,
      version: info ? textOrNull(info.version) : null,
      source: info ? textOrNull(info.source) : null,
    });
    render();
    return;
  }
  if (info) applyResult(info);
  const autoCheck = params.get('autoCheck') !== '0' && (!snapshot || snapshot.auto_check !== false);
  if (autoCheck || !info) runCheck();
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') close();
});
el('star').addEventListener('click', star);

const previewMode = new URLSearchParams(location.search).get('preview');
if (previewMode !== null) preview(previewMode);
else start().catch(() => {});
