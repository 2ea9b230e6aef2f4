// The real program in desktop mode under a virtual display, over a home where Claude Code and
// Codex have been used this morning: the bridge's "/api/quotas" shows both accounts, masked,
// each with today's tokens as the daily totals count the same logs (one response once, however
// many lines repeat its usage), and the credentials beside the accounts never leave the home.
// MIZZLET_BIN names the executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { freePort, startDesktop, tempHome, waitFor } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
const SECRETS = ['E2E-ACCESS-SECRET', 'E2E-REFRESH-SECRET', 'acct-e2e-7f3a'];
const HOUR = 3600000;

const now = Date.now();
const iso = (ms) => new Date(ms).toISOString();
const base64url = (text) => Buffer.from(text).toString('base64url');

// Claude Code's requests: each streamed over several lines with the same request id, the
// usage growing; the daily totals count a request once, at its largest line.
const claudeRequests = [
  { id: 'req_e2e_1', at: now - 2 * HOUR, lines: [[3, 1000, 200, 10], [3, 1000, 200, 90], [3, 1000, 200, 450]] },
  { id: 'req_e2e_2', at: now - HOUR, lines: [[5, 2200, 0, 30], [5, 2200, 0, 310]] },
  { id: 'req_e2e_3', at: now - 20 * 60000, lines: [[8, 0, 4000, 75]] },
];
const claudeLineTotal = (l) => l.reduce((a, b) => a + b, 0);
const claudeTotal = claudeRequests.reduce((sum, r) => sum + Math.max(...r.lines.map(claudeLineTotal)), 0);
const claudeEveryLine = claudeRequests.reduce((sum, r) => sum + r.lines.map(claudeLineTotal).reduce((a, b) => a + b), 0);

// Codex's responses: each recorded as it grew, and followed by its token-count event carrying
// the rate limits; a rollout with records counts each response once, at its largest record.
const codexResponses = [
  { id: 'resp_e2e_1', at: now - 3 * HOUR, records: [[9000, 100], [12000, 350]] },
  { id: 'resp_e2e_2', at: now - 90 * 60000, records: [[15000, 800]] },
];
const codexTotal = codexResponses.reduce((sum, r) => sum + Math.max(...r.records.map(([i, o]) => i + o)), 0);
const resetsAt = Math.floor((now + 2 * HOUR) / 1000);
const weeklyResetsAt = Math.floor((now + 3 * 24 * HOUR) / 1000);

async function put(file, text) {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
}

async function writeFixtureHome(home) {
  await put(path.join(home, '.claude.json'), JSON.stringify({
    numStartups: 12, userID: 'e2e0123456789abcdef',
    oauthAccount: { emailAddress: 'claude.dev@example.com', subscriptionType: 'max', organizationName: 'Acme' },
    projects: { '/home/dev/app': { history: [{ display: 'fix the build' }] } },
  }));
  const claudeLines = [{ type: 'user', timestamp: iso(now - 3 * HOUR), entrypoint: 'cli', message: { role: 'user', content: 'hi' } }];
  for (const r of claudeRequests)
    r.lines.forEach(([input, read, created, output], n) => claudeLines.push({
      type: 'assistant', timestamp: iso(r.at + n * 1000), requestId: r.id, entrypoint: 'cli',
      message: { id: `msg_${r.id}`, role: 'assistant', usage: { input_tokens: input, cache_read_input_tokens: read, cache_creation_input_tokens: created, output_tokens: output } },
    }));
  await put(path.join(home, '.claude/projects/-home-dev-app/7b0e2e00-0000-4000-8000-000000000001.jsonl'),
    claudeLines.map((l) => JSON.stringify(l)).join('\n') + '\n');

  const claims = {
    email: 'codex.dev@example.com', iss: 'https://auth.openai.com',
    'https://api.openai.com/auth': { chatgpt_plan_type: 'plus', chatgpt_account_id: 'acct-e2e-7f3a', organizations: [{ is_default: true, title: 'Personal' }] },
  };
  const idToken = `${base64url('{"alg":"RS256","typ":"JWT"}')}.${base64url(JSON.stringify(claims))}.c2lnbmF0dXJl`;
  await put(path.join(home, '.codex/auth.json'), JSON.stringify({
    auth_mode: 'chatgpt', OPENAI_API_KEY: null, last_refresh: iso(now - 24 * HOUR),
    tokens: { id_token: idToken, access_token: 'E2E-ACCESS-SECRET', refresh_token: 'E2E-REFRESH-SECRET', account_id: 'acct-e2e-7f3a' },
  }));
  const day = iso(now).slice(0, 10).split('-');
  const codexLines = [{ timestamp: iso(now - 4 * HOUR), type: 'session_meta', payload: { id: 'e2e', cwd: '/home/dev/app' } }];
  for (const r of codexResponses) {
    for (const [input, output] of r.records)
      codexLines.push({ timestamp: iso(r.at), type: 'token_usage_record',
        payload: { response_id: r.id, usage: { input_tokens: input, cached_input_tokens: 0, output_tokens: output, total_tokens: input + output } } });
    const [input, output] = r.records.at(-1);
    codexLines.push({ timestamp: iso(r.at + 1000), type: 'event_msg', payload: {
      type: 'token_count', info: { last_token_usage: { input_tokens: input, output_tokens: output, total_tokens: input + output } },
      rate_limits: { primary: { used_percent: 25, window_minutes: 300, resets_at: resetsAt },
        secondary: { used_percent: 60, window_minutes: 10080, resets_at: weeklyResetsAt }, plan_type: 'plus' } } });
  }
  await put(path.join(home, '.codex/sessions', ...day, `rollout-${iso(now - 4 * HOUR).slice(0, 19).replaceAll(':', '-')}-e2e.jsonl`),
    codexLines.map((l) => JSON.stringify(l)).join('\n') + '\n');
}

let desktop;
let home;

before(async () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  home = await tempHome('mizzlet-quota-e2e-');
  await writeFixtureHome(home.path);
  const port = await freePort();
  desktop = startDesktop(BIN, { ...home.env, MIZZLET_PORT: String(port) });
  desktop.folder = path.join(home.path, '.config/mizzlet/bridge');
  const ready = await waitFor('the endpoint files', async () => {
    if (!desktop.running) return 'ended';
    await stat(path.join(desktop.folder, 'mcp.curl'));
    return 'ready';
  });
  assert.equal(ready, 'ready', `the program ended early:\n${desktop.stdout}${desktop.stderr}`);
  desktop.curlConfig = await readFile(path.join(desktop.folder, 'mcp.curl'), 'utf8');
});

after(async () => {
  await desktop?.stop();
  await home?.remove();
});

// The real curl with the generated configuration pointed at another route of the bridge.
function curlRoute(route) {
  const config = desktop.curlConfig.replace('/api/mcp"', `${route}"`);
  return new Promise((resolve, reject) => {
    const child = execFile('curl', ['-q', '-sS', '--max-time', '60', '-K', '-'], { env: { PATH: process.env.PATH } },
      (error, stdout, stderr) => (error ? reject(new Error(`curl ${route}: ${error.message} ${stderr}`)) : resolve(stdout)));
    child.stdin.end(config);
  });
}

test('the fixture is what it claims: several lines per response', () => {
  assert.ok(claudeEveryLine > claudeTotal, 'adding every line would count more than the daily totals');
});

test('/api/quotas shows the Claude Code and Codex accounts, masked, with today\'s tokens as the daily totals count them', async () => {
  // Asked again while the accounts are still being read (a busy machine): the view says so.
  const text = await waitFor('a whole quota view', async () => {
    const answer = await curlRoute('/api/quotas');
    return JSON.parse(answer).reading ? undefined : answer;
  });
  const view = JSON.parse(text);
  assert.equal(view.ok, true);
  assert.deepEqual(view.items.map((item) => item.provider), ['codex', 'claude'], 'the measured account first');
  const [codex, claude] = view.items;
  assert.match(codex.id, /^quota-[0-9a-f]{16}$/);
  assert.deepEqual(codex, {
    account_label: 'co***@example.com', id: codex.id, is_active: true, name: 'Codex', plan: 'Plus · 5h 窗',
    provider: 'codex', quota_known: true, remaining_pct: 75, reset_at_ms: resetsAt * 1000, reset_card: null,
    source: 'local-live', stale: false, used_today_tokens: codexTotal,
  });
  assert.deepEqual(claude, {
    account_label: 'cl***@example.com', id: claude.id, is_active: true, name: 'Claude Code', plan: 'Max',
    provider: 'claude', quota_known: false, remaining_pct: 0, reset_at_ms: claude.reset_at_ms, reset_card: null,
    source: 'local-obs', stale: false, used_today_tokens: claudeTotal,
  });
  // The window resets five hours after its first response was counted.
  assert.equal(claude.reset_at_ms, claudeRequests[0].at + 2000 + 5 * HOUR);
  assert.equal(view.recommendation.primary_name, 'Codex');
  for (const secret of [...SECRETS, 'codex.dev@', 'claude.dev@']) assert.ok(!text.includes(secret), secret);
});

test('the store keeps both accounts with the five-hour window counted the same way, and no credential', async () => {
  const storeText = await readFile(path.join(home.path, '.config/mizzlet/ai-quotas.json'), 'utf8');
  const store = JSON.parse(storeText);
  const byProvider = Object.fromEntries(store.items.map((item) => [item.provider, item]));
  assert.deepEqual(Object.keys(byProvider).sort(), ['claude', 'codex']);
  assert.equal(byProvider.codex.id, 'codex::acct-e2e-7f3a');
  assert.equal(byProvider.codex.account_label, 'codex.dev@example.com');
  assert.equal(byProvider.codex.used_window_tokens, codexTotal);
  assert.equal(byProvider.codex.secondary_window.label, '7天窗');
  assert.equal(byProvider.claude.account_label, 'claude.dev@example.com');
  assert.equal(byProvider.claude.used_window_tokens, claudeTotal);
  assert.equal(byProvider.claude.window_label, '5h 滚动窗');
  for (const secret of ['E2E-ACCESS-SECRET', 'E2E-REFRESH-SECRET', 'eyJ']) assert.ok(!storeText.includes(secret), secret);
  for (const secret of SECRETS.slice(0, 2)) assert.ok(!desktop.stdout.includes(secret) && !desktop.stderr.includes(secret), secret);
});
