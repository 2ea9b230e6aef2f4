// @ts-check
// The speech bubble over the pet: an agent's or the page's words with their sender and tone,
// shown for a while, faded out, hidden by the privacy shield. Outside texts go in as text, never
// HTML.
import { BUBBLE_DEFAULT_MS, BUBBLE_FADE_MS, bubbleContent, bubbleTone } from './ai-status-rules.js';

/** @typedef {import('../../shared/types.js').PrefsState} PrefsState */
/** @typedef {import('../../shared/types.js').AiState} AiState */
/** @typedef {{text?: string, sender?: string | null, tone?: string, durationMs?: number, kind?: string}} BubbleOptions */

const NEVER = -1e9;

/**
 * The bubble on `bubble`. It reads the privacy switch and the shield; the HUD's layout, the hit
 * shape, the frame and the user's acknowledgement of a break go out through the callbacks.
 * @param {{doc: Document, win: Window, bubble: HTMLElement, prefs: Readonly<PrefsState>, ai: Readonly<AiState>,
 *   now: () => number, layoutTopHud: (forceSyncHit: boolean) => void, syncHitShape: () => void, wakeFrame: () => void,
 *   acknowledgeBreak?: () => void}} o
 */
export function createPetBubble({ doc, win, bubble, prefs, ai, now, layoutTopHud, syncHitShape, wakeFrame, acknowledgeBreak }) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let bubbleShowTimer;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let bubbleHideTimer;
  /** @type {string | null} */
  let bubbleKind = null;
  let lastExternalAt = NEVER;

  const isPetBubbleVisible = () => !bubble.hidden && bubble.classList.contains('show');

  /** @param {BubbleOptions} [options] */
  function showPetBubble({ text = '', sender = '', tone = 'info', durationMs = BUBBLE_DEFAULT_MS, kind = 'external' } = {}) {
    if (!text || ai.passwordShield) return;
    clearTimeout(bubbleShowTimer);
    clearTimeout(bubbleHideTimer);
    bubbleKind = kind || 'external';
    if (bubbleKind === 'external') lastExternalAt = now();
    const shown = bubbleContent({ text: String(text), sender, privacy: prefs.privacy });
    bubble.className = `pet-bubble ${bubbleTone(tone)}`;
    bubble.title = shown.title;
    const body = doc.createElement('div');
    body.className = 'pb-body';
    if (shown.sender) {
      const who = doc.createElement('span');
      who.className = 'pb-sender';
      who.textContent = shown.sender;
      body.append(who);
    }
    const words = doc.createElement('span');
    words.className = 'pb-text';
    words.textContent = shown.text;
    body.append(words);
    bubble.replaceChildren(body);
    if (bubble.hidden) {
      bubble.hidden = false;
      void bubble.offsetWidth;  // start the entry transition from the hidden look
    }
    bubble.classList.add('show');
    layoutTopHud(false);
    win.requestAnimationFrame(() => {
      layoutTopHud(false);
      syncHitShape();
    });
    const ms = Number(durationMs);
    if (ms > 0) bubbleHideTimer = setTimeout(hidePetBubble, ms);
    wakeFrame();
  }

  function hidePetBubble() {
    clearTimeout(bubbleShowTimer);
    clearTimeout(bubbleHideTimer);
    bubbleKind = null;
    if (bubble.hidden) return;
    bubble.classList.remove('show');
    layoutTopHud(false);
    syncHitShape();
    setTimeout(syncHitShape, 260);
    bubbleHideTimer = setTimeout(() => {
      if (bubble.classList.contains('show')) return;
      bubble.hidden = true;
      layoutTopHud(false);
      syncHitShape();
    }, BUBBLE_FADE_MS);
  }

  bubble.addEventListener('click', (e) => {
    e.stopPropagation();
    // Clicking a break reminder away is the user saying the break was taken.
    if (bubbleKind === 'break') acknowledgeBreak?.();
    hidePetBubble();
  });

  return {
    showPetBubble, hidePetBubble, isPetBubbleVisible,
    bubbleKind: () => bubbleKind,
    /** When an outside message last showed. */
    lastExternalAt: () => lastExternalAt,
  };
}
