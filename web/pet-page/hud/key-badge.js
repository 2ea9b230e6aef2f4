// @ts-check
// The key badge: the label of a key the pet struck, rising over the paw that struck it a moment
// after the strike lands, gone after a while or when the other paw takes over.
import { keyBadgeFontPx, keyBadgeText, placeKeyBadge } from '../key-labels.js';

/** @typedef {import('../../shared/types.js').Point} Point */
/** @typedef {import('../../shared/types.js').LivePet} LivePet */
/** @typedef {import('../../shared/types.js').StageState} StageState */

export const KEY_BADGE_MS = 900;
export const KEY_BADGE_EXIT_MS = 520;

/**
 * The badge on `badge`, placed by the stage's offset within the window.
 * @param {{win: Window, badge: HTMLElement, stage: Readonly<StageState>, getLive: () => LivePet | null, now: () => number}} o
 */
export function createKeyBadge({ win, badge, stage, getLive, now }) {
  /** @type {'L' | 'R' | null} */
  let keyBadgeSide = null;
  let keyBadgeUntil = 0;
  /** @type {{L: ReturnType<typeof setTimeout> | undefined, R: ReturnType<typeof setTimeout> | undefined}} */
  const keyBadgeTimers = { L: undefined, R: undefined };
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let badgeExitTimer;
  // On the low tier the badge changes with the pet's frames: every change of the page is a
  // rendering update, and there each costs a whole composite of the window (some 10 ms of the
  // processor over the web process, its compositor and the window's process); a badge shown or
  // hidden between two frames would add updates of its own to the frames' ten a second.
  const inFrames = () => badge.ownerDocument.documentElement.dataset.perf === 'low';
  /** @type {{side: 'L' | 'R', label: string, point: Point | null} | null} */
  let due = null;
  let hideDue = false;

  /** @param {'L' | 'R'} side @param {string} label @param {number} delay @param {Point | null} point */
  function scheduleKeyBadge(side, label, delay, point) {
    const other = side === 'L' ? 'R' : 'L';
    if (keyBadgeSide === other || keyBadgeTimers[other] !== undefined || due?.side === other) hideKeyBadge();
    clearTimeout(keyBadgeTimers[side]);
    keyBadgeTimers[side] = setTimeout(() => {
      keyBadgeTimers[side] = undefined;
      if (inFrames()) due = { side, label, point };
      else showKeyBadge(side, label, point);
    }, Math.max(0, Number(delay) || 0));
  }

  /** @param {'L' | 'R'} side @param {string} label @param {Point | null} point */
  function showKeyBadge(side, label, point) {
    const live = getLive();
    const anchor = point ?? live?.pawPoint(side) ?? null;
    if (!anchor) return;
    const text = keyBadgeText(label);
    clearTimeout(badgeExitTimer);
    badge.classList.remove('leaving', 'show');
    badge.textContent = text;
    badge.style.fontSize = `${keyBadgeFontPx(text)}px`;
    const place = placeKeyBadge({
      x: (stage.offX ?? 0) + anchor.x, y: (stage.offY ?? 0) + anchor.y, w: badge.offsetWidth, h: badge.offsetHeight,
      viewportW: win.innerWidth, viewportH: win.innerHeight,
    });
    badge.style.left = `${place.left}px`;
    badge.style.top = `${place.top}px`;
    badge.style.setProperty('--key-badge-lift', `${-place.lift}px`);
    void badge.offsetWidth;  // restart the animation for the same text
    badge.classList.add('show');
    keyBadgeSide = side;
    keyBadgeUntil = now() + KEY_BADGE_MS;
  }

  /** Badges scheduled or due are not shown. */
  function cancelPending() {
    clearTimeout(keyBadgeTimers.L);
    clearTimeout(keyBadgeTimers.R);
    keyBadgeTimers.L = keyBadgeTimers.R = undefined;
    due = null;
  }

  function hideKeyBadge() {
    cancelPending();
    if (inFrames()) hideDue = true;
    else hideNow();
  }

  function hideNow() {
    const wasShowing = badge.classList.contains('show');
    keyBadgeSide = null;
    keyBadgeUntil = 0;
    if (!wasShowing) return;  // no exit animation: it would flash the previous badge
    badge.classList.remove('show');
    // The low tier has no exit animation: the badge is gone at once.
    if (inFrames()) return;
    badge.classList.add('leaving');
    clearTimeout(badgeExitTimer);
    badgeExitTimer = setTimeout(() => badge.classList.remove('leaving'), KEY_BADGE_EXIT_MS);
  }

  /** Each frame: what is due shows or goes, and a badge past its time goes. @param {number} at */
  function updateKeyBadge(at) {
    if (hideDue) {
      hideDue = false;
      hideNow();
    }
    if (due) {
      const { side, label, point } = due;
      due = null;
      showKeyBadge(side, label, point);
    }
    if (keyBadgeSide && at >= keyBadgeUntil) {
      cancelPending();
      hideNow();
    }
  }

  return {
    scheduleKeyBadge, hideKeyBadge, updateKeyBadge,
    visible: () => badge.classList.contains('show'),
  };
}
