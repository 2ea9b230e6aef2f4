// @ts-check
// The rules of the AI status bar and the speech bubble, without a document: which tool waits for
// the user, which finish is new, what a pill and its badge read, how a bubble's sender is cut
// from its text. ai-hud.js applies them to the page; node tests them.

/**
 * @typedef {{output_tps?: number | null, supported?: boolean, recent_output?: number} | null} Throughput
 * @typedef {{id: string, name?: string, state?: string, detail?: string, installed?: boolean,
 *   throughput?: Throughput}} AiToolStatus
 * @typedef {'idle' | 'working' | 'waiting' | 'done'} StatusKey
 */

export const AI_WAIT_RE = /待确认|待拍板|等你确认|等待交互|待审批|需确认|等待确认|等待批准|confirm|approv|permission|waiting/i;
export const AI_PILL_ENTER_MS = 340;
export const AI_PILL_LEAVE_MS = 430;
export const AI_BAR_WAKE_MS = 520;
export const BUBBLE_FADE_MS = 240;
export const BUBBLE_DEFAULT_MS = 5200;
export const CELEBRATE_MS = 1500;
export const PRIVATE_BUBBLE_TEXT = '收到一条新消息';

/** @param {unknown} detail */
export const isAiWaitingDetail = (detail) => typeof detail === 'string' && AI_WAIT_RE.test(detail);

/** @param {AiToolStatus} s @returns {boolean} attention because the tool waits for the user */
export const isWaitingStatus = (s) => s.state === 'attention' && isAiWaitingDetail(s.detail);

/** @param {AiToolStatus} s @returns {StatusKey} */
export function statusKey(s) {
  if (s.state === 'attention') return isAiWaitingDetail(s.detail) ? 'waiting' : 'done';
  return s.state === 'working' ? 'working' : 'idle';
}

/** @param {unknown} v @returns {v is AiToolStatus} */
const isStatus = (v) => typeof v === 'object' && v !== null && typeof (/** @type {any} */ (v).id) === 'string';

/**
 * The shown list: agent entries replace a tool of the same id in place or follow in the order
 * they were set; switched-off tools read idle and stay in the list.
 * @param {unknown} raw @param {Map<string, unknown>} agents @param {Set<string>} disabled
 * @returns {AiToolStatus[]}
 */
export function mergeAiStatuses(raw, agents, disabled) {
  const list = (Array.isArray(raw) ? raw : []).filter(isStatus).map((s) => ({ ...s }));
  for (const [id, entry] of agents) {
    if (!isStatus(entry)) continue;
    const at = list.findIndex((s) => s.id === id);
    if (at >= 0) list[at] = { ...entry };
    else list.push({ ...entry });
  }
  return list.map((s) => (disabled.has(s.id) ? { ...s, state: 'idle', detail: '', throughput: null } : s));
}

/**
 * What one update changed. The first update after start-up or after the monitor is switched on
 * only learns the states: a finish that happened before is not news. A tool missing from a list
 * keeps its last key, so one that leaves and comes back finished is not celebrated again.
 * @param {Map<string, StatusKey>} keys the last key per tool id, updated in place
 * @param {AiToolStatus[]} list @param {{baseline: boolean}} options
 * @returns {{doneTools: AiToolStatus[], newlyWaiting: boolean}}
 */
export function diffAiStatuses(keys, list, { baseline }) {
  /** @type {AiToolStatus[]} */
  const doneTools = [];
  let newlyWaiting = false;
  for (const s of list) {
    const key = statusKey(s);
    const before = keys.get(s.id);
    if (!baseline && key === 'done' && before !== 'done') doneTools.push(s);
    if (!baseline && key === 'waiting' && before !== 'waiting') newlyWaiting = true;
    keys.set(s.id, key);
  }
  return { doneTools, newlyWaiting };
}

/** @param {AiToolStatus} s @param {boolean} privacy @returns {string} */
export function formatAiDetail(s, privacy) {
  const fallback = s.state === 'attention' ? '待处理' : '运行中…';
  if (privacy) return fallback;
  return typeof s.detail === 'string' && s.detail ? s.detail : fallback;
}

/**
 * The attention badge: waiting or finished, read from the tool's own detail (privacy mode shows
 * a masked detail, and a masked waiting tool still waits).
 * @param {AiToolStatus} s @returns {{text: string, done: boolean}}
 */
export function attentionBadge(s) {
  return isAiWaitingDetail(s.detail) ? { text: '待拍板', done: false } : { text: '已完成', done: true };
}

/** @param {number} n */
const formatRateNum = (n) => (n >= 1000 ? `${(n / 1000).toFixed(1)}K` : n.toFixed(1));

/**
 * @param {AiToolStatus} s
 * @returns {{num: string, unit: string, tier: string, warming: boolean, title: string} | null}
 */
export function describeToolRate(s) {
  const t = s.throughput;
  if (!t) return null;
  const tps = Math.max(0, Number(t.output_tps) || 0);
  if (tps > 0) {
    const num = formatRateNum(tps);
    const tier = tps >= 60 ? 'tier-blaze' : tps >= 30 ? 'tier-fast' : 'tier-cool';
    return { num, unit: 'tok/s', tier, warming: false, title: `输出 ${num} tok/s（约 ${Math.max(1, Math.round(tps * 0.8))} 字/秒）` };
  }
  if (t.supported === true && s.state === 'working') {
    return { num: '测速中', unit: '', tier: 'tier-warm', warming: true, title: '等待首轮输出日志…' };
  }
  return null;
}

const SENDER_GLUE = /^[\s·:：,，-]+/;

/**
 * What a bubble shows: in privacy mode a fixed text and no sender; otherwise a text that begins
 * with its sender loses it (and the glue after it), unless nothing would remain.
 * @param {{text: string, sender?: string | null, privacy: boolean}} input
 * @returns {{text: string, sender: string, title: string}}
 */
export function bubbleContent({ text, sender, privacy }) {
  if (privacy) return { text: PRIVATE_BUBBLE_TEXT, sender: '', title: PRIVATE_BUBBLE_TEXT };
  const who = typeof sender === 'string' ? sender.trim() : '';
  let shown = text;
  if (who && text.startsWith(who)) {
    const rest = text.slice(who.length).replace(SENDER_GLUE, '');
    if (rest) shown = rest;
  }
  return { text: shown, sender: who, title: text };
}

/** @param {unknown} tone @returns {'info' | 'success' | 'warn' | 'cheer'} */
export const bubbleTone = (tone) => (tone === 'success' || tone === 'warn' || tone === 'cheer' ? tone : 'info');

/**
 * The AI summary handed to the pet each frame.
 * @param {{enabled: boolean, statuses: AiToolStatus[], now: number, celebrateAt: number, celebrateUntil: number,
 *   strike: number, typing: boolean, mousing: boolean, busy: boolean, held: boolean}} input
 * @returns {import('../../shared/types.js').AiPerf}
 */
export function computeAiPerf(input) {
  if (!input.enabled) {
    return { workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false, celebrating: false, celebrateAt: input.celebrateAt };
  }
  let workingCount = 0;
  let attentionCount = 0;
  let waitingCount = 0;
  for (const s of input.statuses) {
    if (s.state === 'working') workingCount++;
    if (s.state === 'attention') {
      attentionCount++;
      if (isAiWaitingDetail(s.detail)) waitingCount++;
    }
  }
  const calm = input.strike < 0.25;
  const celebrating = input.now < input.celebrateUntil && !input.held && calm;
  const waiting = waitingCount > 0 && !celebrating && !input.busy && !input.typing && !input.mousing && calm;
  return { workingCount, waitingCount, attentionCount, waiting, celebrating, celebrateAt: input.celebrateAt };
}
