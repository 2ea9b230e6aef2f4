// @ts-check
// What a coding agent asks of the pet ("pet-mcp"): speak, react, show its progress, switch
// privacy. An agent's pat or celebration is the pet's show, never the user's own doing: nothing
// here counts in the user's statistics. Texts from agents go in as text.
import { isAiWaitingDetail } from './hud/ai-status-rules.js';

/** @typedef {import('../shared/types.js').S} S */
/** @typedef {import('../shared/types.js').LivePet} LivePet */
/** @typedef {import('./hud/ai-hud.js').AiHud} AiHud */

export const MCP_BUBBLE_MS = 5200;

/**
 * Each reaction: the poke it plays (when the pet can be poked), stars over the head, hearts, and
 * the timer it starts. `pat` is a head pat on side 1.
 * @type {Readonly<Record<string, {poke?: [string, number, number], stars?: number, hearts?: number,
 *   celebrate?: boolean, wave?: boolean, grumpy?: boolean, pat?: boolean, puffs?: number}>>}
 */
export const MCP_REACTIONS = Object.freeze({
  celebrate: { celebrate: true, hearts: 3, stars: 8 },
  wave: { wave: true, stars: 3 },
  happy: { pat: true },
  pet: { pat: true },
  grumpy: { grumpy: true, puffs: 3 },
  jump: { poke: ['body', 0, 1], stars: 4 },
  spin: { poke: ['body', 0, 2], stars: 6, hearts: 3 },
  ear_twitch: { poke: ['ear', 1, 1], stars: 3 },
  tail_flick: { poke: ['tail', 1, 1], stars: 3 },
});

/** @param {unknown} v */
const text = (v) => (typeof v === 'string' ? v : '');

/**
 * The tone of an agent's progress message: by the same waiting rule as the status bar.
 * @param {any} entry @returns {'info' | 'warn' | 'success'}
 */
export function progressTone(entry) {
  if (entry?.state === 'working') return 'info';
  if (entry?.state === 'attention' && isAiWaitingDetail(entry.detail)) return 'warn';
  return 'success';
}

/**
 * `agents` is the reactions' own part of the page's record; `view` holds the parts they read.
 * @param {{agents: S['agents'], view: {anim: Readonly<S['anim']>, ai: Readonly<S['ai']>}, win: Window,
 *   getLive: () => LivePet | null, hud: AiHud,
 *   loop: {wakeFrame(force?: boolean): void, spawnHearts(n: number): void, spawnPuffs(n?: number): void},
 *   petHead: (side: number, combo: number, options?: {byAgent?: boolean}) => void}} deps
 */
export function createMcpReactions({ agents, view, win, getLive, hud, loop, petHead }) {
  const now = () => win.performance.now();

  /** @param {unknown} reaction @param {unknown} message @param {unknown} sender */
  function react(reaction, message, sender) {
    const r = typeof reaction === 'string' && Object.hasOwn(MCP_REACTIONS, reaction) ? MCP_REACTIONS[reaction] : null;
    const at = now();
    if (r) {
      if (r.celebrate) {
        hud.celebrate(at, 1500);
      }
      if (r.wave) agents.waveUntil = at + 1800;
      if (r.grumpy) agents.grumpyUntil = at + 2200;
      if (r.puffs) loop.spawnPuffs(r.puffs);
      if (r.pat) petHead(1, 1, { byAgent: true });
      if (r.poke) {
        const live = getLive();
        live?.poke?.(...r.poke);
      }
      if (r.hearts && (!r.celebrate || view.anim.hearts.length < 10)) loop.spawnHearts(r.hearts);
      if (r.stars) hud.spawnAiHeadStars(r.stars);
    }
    const words = text(message);
    if (words) {
      const tone = reaction === 'celebrate' ? 'cheer' : reaction === 'grumpy' ? 'warn' : 'info';
      hud.showPetBubble({ text: words, sender: text(sender), tone, durationMs: MCP_BUBBLE_MS });
    }
    loop.wakeFrame();
  }

  /** @param {unknown} payload a PetMcpEvent */
  function handleMcpPayload(payload) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
    const p = /** @type {Record<string, any>} */ (payload);
    switch (p.action) {
      case 'say':
        hud.showPetBubble({ text: text(p.text), sender: text(p.sender), tone: text(p.tone) || 'info', durationMs: Number(p.durationMs) || MCP_BUBBLE_MS, kind: 'external' });
        break;
      case 'react':
        react(p.reaction, p.message, p.sender);
        break;
      case 'ai_progress': {
        const id = text(p.id);
        const ended = Boolean(id) && !(p.entry && typeof p.entry === 'object');
        if (!ended && id) hud.setAgentStatus(id, { ...p.entry, id });
        else if (ended) hud.setAgentStatus(id, null);
        const say = text(p.say);
        // Without the bridge's list, the one shown stands in, less the agent that just ended.
        const fallback = view.ai.rawStatuses.filter((s) => !ended || /** @type {any} */ (s)?.id !== id);
        hud.applyAiStatuses(Array.isArray(p.statuses) ? p.statuses : fallback, { hasExternalMessage: Boolean(say) });
        if (say) {
          hud.showPetBubble({ text: say, sender: text(p.name) || id || 'AI', tone: progressTone(p.entry), durationMs: MCP_BUBBLE_MS });
        }
        break;
      }
      default:
        // "set_privacy" is taken by the page entry itself (it owns the switch).
        break;
    }
  }

  return { handleMcpPayload, react };
}
