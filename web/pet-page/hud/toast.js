// @ts-check
// The pet page's one toast line: a dot, a text, optional buttons and a close button, above the
// pet. It carries every short notice of the page (updates, copies, imports, errors, the star
// prompt). A newer toast replaces the one on screen at once. While the pointer rests on it the
// toast stays; the window lets clicks through everywhere else, so every change of the toast
// tells the native side the new hit shape.

/**
 * @typedef {'latest' | 'error' | 'star' | 'available' | 'checking'} ToastKind
 * @typedef {{label: string, onClick: () => void, variant?: string}} ToastAction
 * @typedef {{kind?: ToastKind | string, text?: string, action?: ToastAction | null, actions?: ToastAction[] | null,
 *   autoHideMs?: number, onClose?: (() => void) | null}} ToastOptions
 * The page's shared short notice: autoHideMs 0 stays until closed.
 * @typedef {(text: string, kind: 'latest' | 'error' | 'star', autoHideMs: number) => void} ShowToast
 */

/** After the pointer leaves, a toast with a hide time goes at most this much later. */
export const TOAST_LEAVE_HIDE_MS = 1800;
/** The fade-out of the style sheet; the toast is taken out of the layout after it. */
export const TOAST_FADE_MS = 240;
/** The layout may settle after the first frame: the hit shape is sent again this much later. */
export const TOAST_HIT_RESEND_MS = 260;

/**
 * @param {{win: Window, doc: Document, el: HTMLElement | null, syncHitShape: () => void}} deps
 */
export function createToast({ win, doc, el, syncHitShape }) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let hideTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let fadeTimer;
  let autoHideMs = 0;
  let hovered = false;

  const isVisible = () => Boolean(el && !el.hidden && el.classList.contains('show'));

  el?.addEventListener('pointerenter', () => {
    hovered = true;
    clearTimeout(hideTimer);
  });
  el?.addEventListener('pointerleave', () => {
    hovered = false;
    if (isVisible() && autoHideMs > 0) {
      clearTimeout(hideTimer);
      hideTimer = setTimeout(hideUpdateToast, Math.min(autoHideMs, TOAST_LEAVE_HIDE_MS));
    }
  });

  /** @param {ToastAction} action @param {string} className @param {string} text */
  function button(action, className, text) {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = text;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      action.onClick();
    });
    return b;
  }

  /** @param {ToastOptions} [options] */
  function showUpdateToast({ kind = 'latest', text = '', action = null, actions = null, autoHideMs: ms = 0, onClose = null } = {}) {
    if (!text || !el) return;
    clearTimeout(hideTimer);
    clearTimeout(fadeTimer);
    autoHideMs = Math.max(0, Number(ms) || 0);

    el.className = `update-toast ${kind}`;
    const head = doc.createElement('div');
    head.className = 'ut-head';
    const dot = doc.createElement('span');
    dot.className = 'ut-dot';
    const words = doc.createElement('span');
    words.className = 'ut-text';
    words.textContent = text;
    head.append(dot, words);

    const box = doc.createElement('div');
    box.className = 'ut-actions';
    const list = (actions && actions.length ? actions : action ? [action] : [])
      .filter((a) => a && a.label && typeof a.onClick === 'function');
    for (const a of list) box.append(button(a, `ut-btn ${a.variant || 'link'}`, a.label));
    const close = button({ label: '×', onClick: () => {
      onClose?.();
      hideUpdateToast();
    } }, 'ut-close', '×');
    close.setAttribute('aria-label', '关闭提示');
    box.append(close);
    el.replaceChildren(head, box);

    if (el.hidden) {
      el.hidden = false;
      void el.offsetWidth;  // start the entry transition from the hidden look
    }
    el.classList.add('show');
    win.requestAnimationFrame(() => syncHitShape());
    setTimeout(() => {
      if (isVisible()) syncHitShape();
    }, TOAST_HIT_RESEND_MS);
    if (autoHideMs > 0 && !hovered) hideTimer = setTimeout(hideUpdateToast, autoHideMs);
  }

  function hideUpdateToast() {
    clearTimeout(hideTimer);
    clearTimeout(fadeTimer);
    autoHideMs = 0;
    if (!el || el.hidden) return;
    el.classList.remove('show');
    syncHitShape();
    fadeTimer = setTimeout(() => {
      if (el.classList.contains('show')) return;
      el.hidden = true;
      hovered = false;
      // Until now the fading toast still took clicks; now the window lets them through again.
      syncHitShape();
    }, TOAST_FADE_MS);
  }

  /** @type {ShowToast} */
  const showToast = (text, kind, ms) => showUpdateToast({ text, kind, autoHideMs: ms });

  return { showUpdateToast, hideUpdateToast, showToast, isVisible };
}

/** @typedef {ReturnType<typeof createToast>} Toast */
