// The README's instructions for coding agents, run as written: the Claude Code command, the
// Codex table and the generic JSON agree on the program and its arguments, and that command
// line (its path swapped for this build's executable) starts the real MCP server, which answers
// an MCP SDK client's initialize and tools/list. MIZZLET_BIN names the executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { connectMcp, repoRoot, tempHome } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;

// The three forms, each as {command, args}, taken from the README's text.
function documentedServers(readme) {
  const json = readme.match(/^\s*(\{"mcpServers":.*\})\s*$/m);
  assert.ok(json, 'the README gives the generic JSON on a line of its own');
  const generic = JSON.parse(json[1]).mcpServers.mizzlet;

  const claude = readme.match(/^\s*claude mcp add mizzlet -- (\S+)((?: \S+)*)\s*$/m);
  assert.ok(claude, 'the README gives the Claude Code command');

  const codex = readme.match(/^\[mcp_servers\.mizzlet\]\ncommand = ("[^"\n]*")\nargs = (\[[^\]\n]*\])$/m);
  assert.ok(codex, 'the README gives the Codex table');

  return {
    generic: { command: generic.command, args: generic.args },
    claude: { command: claude[1], args: claude[2].split(' ').filter(Boolean) },
    // TOML's basic strings and arrays of them read as JSON.
    codex: { command: JSON.parse(codex[1]), args: JSON.parse(codex[2]) },
  };
}

test('the documented MCP command starts the server that agents talk to', { timeout: 30000 }, async (t) => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const servers = documentedServers(await readFile(path.join(repoRoot, 'README.md'), 'utf8'));
  assert.equal(path.basename(servers.generic.command), 'mizzlet');
  assert.deepEqual(servers.claude, servers.generic);
  assert.deepEqual(servers.codex, servers.generic);

  const home = await tempHome('mizzlet-readme-mcp-');
  t.after(home.remove);
  const { client, stderr } = await connectMcp(BIN, home.env, { args: servers.generic.args, name: 'readme' });
  try {
    assert.equal(client.getServerVersion()?.name, 'mizzlet');
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const { tools } = await client.listTools();
    assert.ok(tools.some((tool) => tool.name === 'pet_say'), JSON.stringify(tools.map((tool) => tool.name)));
  } finally {
    await client.close();
  }
  assert.equal(stderr(), '');
});
