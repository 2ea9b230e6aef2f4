// @ts-check
// What the in-page menu and the control centre draw alike: the version pill, the update item,
// the AI tools summary and the per-tool switches. Names and details from outside are text.
import { APP_VERSION } from '../shared/version.js';
import { SKINS } from '../shared/skins.js';
import { buildAiToolsMenuEntries } from '../shared/ai-tools.js';

/** @typedef {import('../shared/ai-tools.js').AiToolMenuEntry} AiToolMenuEntry */
/**
 * The page's update state as the menus show it.
 * @typedef {{available?: boolean, version?: string | null, installing?: boolean, phase?: string | null,
 *   percent?: number | null, checking?: boolean, message?: string | null}} UpdateInfo
 */

/**
 * The version pill: the version, and the offer of an update where there is one.
 * @param {HTMLElement} el @param {{appVersion?: string, updateInfo?: UpdateInfo | null}} snap
 */
export function applyVersionPill(el, snap) {
  const info = snap.updateInfo;
  el.textContent = `v${snap.appVersion || APP_VERSION}`;
  el.classList.toggle('has-update', Boolean(info?.available));
  el.title = info?.available && info.version ? `发现新版本 v${info.version}，点击立即升级` : '点击检查版本更新';
}

/**
 * The update item's label, badge and tooltip.
 * @param {HTMLElement} item @param {HTMLElement | null} label @param {HTMLElement | null} badge
 * @param {UpdateInfo | null | undefined} info
 */
export function applyUpdateItem(item, label, badge, info) {
  let text = '检查更新';
  // The last step ends the installation ("restarting" comes finished): it still reads as such.
  if (info?.installing || info?.phase === 'restarting') {
    if (info.phase === 'restarting') text = '安装完成，正在重启…';
    else if (info.phase === 'installing') text = '正在安装更新…';
    else text = typeof info.percent === 'number' ? `正在下载更新 ${info.percent}%…` : '正在下载更新…';
  } else if (info?.checking) {
    text = '正在检查更新…';
  } else if (info?.available && info.version) {
    text = `升级到 v${info.version}`;
  } else if (info?.message) {
    text = info.message;
  }
  const ready = Boolean(info?.available);
  item.classList.toggle('update-ready', ready);
  if (badge) badge.hidden = !ready;
  if (label) label.textContent = text;
  else item.textContent = text;
  item.title = text;
}

/**
 * The AI tools toggle's summary and hint.
 * @param {Document} doc @param {AiToolMenuEntry[]} tools
 */
export function renderAiToolsSummary(doc, tools) {
  const enabled = tools.filter((t) => t.enabled).length;
  const installed = tools.filter((t) => t.installed).length;
  const summary = doc.getElementById('ai-tools-summary');
  if (summary) summary.textContent = `监控子项 · ${enabled}/${tools.length}`;
  else {
    const toggle = doc.getElementById('ai-tools-toggle');
    if (toggle) toggle.textContent = `监控子项 · ${enabled}/${tools.length}`;
  }
  const hint = doc.getElementById('ai-tools-hint');
  if (hint) hint.textContent = installed ? `已检 ${installed} 款` : '单独开关';
}

/**
 * One per-tool switch; the names are text.
 * @param {Document} doc @param {AiToolMenuEntry} t @returns {HTMLButtonElement}
 */
export function aiToolChip(doc, t) {
  const b = doc.createElement('button');
  b.type = 'button';
  b.className = 'ai-tool-chip';
  b.classList.toggle('on', t.enabled);
  b.classList.toggle('is-installed', t.installed);
  b.dataset.act = 'ai-tool-toggle';
  b.dataset.aiId = t.id;
  b.setAttribute('aria-checked', String(t.enabled));
  b.title = `${t.name}（${t.installed ? '本机已检测到' : '未检测到'} · 点击${t.enabled ? '关闭' : '开启'}监控）`;
  const dot = doc.createElement('span');
  dot.className = 'ai-dot';
  dot.style.background = t.enabled ? t.color : 'currentColor';
  const name = doc.createElement('span');
  name.textContent = t.shortName || t.name;
  b.append(dot, name);
  return b;
}

/** The catalogue with every tool enabled, not installed and idle: what a snapshot without tools shows. */
export function defaultAiTools() {
  return buildAiToolsMenuEntries([], new Set());
}

/** Each skin button's swatch in its skin's colours. @param {HTMLElement | null} root */
export function paintSkinSwatches(root) {
  for (const b of /** @type {HTMLElement[]} */ ([...(root?.querySelectorAll('[data-skin]') ?? [])])) {
    const skin = SKINS.find((s) => s.id === b.dataset.skin);
    const swatch = /** @type {HTMLElement | null} */ (b.querySelector('.swatch'));
    if (skin && swatch) swatch.style.background = `linear-gradient(135deg, ${skin.accent.soft}, ${skin.accent.main})`;
  }
}
