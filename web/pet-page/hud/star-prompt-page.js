// @ts-check
// The star prompt on the pet page: when it gets a chance (every 25 s while the user works with
// the pet, and shortly after something delightful), what the page knows at that moment, the
// toast with its star button, and opening the repository page, with a small celebration when the
// user came from the prompt.

/** @typedef {import('../../shared/types.js').S} S */
/** @typedef {import('./star-prompt.js').StarPromptController} StarPromptController */
/** @typedef {import('./star-prompt.js').StarPromptContext} StarPromptContext */
/** @typedef {import('./toast.js').Toast} Toast */

export const GITHUB_URL = 'https://github.com/osmir/mizzlet';
export const STAR_CHANCE_EVERY_MS = 25_000;
/** A freshly installed cursor theme is a happy moment: the prompt may follow a little later. */
export const CURSOR_DELIGHT_DELAY_MS = 2200;
export const STAR_TOAST_TEXT = '开源免费 · 喜欢求个 Star';
export const STAR_BUTTON_LABEL = '★ 点 Star';
export const STAR_TOAST_MS = 14_000;
export const STAR_THANKS_TEXT = '谢谢你的 Star！我会继续陪你写代码 ✨';
const THANKS_BUBBLE_MS = 3600;
const THANKS_HEARTS = 5;
const THANKS_STARS = 7;

/**
 * @typedef {{
 *   keysToday(): number, sessionPets(): number, isDragging(): boolean,
 *   spawnHearts(n: number): void, spawnHeadStars(n: number): void,
 *   showPetBubble(options: {text: string, tone: string, durationMs: number, kind: string}): void,
 * }} StarPageHooks
 * `view` holds the parts of the page's record the prompt reads; it writes none.
 * @param {{view: {shell: Readonly<S['shell']>, prefs: Readonly<S['prefs']>, ai: Readonly<S['ai']>,
 *   menu: Readonly<S['menu']>, peek: Readonly<S['peek']>, input: Readonly<S['input']>},
 *   win: Window, shell: boolean, isObs: boolean, loadedAt: number, controller: StarPromptController,
 *   invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>,
 *   listen: (event: string, handler: (e: {payload: any}) => void) => unknown,
 *   toast: Pick<Toast, 'showUpdateToast' | 'hideUpdateToast' | 'isVisible'>, hooks: StarPageHooks}} deps
 */
export function createStarPromptPage({ view, win, shell, isObs, loadedAt, controller, invoke, listen, toast, hooks }) {
  let switchedSkin = false;
  /** @type {ReturnType<typeof setInterval> | undefined} */
  let chanceTimer;

  /** @param {string} reason @returns {StarPromptContext} */
  function context(reason) {
    const now = win.performance.now();
    return {
      isDesktop: shell,
      isObs,
      permission: view.shell.permission,
      privacy: view.prefs.privacy,
      shield: view.ai.passwordShield,
      menuOpen: view.menu.open,
      peekHidden: Boolean(view.peek.side) && !view.peek.popped && !view.menu.open,
      toastVisible: toast.isVisible(),
      dragging: hooks.isDragging(),
      uptimeMs: now - loadedAt,
      idleSinceKeyMs: now - view.input.lastKeyAt,
      keys: hooks.keysToday(),
      pets: hooks.sessionPets(),
      switchedSkin,
      reason,
    };
  }

  /** @param {'milestone' | 'delight'} reason @returns {boolean} whether the prompt shows */
  function maybePromptStar(reason) {
    if (controller.isFinished()) return false;
    if (!controller.canShow(context(reason))) return false;
    showStarPromptToast();
    return true;
  }

  /**
   * A toast that simply times out leaves the prompt snoozed. A preview (debug object) counts
   * as no showing.
   * @param {{preview?: boolean}} [options]
   */
  function showStarPromptToast({ preview = false } = {}) {
    if (!preview) controller.markShown();
    toast.showUpdateToast({
      kind: 'star',
      text: STAR_TOAST_TEXT,
      actions: [{
        label: STAR_BUTTON_LABEL,
        variant: 'star',
        onClick: () => {
          toast.hideUpdateToast();
          openGithubStarPage({ celebrate: true });
        },
      }],
      autoHideMs: STAR_TOAST_MS,
      onClose: () => controller.markDismissed(),
    });
  }

  /** @param {{celebrate?: boolean}} [options] */
  function openGithubStarPage({ celebrate = false } = {}) {
    controller.markStarred();
    if (shell) invoke('open_external_url', { url: GITHUB_URL }).catch(() => {});
    else win.open(GITHUB_URL, '_blank', 'noopener');
    if (!celebrate) return;
    hooks.spawnHearts(THANKS_HEARTS);
    hooks.spawnHeadStars(THANKS_STARS);
    hooks.showPetBubble({ text: STAR_THANKS_TEXT, tone: 'cheer', durationMs: THANKS_BUBBLE_MS, kind: 'star' });
  }

  /** The chances of a run in the pet window; an OBS copy and a browser preview get none. */
  function startChances() {
    if (!shell || isObs || chanceTimer !== undefined || controller.isFinished()) return;
    chanceTimer = setInterval(() => {
      if (controller.isFinished()) {
        clearInterval(chanceTimer);
        return;
      }
      maybePromptStar('milestone');
    }, STAR_CHANCE_EVERY_MS);
  }

  listen('cursor-theme-changed', (e) => {
    if (e.payload?.active !== true) return;
    setTimeout(() => maybePromptStar('delight'), CURSOR_DELIGHT_DELAY_MS);
  });
  // The tray's repository item opened the page natively.
  listen('github-opened', () => controller.markStarred());

  return {
    maybePromptStar,
    showStarPromptToast,
    openGithubStarPage,
    startChances,
    previewStarPrompt: () => showStarPromptToast({ preview: true }),
    noteSkinSwitch: () => { switchedSkin = true; },
    starState: () => controller.getState(),
  };
}
