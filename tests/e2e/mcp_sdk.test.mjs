// "mizzlet --mcp" driven by the official MCP SDK client over stdio, with an empty temporary
// home (no desktop instance) and with a fake bridge whose endpoint file sits in that home.
// MIZZLET_BIN names the executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { connectMcp, sortedValue, tempHome } from './support.mjs';
import { APP_VERSION } from '../../web/shared/version.js';

const BIN = process.env.MIZZLET_BIN;
const NO_BRIDGE = 'Launch Mizzlet to initialize its local bridge';

// What agents are promised: names, descriptions and argument schemas, in this order.
const CATALOGUE = [
  {
    name: 'get_pet_state',
    description:
      'Read current Mizzlet desktop pet state (active skin, keyboard visibility, privacy/password shield status, OBS overlay URL, AI tool statuses, and last speech bubble).',
    inputSchema: { additionalProperties: false, properties: {}, type: 'object' },
  },
  {
    name: 'pet_say',
    description:
      'Show a crisp floating speech bubble above the Mizzlet 3D pet. Ideal for short coding progress summaries, test results, or friendly check-ins.',
    inputSchema: {
      additionalProperties: false,
      properties: {
        duration_ms: { description: 'How long to display the bubble in milliseconds.', maximum: 15000, minimum: 1500, type: 'integer' },
        sender: { description: "Optional agent badge label, e.g. 'Claude Code' or 'Devin'.", type: 'string' },
        text: { description: 'Short message text to display (max 160 chars).', type: 'string' },
        tone: { description: 'Visual accent tone of the bubble.', enum: ['info', 'success', 'warn', 'cheer'], type: 'string' },
      },
      required: ['text'],
      type: 'object',
    },
  },
  {
    name: 'pet_react',
    description:
      'Trigger an expressive 3D animation on the pet (jump celebration, paw wave, head-pat happy smile, grumpy puff, 360 spin, ear twitch, or tail flick) with an optional speech bubble.',
    inputSchema: {
      additionalProperties: false,
      properties: {
        action: {
          description: 'Animation to play on the active 3D character.',
          enum: ['celebrate', 'wave', 'happy', 'grumpy', 'pet', 'jump', 'spin', 'ear_twitch', 'tail_flick'],
          type: 'string',
        },
        message: { description: 'Optional floating speech bubble message accompanying the reaction.', type: 'string' },
        sender: { description: 'Optional agent badge label.', type: 'string' },
      },
      required: ['action'],
      type: 'object',
    },
  },
  {
    name: 'set_ai_progress',
    description:
      "Publish live AI agent task status directly to Mizzlet's pill bar and 3D reactions ('waiting' makes the pet wave its paw; 'done' triggers celebration jump + hearts; 'idle' clears it).",
    inputSchema: {
      additionalProperties: false,
      properties: {
        detail: { description: 'Short task summary or confirmation prompt.', type: 'string' },
        id: { description: "Stable tool/agent identifier slug, e.g. 'claude' or 'custom-agent'.", type: 'string' },
        name: { description: 'Display name shown in the status pill.', type: 'string' },
        say: { description: 'Optional speech bubble shown at the same time.', type: 'string' },
        state: { description: 'Task lifecycle state.', enum: ['working', 'waiting', 'done', 'idle'], type: 'string' },
      },
      required: ['id', 'state'],
      type: 'object',
    },
  },
  {
    name: 'switch_skin',
    description: 'Switch the active 3D desktop character skin.',
    inputSchema: {
      additionalProperties: false,
      properties: {
        skin: {
          description:
            'Skin ID: didi, cat (Black Cat), doll (Hoodie Doll), usagi (Chiikawa Usagi), hellokitty (Hello Kitty), rilakkuma (Rilakkuma), or capybara (Capybara Lulu).',
          enum: ['didi', 'cat', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara'],
          type: 'string',
        },
      },
      required: ['skin'],
      type: 'object',
    },
  },
  {
    name: 'set_privacy_shield',
    description: "Toggle password eye-cover shield ('shield') or privacy redaction mode ('privacy') on Mizzlet.",
    inputSchema: {
      additionalProperties: false,
      properties: {
        enabled: { type: 'boolean' },
        mode: { default: 'shield', enum: ['shield', 'privacy'], type: 'string' },
      },
      required: ['enabled'],
      type: 'object',
    },
  },
  {
    name: 'get_ai_quotas',
    description:
      "Read pure-local sanitized AI subscription quotas, reset countdowns, reset card timers, and today's recommended subscription planner (no reverse proxy; masked account labels).",
    inputSchema: { additionalProperties: false, properties: {}, type: 'object' },
  },
];

// One call per tool, with arguments an agent would send, and what a bridge might answer.
const CALLS = [
  { tool: 'get_pet_state', args: {}, answer: { aiStatuses: [], customPet: null, lastBubble: null, showKeyboard: true, skin: 'capybara' } },
  {
    tool: 'pet_say',
    args: { text: '测试通过 🐾 "all green"\nnext', tone: 'success', duration_ms: 3000, sender: 'Claude Code' },
    answer: { ok: true, shown: { action: 'say', durationMs: 3000, sender: 'Claude Code', text: '测试通过 🐾 "all green"\nnext', tone: 'success' } },
  },
  { tool: 'pet_react', args: { action: 'ear_twitch', message: 'hi' }, answer: { ok: true, reaction: 'ear_twitch' } },
  { tool: 'set_ai_progress', args: { id: 'claude', state: 'waiting', detail: 'review' }, answer: { id: 'claude', ok: true, state: 'waiting' } },
  { tool: 'switch_skin', args: { skin: 'didi' }, answer: { ok: true, skin: 'didi' } },
  { tool: 'set_privacy_shield', args: { enabled: true, mode: 'privacy' }, answer: { enabled: true, mode: 'privacy', ok: true } },
  { tool: 'get_ai_quotas', args: {}, answer: { generated_at_ms: 1765600000000, items: [], recommendation: null } },
];

// JSON with members in byte order, as the server writes everything it assembles.
const indented = (value) => JSON.stringify(sortedValue(value), null, 2);
const compact = (value) => JSON.stringify(sortedValue(value));

// The stdio transport, also keeping every message the server sent.
class RecordingTransport extends StdioClientTransport {
  received = [];
  async start() {
    const deliver = this.onmessage;
    this.onmessage = (message, extra) => {
      this.received.push(message);
      deliver?.(message, extra);
    };
    return super.start();
  }
}

// The server started with the home's variables only.
async function withServer(home, body) {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const { client, transport, stderr } = await connectMcp(BIN, home.env, { Transport: RecordingTransport });
  try {
    await body(client, transport);
  } finally {
    await client.close();
  }
  assert.equal(stderr(), '', 'the server writes nothing but its replies');
}

async function emptyHome(t) {
  const home = await tempHome('mizzlet-mcp-e2e-');
  t.after(home.remove);
  return home;
}

test('initialize answers protocol 2024-11-05 and the catalogue lists the seven tools', { timeout: 30000 }, async (t) => {
  await withServer(await emptyHome(t), async (client, transport) => {
    const init = transport.received.find((m) => m.id !== undefined && m.result?.protocolVersion);
    assert.deepEqual(init.result, {
      capabilities: { tools: {} },
      protocolVersion: '2024-11-05',
      serverInfo: { name: 'mizzlet', version: APP_VERSION },
    });
    assert.deepEqual(client.getServerVersion(), { name: 'mizzlet', version: APP_VERSION });

    const { tools } = await client.listTools();
    assert.deepEqual(tools, CATALOGUE);
    // Member order on the wire is byte order too.
    const raw = transport.received.find((m) => m.result?.tools);
    assert.equal(JSON.stringify(raw.result.tools), compact(CATALOGUE));

    assert.deepEqual(await client.ping(), {});
  });
});

test('without a desktop instance every tool call is a tool error, never a protocol error', { timeout: 30000 }, async (t) => {
  await withServer(await emptyHome(t), async (client) => {
    for (const { tool, args } of CALLS) {
      const result = await client.callTool({ name: tool, arguments: args });
      assert.deepEqual(result, { content: [{ type: 'text', text: NO_BRIDGE }], isError: true }, tool);
    }
  });
});

test('each tool call is forwarded to the bridge named by the endpoint file and its answer comes back', { timeout: 30000 }, async (t) => {
  const home = await emptyHome(t);
  const seen = [];
  const bridge = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, httpVersion: req.httpVersion, rawHeaders: req.rawHeaders, body });
      const { tool } = JSON.parse(body);
      const call = CALLS.find((c) => c.tool === tool);
      const [status, answer] = call ? [200, call.answer] : [400, { error: `unknown tool: ${tool}`, ok: false }];
      // A length, as the bridge sends: the client reads bytes, not chunks.
      const bytes = Buffer.from(compact(answer));
      res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
      res.end(bytes);
    });
  });
  await new Promise((resolve) => bridge.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => bridge.close(resolve)));
  const port = bridge.address().port;

  // The token as a client may find it written; it is always sent in its plain lower-case form.
  const folder = path.join(home.path, '.config/mizzlet/bridge');
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'mcp.json'), JSON.stringify({ port, token: '{67E55044-10B1-426F-9247-BB680E5FE0C8}' }));

  await withServer(home, async (client) => {
    for (const { tool, args, answer } of CALLS) {
      const result = await client.callTool({ name: tool, arguments: args });
      assert.deepEqual(result, { content: [{ type: 'text', text: indented(answer) }], isError: false }, tool);
    }
    const refused = await client.callTool({ name: 'no_such_tool', arguments: {} });
    assert.deepEqual(refused, { content: [{ type: 'text', text: 'unknown tool: no_such_tool' }], isError: true });
  });

  assert.equal(seen.length, CALLS.length + 1);
  for (const [i, request] of seen.entries()) {
    const { tool, args } = CALLS[i] ?? { tool: 'no_such_tool', args: {} };
    const body = compact({ args, tool });
    assert.equal(request.method, 'POST');
    assert.equal(request.url, '/api/mcp');
    assert.equal(request.httpVersion, '1.1');
    assert.deepEqual(request.rawHeaders, [
      'Host', `127.0.0.1:${port}`,
      'Authorization', 'Bearer 67e5504410b1426f9247bb680e5fe0c8',
      'Content-Type', 'application/json',
      'Content-Length', String(Buffer.byteLength(body)),
      'Connection', 'close',
    ]);
    assert.equal(request.body, body, tool);
  }
});
