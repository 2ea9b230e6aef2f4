// The quota card page in Chromium with a driven clock and a fake page interface whose calls
// reach a fake quota side in node. The fake keeps a board as the quota commands do (items by
// id, removed ids hidden, reset cards spent) and checks what the page sends as strictly as the
// program's record reader: whole numbers where the store keeps whole numbers.

export const H = 3_600_000;
// A fixed local time for every page: 2024-05-10 09:30.
export const T0 = new Date(2024, 4, 10, 9, 30, 0).getTime();

/** The page interface of window "quota-widget", calling node through the binding `__bus`. */
function installQuotaShell({ scale }) {
  const handlers = new Map();
  window.__deliver = (event, payload) => {
    for (const h of handlers.get(event) ?? []) h({ event, payload });
  };
  window.__MIZZLET__ = {
    invoke: (cmd, args = {}) => window.__bus(cmd, args).then((answer) => {
      if (answer && answer.error !== undefined) throw answer.error;
      return answer ? answer.value : null;
    }),
    listen: async (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return () => {};
    },
    emit: async () => null,
    emitTo: async () => null,
    window: {
      label: 'quota-widget',
      outerPosition: async () => ({ x: 0, y: 0 }),
      scaleFactor: async () => scale,
      setPosition: async () => null,
      onMoved: async (cb) => {
        window.__move = cb;
        return () => {};
      },
      close: () => window.__bus('window:close', {}),
      startDragging: async () => null,
      theme: async () => 'dark',
      onThemeChanged: async () => () => {},
    },
    monitors: { current: async () => null, primary: async () => null },
  };
}

const U32 = (v) => Number.isInteger(v) && v >= 0 && v <= 4_294_967_295;
const U64 = (v) => Number.isInteger(v) && v >= 0;
const INTEGER_KEYS = ['reset_at_ms', 'used_today_tokens', 'used_window_tokens', 'last_seen_ms', 'expiring_at_ms'];

/** What the program's reader would refuse in an item; empty when it reads. */
export function itemFaults(item) {
  const faults = [];
  if (!item || typeof item !== 'object' || Array.isArray(item)) return ['not an object'];
  for (const key of INTEGER_KEYS) if (!U64(item[key])) faults.push(`${key}: ${item[key]}`);
  if (!U32(item.extra_accounts_count)) faults.push('extra_accounts_count');
  const card = item.reset_card;
  if (card) {
    if (!U32(card.count)) faults.push(`reset_card.count: ${card.count}`);
    if (!U32(card.cooldown_hours)) faults.push(`reset_card.cooldown_hours: ${card.cooldown_hours}`);
    if (card.expires_at_ms !== null && !U64(card.expires_at_ms)) faults.push('reset_card.expires_at_ms');
  }
  return faults;
}

/**
 * The fake quota side. `items` start the board; `refuse(cmd, args)` may return an error text
 * to refuse a call with; the first `reading` boards answered say they are still being read.
 * Every call is recorded in `calls`.
 */
export function createQuotaBus({ items = [], extras = [], recommendation = {}, widget = {}, refuse = () => null, reading = 0 } = {}) {
  const bus = {
    items: items.map((i) => ({ ...i })),
    extras: extras.map((i) => ({ ...i })),
    hidden: [],
    widget: { auto_open: false, always_on_top: true, compact: false, theme: 'auto', opacity: 92, x: null, y: null, ...widget },
    calls: [],
    now: T0,
    reading,
  };
  const snapshot = () => ({
    now_ms: bus.now,
    items: bus.items.map((i) => ({ ...i })),
    discovered_extras: bus.extras.filter((e) => !bus.items.some((i) => i.id === e.id)),
    recommendation: { primary_id: '', primary_name: '', urgency: 'good', headline: '', reason: '', secondary_tip: '', ...recommendation },
    widget: { ...bus.widget },
    ...(bus.reading-- > 0 ? { reading: true } : {}),
  });
  bus.answer = (cmd, args) => {
    bus.calls.push({ cmd, args });
    const refused = refuse(cmd, args);
    if (refused) return { error: refused };
    switch (cmd) {
      case 'get_ai_quotas': return { value: snapshot() };
      case 'save_ai_quota_item': {
        const faults = itemFaults(args.item);
        if (faults.length) return { error: `invalid args \`item\` for command \`save_ai_quota_item\`: ${faults[0]}` };
        const at = bus.items.findIndex((i) => i.id === args.item.id);
        if (at >= 0) bus.items[at] = args.item;
        else bus.items.push(args.item);
        bus.hidden = bus.hidden.filter((id) => id !== args.item.id);
        return { value: snapshot() };
      }
      case 'delete_ai_quota_item':
        bus.items = bus.items.filter((i) => i.id !== args.id);
        bus.hidden.push(args.id);
        return { value: snapshot() };
      case 'use_ai_reset_card': {
        const item = bus.items.find((i) => i.id === args.id);
        if (!item?.reset_card?.count) return { error: '可用重置卡数量为 0' };
        item.reset_card.count -= 1;
        item.remaining_pct = 100;
        return { value: snapshot() };
      }
      case 'set_quota_widget_options': {
        const w = bus.widget;
        if (args.theme !== undefined) w.theme = args.theme;
        if (args.opacity !== undefined) w.opacity = args.opacity;
        if (args.compact !== undefined) w.compact = args.compact;
        if (args.alwaysOnTop !== undefined) w.always_on_top = args.alwaysOnTop;
        if (args.autoOpen !== undefined) w.auto_open = args.autoOpen;
        if (args.pos) [w.x, w.y] = args.pos;
        return { value: { ...w } };
      }
      default: return { value: null };
    }
  };
  bus.of = (cmd) => bus.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return bus;
}

/**
 * Opens quota-widget.html (with `query`) at T0 on a paused clock. With a `bus` the page has
 * the fake interface, else none (a plain browser). Console lines are kept in `console`.
 */
export async function openQuotaPage(browser, base, { bus = null, query = '', scale = 1, colorScheme = 'dark' } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 544 }, colorScheme });
  const page = await context.newPage();
  const problems = [];
  const console = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    console.push(m.text());
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`); });
  await page.clock.install({ time: T0 - 60_000 });
  await page.clock.pauseAt(T0);
  if (bus) {
    await page.exposeBinding('__bus', async (_source, cmd, args) => bus.answer(cmd, args));
    await page.addInitScript(installQuotaShell, { scale });
  }
  await page.goto(`${base}/quota-widget.html${query}`);
  await page.waitForFunction(() => Boolean(window.__MIZZLET_WIDGET_DEBUG));
  return { page, context, problems, console };
}

/** The texts of the cards the list shows, one string per card. */
export const cardTexts = (page) => page.$$eval('#list .acct', (cards) => cards.map((c) => c.innerText.replace(/\s+/g, ' ').trim()));
export const cardNames = (page) => page.$$eval('#list .acct .name', (names) => names.map((n) => n.textContent));
export const tabTexts = (page) => page.$$eval('#tabs .tab', (tabs) => tabs.map((t) => t.textContent));
