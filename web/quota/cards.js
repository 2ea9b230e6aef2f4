// @ts-check
// The account cards and the filter tab bar of the quota card page, built from the rules in
// board.js. Every text from the board (names, labels, notes, usage details: other tools'
// files wrote many of them) goes in as text, never as markup.
import { cardView, clockText, secondaryText, tabText, tickedChipText } from './board.js';

/** @typedef {import('./board.js').QuotaItem} QuotaItem */
/** @typedef {import('./board.js').ResetCard} ResetCard */
/** @typedef {import('./board.js').FilterTab} FilterTab */
/**
 * What a card's buttons ask of the page.
 * @typedef {{openEditor(item: QuotaItem | null, mode: string, focusProvider?: string | null): void,
 *   useResetCard(id: string): void}} CardActions
 */

const SVG_NS = 'http://www.w3.org/2000/svg';
// Our own drawings, as path data.
const ICONS = {
  person: 'M8 8a2.6 2.6 0 1 0 0-5.2A2.6 2.6 0 0 0 8 8zm-5 5.5c.4-2.6 2.4-4 5-4s4.6 1.4 5 4',
  clock: 'M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11zM8 5v3.2l2.2 1.4',
  pencil: 'M10.6 3.2l2.2 2.2-6.9 6.9-2.8.6.6-2.8zM9.4 4.4l2.2 2.2',
  shield: 'M8 2l4.8 1.8v3.6c0 3-2.1 5.4-4.8 6.4-2.7-1-4.8-3.4-4.8-6.4V3.8z',
};

/** @param {keyof typeof ICONS} name */
function icon(name) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', ICONS[name]);
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.4');
  path.setAttribute('stroke-linecap', 'round');
  path.setAttribute('stroke-linejoin', 'round');
  svg.append(path);
  return svg;
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} className @param {string} [text] @returns {HTMLElementTagNameMap[K]}
 */
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** @param {string} className @param {string} text @param {string} title @param {() => void} onClick */
function button(className, text, title, onClick) {
  const b = el('button', className, text);
  b.type = 'button';
  if (title) b.title = title;
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClick();
  });
  return b;
}

/** @param {number} width @param {string} color */
function bar(width, color) {
  const track = el('div', 'bar');
  const fill = el('i', '');
  fill.style.width = `${width}%`;
  fill.style.background = color;
  track.append(fill);
  return track;
}

// What the tick needs of each element, kept beside it.
/** @type {WeakMap<Element, ResetCard>} */
const chipCards = new WeakMap();
/** @type {WeakMap<Element, {label: string, resetAt: number}>} */
const secondaries = new WeakMap();

/**
 * One account card at `now`.
 * @param {QuotaItem} item @param {number} now @param {CardActions} actions
 */
export function buildCard(item, now, actions) {
  const v = cardView(item, now);
  const card = el('article', `acct${v.urgent ? ' urgent' : ''}${v.stale ? ' stale' : ''}`);
  card.dataset.id = item.id;

  const r1 = el('div', 'r1');
  const dot = el('span', 'dot');
  dot.style.background = v.color;
  r1.append(dot, el('span', 'name', v.name));
  if (v.plan) r1.append(el('span', 'pill', v.plan));
  if (v.active) r1.append(el('span', 'pill current', '当前'));
  const sourceKind = v.stale ? ' stale' : v.source.text === '防封保护' ? ' shield' : '';
  const source = el('span', `pill source${sourceKind}`, v.source.text);
  if (v.source.title) source.title = v.source.title;
  r1.append(source);
  if (v.known) r1.append(el('span', `pct${v.tone ? ` tone-${v.tone}` : ''}`, `${v.pct}%`));
  else r1.append(el('span', 'metric', v.metric));
  card.append(r1);

  if (v.account) {
    const r2 = el('div', 'r2');
    r2.append(icon('person'), el('span', 'who', v.account.label));
    if (v.account.detail) {
      const detail = el('span', 'detail', v.account.detail);
      detail.title = v.account.detail;
      r2.append(detail);
    }
    if (v.account.extra > 0) {
      r2.append(button('extra', `+${v.account.extra} 历史号`, '点击查看本机发现的其他账号',
        () => actions.openEditor(null, 'add', item.provider || 'custom')));
    }
    card.append(r2);
  }

  if (v.bar) {
    card.append(bar(v.bar.width, v.bar.color));
    if (v.secondary) {
      const mini = el('div', 'mini');
      const label = el('span', 'mini-label', secondaryText(v.secondary, now));
      secondaries.set(label, v.secondary);
      mini.append(label, bar(v.secondary.pct, v.secondary.color),
        el('span', `mini-pct${v.secondary.tone ? ` tone-${v.secondary.tone}` : ''}`, `${v.secondary.pct}%`));
      card.append(mini);
    }
  } else if (v.observation) {
    const obs = el('div', 'obs');
    const text = el('span', 'obs-text', v.observation.text);
    text.title = v.observation.title;
    obs.append(text, button('', '设额度', '手动填写该账号当前剩余百分比与重置时间',
      () => actions.openEditor(item, 'calibrate')));
    card.append(obs);
  }

  const r4 = el('div', 'r4');
  const clock = el('span', `clock${v.clock.soon ? ' soon' : ''}`);
  const clockLabel = el('span', 'clock-text', v.clock.text);
  clock.dataset.resetAt = String(v.clock.resetAt);
  clock.dataset.fallback = v.clock.fallback;
  clock.append(icon('clock'), clockLabel);
  r4.append(clock);
  if (v.card && item.reset_card) {
    const chip = el('span', 'cardchip');
    chip.title = '点击修改重置卡次数或过期时间';
    const chipText = el('span', 'chip-text', v.card.text);
    chipCards.set(chipText, item.reset_card);
    chip.append(chipText);
    if (v.card.usable) chip.append(button('use', '用卡', '', () => actions.useResetCard(item.id)));
    chip.addEventListener('click', () => actions.openEditor(item, 'reset-card'));
    r4.append(chip);
  } else {
    r4.append(button('plus', '+ 重置卡', '记录该账号的重置卡次数与过期时间', () => actions.openEditor(item, 'reset-card')));
  }
  if (v.expiringHint) r4.append(el('span', 'pill expiring', v.expiringHint));
  const edit = button('edit', '', '编辑备注 / 校准额度 / 重置卡', () => actions.openEditor(item, 'edit'));
  edit.append(icon('pencil'));
  r4.append(edit);
  card.append(r4);
  return card;
}

/**
 * The one-second tick: countdowns only, each written only when its text changed.
 * @param {ParentNode} root @param {number} now
 */
export function tickCards(root, now) {
  for (const clock of root.querySelectorAll('.clock')) {
    const c = /** @type {HTMLElement} */ (clock);
    const { text, soon } = clockText(Number(c.dataset.resetAt) || 0, c.dataset.fallback ?? '', now);
    const label = c.querySelector('.clock-text');
    if (label && label.textContent !== text) label.textContent = text;
    if (c.classList.contains('soon') !== soon) c.classList.toggle('soon', soon);
  }
  for (const chip of root.querySelectorAll('.chip-text')) {
    const card = chipCards.get(chip);
    const text = card ? tickedChipText(card, now) : null;
    if (text !== null && chip.textContent !== text) chip.textContent = text;
  }
  for (const label of root.querySelectorAll('.mini-label')) {
    const second = secondaries.get(label);
    const text = second ? secondaryText(second, now) : null;
    if (text !== null && label.textContent !== text) label.textContent = text;
  }
}

/**
 * The filter tab bar: tabs, arrows, sideways wheel and drag.
 * @param {{bar: HTMLElement, tabs: HTMLElement, left: HTMLElement, right: HTMLElement}} parts
 * @param {(key: string) => void} onSelect
 */
export function createTabBar({ bar: wrap, tabs, left, right }, onSelect) {
  let dragFrom = /** @type {{x: number, scroll: number} | null} */ (null);
  let dragged = false;
  let dragEndedAt = 0;

  const overflow = () => tabs.scrollWidth - tabs.clientWidth;
  const updateArrows = () => {
    left.hidden = !(tabs.scrollLeft > 2);
    right.hidden = !(overflow() - tabs.scrollLeft > 2);
    tabs.classList.toggle('scrollable', overflow() > 2);
  };
  /** @param {number} by */
  const scrollBy = (by) => tabs.scrollBy({ left: by, behavior: 'smooth' });
  const step = () => Math.max(120, tabs.clientWidth * 0.65);

  tabs.addEventListener('scroll', updateArrows);
  left.addEventListener('click', () => scrollBy(-step()));
  right.addEventListener('click', () => scrollBy(step()));
  tabs.addEventListener('wheel', (e) => {
    if (overflow() <= 2 || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    const unit = e.deltaMode === 1 ? 24 : e.deltaMode === 2 ? tabs.clientWidth : 1;
    tabs.scrollLeft += e.deltaY * unit;
    e.preventDefault();
  }, { passive: false });
  tabs.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    dragFrom = { x: e.clientX, scroll: tabs.scrollLeft };
    dragged = false;
  });
  window.addEventListener('mousemove', (e) => {
    if (!dragFrom) return;
    const dx = e.clientX - dragFrom.x;
    if (!dragged && Math.abs(dx) > 4) dragged = true;
    if (dragged) tabs.scrollLeft = dragFrom.scroll - dx;
  });
  window.addEventListener('mouseup', () => {
    if (dragFrom && dragged) dragEndedAt = performance.now();
    dragFrom = null;
  });
  new ResizeObserver(updateArrows).observe(tabs);

  return {
    /** @param {FilterTab[]} list @param {string} active */
    render(list, active) {
      const keep = tabs.scrollLeft;
      tabs.replaceChildren(...list.map((tab) => {
        const b = el('button', `tab${tab.key === active ? ' active' : ''}`, tabText(tab));
        b.type = 'button';
        b.setAttribute('role', 'tab');
        b.dataset.key = tab.key;
        b.addEventListener('click', () => {
          if (performance.now() - dragEndedAt < 80) return;  // the end of a drag, not a choice
          onSelect(tab.key);
        });
        return b;
      }));
      tabs.scrollLeft = keep;
      wrap.hidden = false;
      updateArrows();
    },
    hide() {
      wrap.hidden = true;
    },
    revealActive() {
      tabs.querySelector('.tab.active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      updateArrows();
    },
  };
}
