// @ts-check
// The card window "kelo-card": previews the pending daily poster and passes it on (share,
// copy the caption or the image, save), or asks the pet page for a new one (next angle, the
// other poster theme, fresh figures). The page keeps no poster of its own.
import { createNativeAccess } from '../shared/page-env.js';
import { HOME_URL } from '../stats/day-stats.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */
/** @typedef {{data_url?: string, filename?: string, date?: string, summary?: string, caption?: string,
 *   poster_theme?: string, angle_label?: string, temp_path?: string, saved_path?: string | null}} KeloCard */

const win = /** @type {Window & {__MIZZLET__?: PageInterface, __MIZZLET_CARD_PREVIEW?: object}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);
/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const lightQuery = win.matchMedia('(prefers-color-scheme: light)');

const state = {
  caption: '',
  /** @type {'light' | 'dark'} */
  posterTheme: 'dark',
  /** @type {'light' | 'dark' | null} */
  windowTheme: null,
};

/** @param {string} text @param {'ok' | 'err' | ''} [kind] */
function setStatus(text, kind = '') {
  const el = $('vc-status');
  el.textContent = text;
  el.className = kind ? `vc-status ${kind}` : 'vc-status';
}

function applyWindowTheme() {
  const light = state.windowTheme ? state.windowTheme === 'light' : lightQuery.matches;
  document.body.classList.toggle('resolved-light', light);
  document.body.classList.toggle('resolved-dark', !light);
}

/** @param {'light' | 'dark'} theme */
function selectPosterTheme(theme) {
  state.posterTheme = theme;
  for (const b of document.querySelectorAll('#vc-theme-seg button')) {
    const on = /** @type {HTMLElement} */ (b).dataset.posterTheme === theme;
    b.classList.toggle('active', on);
    b.setAttribute('aria-checked', on ? 'true' : 'false');
  }
}

/** @param {KeloCard | null | undefined} card */
function applyCard(card) {
  if (!card || typeof card !== 'object') return;
  if (typeof card.data_url === 'string' && card.data_url) {
    const img = /** @type {HTMLImageElement} */ ($('vc-img'));
    img.src = card.data_url;
    img.hidden = false;
    $('vc-empty').hidden = true;
  }
  if (typeof card.summary === 'string' && card.summary) $('vc-summary').textContent = card.summary;
  if (typeof card.caption === 'string') state.caption = card.caption;
  selectPosterTheme(card.poster_theme === 'light' ? 'light' : 'dark');
  $('btn-angle-txt').textContent = card.angle_label ? `换句换算 ${card.angle_label}` : '换句换算';
}

/** @param {unknown} e @param {string} fallback */
const errorText = (e, fallback) => (typeof e === 'string' && e ? e : e instanceof Error && e.message ? e.message : fallback);

/** @param {boolean} nextAngle @param {'light' | 'dark'} [theme] */
function requestRefresh(nextAngle, theme = state.posterTheme) {
  invoke('request_kelo_card_refresh', { posterTheme: theme, nextAngle }).catch(() => {});
}

async function copyImage() {
  if (!shell) return;
  try {
    await invoke('copy_kelo_card_image');
    setStatus('已复制高清战报图片到剪贴板，按 Ctrl+V 可直接粘贴分享！', 'ok');
  } catch (e) {
    setStatus(errorText(e, '复制失败'), 'err');
  }
}

/** @param {'wechat' | 'qq'} target */
async function share(target) {
  if (!shell) return;
  try {
    setStatus(String(await invoke('share_kelo_card', { target })), 'ok');
  } catch (e) {
    setStatus(errorText(e, '分享失败'), 'err');
  }
}

async function save() {
  if (!shell) return;
  try {
    setStatus(`已保存并打开所在文件夹：${await invoke('save_and_reveal_kelo_card')}`, 'ok');
  } catch (e) {
    setStatus(errorText(e, '保存失败'), 'err');
  }
}

async function copyCaption() {
  const text = state.caption
    || ['今日 Kelo Coding 战报 🐾', $('vc-summary').textContent, `开源 3D 桌面键鼠宠 Mizzlet：${HOME_URL}`].join('\n');
  try {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const area = document.createElement('textarea');
      area.value = text;
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.append(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      if (!ok) throw new Error('');
    }
    setStatus('已复制今日晒图配文（含成果换算与 Mizzlet 主页链接），发图时一起粘贴更出圈！', 'ok');
  } catch (e) {
    setStatus(errorText(e, '复制配文失败'), 'err');
  }
}

$('btn-next-angle').addEventListener('click', () => {
  setStatus('正在切换另一种成果换算视角…');
  requestRefresh(true);
});
$('btn-refresh').addEventListener('click', () => {
  setStatus('正在刷新实时 Token 统计与桌宠快照…');
  requestRefresh(false);
});
for (const b of document.querySelectorAll('#vc-theme-seg button')) {
  b.addEventListener('click', () => {
    const theme = /** @type {HTMLElement} */ (b).dataset.posterTheme === 'light' ? 'light' : 'dark';
    selectPosterTheme(theme);
    setStatus(theme === 'light' ? '正在切换为「浅色霜白」海报风格…' : '正在切换为「深色极光」海报风格…');
    requestRefresh(false, theme);
  });
}
$('btn-wechat').addEventListener('click', () => share('wechat'));
$('btn-qq').addEventListener('click', () => share('qq'));
$('btn-copy-caption').addEventListener('click', () => { copyCaption(); });
$('btn-copy').addEventListener('click', () => { copyImage(); });
$('btn-save').addEventListener('click', () => { save(); });
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    if (shell) shell.window.close();
    return;
  }
  if (e.ctrlKey && e.key.toLowerCase() === 'c') {
    e.preventDefault();
    copyImage();
  }
});

setStatus('提示：点「分享到微信 / QQ」会自动复制高清战报图片到剪贴板，按 Ctrl+V 直接发出；也可一键复制晒图配文！');
lightQuery.addEventListener('change', () => applyWindowTheme());
applyWindowTheme();
if (shell) {
  /** @param {string} t */
  const takeTheme = (t) => {
    state.windowTheme = t === 'light' || t === 'dark' ? t : state.windowTheme;
    applyWindowTheme();
  };
  Promise.resolve(shell.window.theme()).then(takeTheme).catch(() => {});
  shell.window.onThemeChanged(takeTheme);
  invoke('get_kelo_card_payload').then(applyCard).catch(() => {});
}
listen('kelo-card-updated', (e) => {
  applyCard(e.payload);
  setStatus('已刷新最新战报数据与成果换算！', 'ok');
});

win.__MIZZLET_CARD_PREVIEW = {
  setPayload: applyCard,
  setStatus,
  /** @param {string} theme */
  setWindowTheme(theme) {
    state.windowTheme = theme === 'light' || theme === 'dark' ? theme : null;
    applyWindowTheme();
  },
};
