// @ts-check
// The account editor drawer of the quota card page: add an account (by hand, from a template
// or from the accounts found on this machine), calibrate its quota, record its reset card,
// remove it. It sends a complete record to the quota commands and shows the board they
// return. A refused save keeps the drawer open with the reason, so nothing typed is lost.
// What is typed is never written to the console.
import {
  TEMPLATES, buildQuotaItem, editorForm, editorTitle, extraChipText, extraChipTitle, orderedExtras,
} from './editor-rules.js';
import { formatLocalDateTime } from './format.js';

/** @typedef {import('./board.js').QuotaItem} QuotaItem */
/** @typedef {import('./board.js').QuotaSnapshot} QuotaSnapshot */
/** @typedef {import('./editor-rules.js').EditorForm} EditorForm */

/**
 * What the editor uses of the page.
 * @typedef {{
 *   board(): QuotaSnapshot | null,
 *   now(): number,
 *   clock(): number,
 *   hasBridge: boolean,
 *   call(cmd: string, args: Record<string, unknown>): Promise<QuotaSnapshot>,
 *   render(board: QuotaSnapshot): void,
 *   setDrawerOpen(open: boolean): void,
 *   closeSettings(): void,
 * }} EditorHost
 */

const HOUR_MS = 3_600_000;

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));

/** The text of a failure, whatever form it came in. @param {unknown} e */
export function failureText(e) {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return '保存失败，请稍后再试';
}

/** @param {EditorHost} host */
export function createEditor(host) {
  const form = /** @type {HTMLFormElement} */ ($('editor'));
  const quotaOn = input('ed-quota-on');
  const cardOn = input('ed-card-on');
  const error = $('ed-error');
  const remove = $('ed-remove');
  const save = /** @type {HTMLButtonElement} */ ($('ed-save'));
  let isNewMode = true;
  let accountWithheld = false;
  let busy = false;

  const syncSections = () => {
    $('ed-quota').hidden = !quotaOn.checked;
    $('ed-card').hidden = !cardOn.checked;
  };

  /** @param {string} text */
  const showError = (text) => {
    error.textContent = text;
    error.hidden = !text;
  };

  /** @param {EditorForm} f */
  const fill = (f) => {
    input('ed-id').value = f.id;
    input('ed-provider').value = f.provider;
    input('ed-name').value = f.name;
    input('ed-account').value = f.account;
    input('ed-account').placeholder = f.accountWithheld ? '已保存（隐藏显示）· 留空保持不变' : '如 工作号 / name@example.com';
    accountWithheld = f.accountWithheld;
    input('ed-plan').value = f.plan;
    input('ed-strengths').value = f.strengths;
    quotaOn.checked = f.quotaOn;
    input('ed-pct').value = f.pct;
    /** @type {HTMLSelectElement} */ ($('ed-cycle')).value = f.cycle;
    input('ed-hours').value = f.hours;
    cardOn.checked = f.cardOn;
    input('ed-card-label').value = f.cardLabel;
    input('ed-card-count').value = f.cardCount;
    input('ed-card-expiry').value = f.cardExpiry;
    input('ed-card-cooldown').value = f.cardCooldown;
  };

  /** @returns {EditorForm} */
  const read = () => ({
    id: input('ed-id').value,
    provider: input('ed-provider').value,
    name: input('ed-name').value,
    account: input('ed-account').value,
    accountWithheld,
    plan: input('ed-plan').value,
    strengths: input('ed-strengths').value,
    quotaOn: quotaOn.checked,
    pct: input('ed-pct').value,
    cycle: /** @type {HTMLSelectElement} */ ($('ed-cycle')).value,
    hours: input('ed-hours').value,
    cardOn: cardOn.checked,
    cardLabel: input('ed-card-label').value,
    cardCount: input('ed-card-count').value,
    cardExpiry: input('ed-card-expiry').value,
    cardCooldown: input('ed-card-cooldown').value,
  });

  const close = () => {
    form.hidden = true;
    showError('');
    host.setDrawerOpen(false);
  };

  /** @param {boolean} on */
  const setBusy = (on) => {
    busy = on;
    save.disabled = on;
  };

  /**
   * Runs a command whose answer is a new board: rendered and the drawer closed; a failure
   * keeps the drawer and shows why.
   * @param {string} cmd @param {Record<string, unknown>} args
   */
  const change = async (cmd, args) => {
    setBusy(true);
    try {
      const board = await host.call(cmd, args);
      if (board) host.render(board);
      close();
    } catch (e) {
      showError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  /** @param {QuotaItem} extra */
  const addDiscovered = (extra) => {
    if (host.hasBridge) {
      change('save_ai_quota_item', { item: extra }).catch(() => {});
      return;
    }
    const board = host.board();
    if (board) {
      host.render({
        ...board,
        items: [...(board.items ?? []), extra],
        discovered_extras: (board.discovered_extras ?? []).filter((e) => e !== extra),
      });
    }
    close();
  };

  /** @param {string | null} focusProvider */
  const renderExtras = (focusProvider) => {
    const extras = host.board()?.discovered_extras ?? [];
    const wrap = $('ed-extras-wrap');
    wrap.hidden = !isNewMode || extras.length === 0;
    if (wrap.hidden) return;
    $('ed-extras').replaceChildren(...orderedExtras(extras, focusProvider).map((extra) => {
      const chip = document.createElement('button');
      chip.type = 'button';
      chip.textContent = extraChipText(extra);
      chip.title = extraChipTitle(extra);
      chip.addEventListener('click', () => addDiscovered(extra));
      return chip;
    }));
  };

  /**
   * @param {QuotaItem | null} item @param {string} mode @param {string | null} [focusProvider]
   */
  const open = (item, mode, focusProvider = null) => {
    host.closeSettings();
    isNewMode = !item;
    $('ed-title').textContent = editorTitle(item, mode);
    fill(editorForm(item, mode, focusProvider, host.now()));
    remove.hidden = !item;
    renderExtras(focusProvider);
    syncSections();
    showError('');
    form.hidden = false;
    host.setDrawerOpen(true);
    requestAnimationFrame(() => {
      if (mode === 'reset-card') {
        $('ed-card').scrollIntoView({ block: 'nearest' });
        input('ed-card-count').focus();
      } else if (mode === 'calibrate') {
        $('ed-quota').scrollIntoView({ block: 'nearest' });
        input('ed-pct').focus();
      } else {
        input('ed-name').focus();
      }
    });
  };

  const submit = async () => {
    if (busy) return;
    const f = read();
    if (!f.name.trim()) {
      showError('请填写名称');
      input('ed-name').focus();
      return;
    }
    const board = host.board();
    const existing = f.id ? (board?.items ?? []).find((i) => i.id === f.id) ?? null : null;
    const item = buildQuotaItem(f, existing, host.now(), host.clock());
    if (host.hasBridge) {
      await change('save_ai_quota_item', { item });
      return;
    }
    const items = [...(board?.items ?? [])];
    const at = items.findIndex((i) => i.id === item.id);
    if (at >= 0) items[at] = item;
    else items.push(item);
    host.render({ ...(board ?? {}), items });
    close();
  };

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    submit().catch(() => {});
  });
  $('ed-cancel').addEventListener('click', close);
  remove.addEventListener('click', () => {
    const id = input('ed-id').value;
    if (!id || busy) return;
    if (host.hasBridge) {
      change('delete_ai_quota_item', { id }).catch(() => {});
      return;
    }
    const board = host.board();
    if (board) host.render({ ...board, items: (board.items ?? []).filter((i) => i.id !== id) });
    close();
  });
  quotaOn.addEventListener('change', syncSections);
  cardOn.addEventListener('change', syncSections);
  for (const b of form.querySelectorAll('[data-pct]')) {
    b.addEventListener('click', () => { input('ed-pct').value = /** @type {HTMLElement} */ (b).dataset.pct ?? ''; });
  }
  for (const b of form.querySelectorAll('[data-hours]')) {
    b.addEventListener('click', () => {
      const hours = Number(/** @type {HTMLElement} */ (b).dataset.hours) || 24;
      input('ed-card-expiry').value = formatLocalDateTime(host.now() + hours * HOUR_MS);
    });
  }
  for (const b of form.querySelectorAll('[data-template]')) {
    b.addEventListener('click', () => {
      const t = TEMPLATES[/** @type {HTMLElement} */ (b).dataset.template ?? ''];
      if (!t) return;
      if (isNewMode) input('ed-id').value = '';
      input('ed-provider').value = t.provider;
      input('ed-name').value = t.name;
      input('ed-plan').value = t.plan;
      /** @type {HTMLSelectElement} */ ($('ed-cycle')).value = t.cycle;
      input('ed-hours').value = String(t.hours);
      input('ed-strengths').value = t.strengths;
      cardOn.checked = t.card;
      if (t.card && !input('ed-card-expiry').value) input('ed-card-expiry').value = formatLocalDateTime(host.now() + 18 * HOUR_MS);
      syncSections();
    });
  }

  return {
    open,
    close,
    isOpen: () => !form.hidden,
  };
}
