// @ts-check
// The permission guide, page of the window "perm-guide": shown in a Wayland session where the
// input devices under /dev/input cannot be read, so typing in Wayland-native windows does not
// reach the pet. It gives the command that adds the user to the group "input", copies it, and
// checks again by asking the native side to open the devices; when they can be read it tells
// the pet page ("pet-permission" to the window "main") and closes.
import { copyTextSafe } from '../pet-page/menu/copy-links.js';
import { createNativeAccess } from '../shared/page-env.js';

/** @typedef {import('../shared/types.js').PageInterface} PageInterface */

const win = /** @type {Window & {__MIZZLET__?: PageInterface}} */ (window);
const shell = win.__MIZZLET__ ?? null;
const { invoke, listen } = createNativeAccess(shell);


/** Texts with emphasised parts: [text, emphasised] pieces, set as text. @typedef {[string, boolean][]} RichText */
/** @type {RichText} */
const COPIED_HINT = [['已复制命令：在终端粘贴运行，然后', false], ['注销并重新登录', true], ['。', false]];
/** @type {RichText} */
const COPY_FAILED_HINT = [['无法写入剪贴板，请在终端手动输入上面的命令，然后', false], ['注销并重新登录', true], ['。', false]];
/** @type {RichText} */
const STILL_UNREADABLE_HINT = [['仍读不到输入设备：加入 input 组后需要', false], ['注销并重新登录', true],
  ['才生效，只重启 Mizzlet 不够。', false]];

const hint = /** @type {HTMLElement} */ (document.getElementById('pg-hint'));
const copyBtn = /** @type {HTMLButtonElement} */ (document.getElementById('pg-open'));
const checkBtn = /** @type {HTMLButtonElement} */ (document.getElementById('pg-recheck'));
/** The command as the card shows it: what is copied is what the user reads. */
const groupCommand = document.getElementById('pg-command')?.textContent ?? '';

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
  checkBtn.disabled = true;
  checkBtn.textContent = '检测中…';
  const readable = await invoke('accessibility_trusted').then((v) => v === true, () => false);
  checkBtn.disabled = false;
  checkBtn.textContent = '重新检测';
  checkBtn.classList.toggle('is-warn', !readable);
  if (readable) {
    if (shell) shell.emitTo('main', 'pet-permission', { accessibility: true }).catch(() => {});
    closeGuide();
    return;
  }
  setHint(STILL_UNREADABLE_HINT);
}

copyBtn.addEventListener('click', () => {
  copyTextSafe(groupCommand, { win, doc: document }).then((copied) => setHint(copied ? COPIED_HINT : COPY_FAILED_HINT));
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
