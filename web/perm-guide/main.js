// @ts-check
// The permission guide, page of the window "perm-guide": checks that the program may read the
// global keyboard and tells the pet page when it may ("pet-permission" to the window "main").
// On Linux under X11 the global input needs no grant, so the check succeeds at the first click;
// the texts say so instead of walking through another system's settings.
import { createNativeAccess } from '../shared/page-env.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */

const win = /** @type {Window & {__MIZZLET__?: PageInterface}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);

/** Texts with emphasised parts: [text, emphasised] pieces, set as text. @typedef {[string, boolean][]} RichText */
/** @type {RichText} */
const OPENED_HINT = [['Linux 下全局按键由 X11 直接提供，', false], ['无需单独授权', true], ['；点右侧「检测输入」即可完成。', false]];
/** @type {RichText} */
const RESTART_HINT = [['仍未收到全局输入；确认当前是 X11 会话后，直接点右侧 ', false], ['重启生效', true], [' 重新启动 Mizzlet。', false]];

const hint = /** @type {HTMLElement} */ (document.getElementById('pg-hint'));
const openBtn = /** @type {HTMLButtonElement} */ (document.getElementById('pg-open'));
const checkBtn = /** @type {HTMLButtonElement} */ (document.getElementById('pg-recheck'));
let needsRestart = false;

/** @param {RichText} pieces */
function setHint(pieces) {
  hint.replaceChildren(...pieces.map(([text, strong]) => {
    if (!strong) return document.createTextNode(text);
    const b = document.createElement('b');
    b.textContent = text;
    return b;
  }));
}

function closeGuide() {
  invoke('close_permission_guide').catch(() => {});
}

async function check() {
  if (needsRestart) {
    checkBtn.disabled = true;
    checkBtn.textContent = '正在重启…';
    try {
      await invoke('relaunch_app');
    } catch {
      checkBtn.disabled = false;
      checkBtn.textContent = '重启生效';
    }
    return;
  }
  checkBtn.disabled = true;
  checkBtn.textContent = '检测中…';
  const granted = await invoke('accessibility_trusted').then((v) => v === true, () => false);
  if (granted) {
    if (shell) shell.emitTo('main', 'pet-permission', { accessibility: true }).catch(() => {});
    closeGuide();
    checkBtn.disabled = false;
    checkBtn.textContent = '检测输入';
    return;
  }
  needsRestart = true;
  checkBtn.disabled = false;
  checkBtn.textContent = '重启生效';
  checkBtn.classList.add('is-warn');
  setHint(RESTART_HINT);
}

openBtn.addEventListener('click', () => {
  invoke('open_accessibility_settings').catch(() => {});
  setHint(OPENED_HINT);
});
checkBtn.addEventListener('click', () => {
  check().catch(() => {});
});
document.getElementById('pg-close')?.addEventListener('click', closeGuide);
// The card has no title bar: its head moves the window.
document.getElementById('pg-drag')?.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || /** @type {HTMLElement} */ (e.target).closest('button')) return;
  shell?.window.startDragging().catch(() => {});
});
// A dropped file or link never replaces the page.
for (const type of ['dragover', 'drop']) win.addEventListener(type, (e) => e.preventDefault());

listen('pet-permission', (e) => {
  if (e.payload?.accessibility === true) closeGuide();
});
