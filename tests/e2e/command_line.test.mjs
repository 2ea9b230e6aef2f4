// The command line without a display: --help and --version answer and exit 0, anything else,
// and anything beside --help, --version or --mcp, is refused with exit code 2, and nothing of
// the desktop (or the MCP server) is started for them. MIZZLET_BIN names the executable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { timeLeft } from './support.mjs';

const BIN = process.env.MIZZLET_BIN;
// A home of its own: the desktop start below must not meet a program the user runs.
const home = mkdtempSync(path.join(tmpdir(), 'mizzlet-cli-'));
process.on('exit', () => rmSync(home, { recursive: true, force: true }));
// Each run may take what is left of the test's time (the desktop start loads its module, slow on
// a busy machine); one that is cut or cannot start says so instead of showing as an exit code.
const run = (...args) => {
  const r = spawnSync(BIN, args, {
    env: { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home }, encoding: 'utf8', timeout: timeLeft(),
  });
  assert.ifError(r.error);
  return r;
};

test('help, version and unknown options are answered without a display', () => {
  assert.ok(BIN, 'MIZZLET_BIN must name the mizzlet executable');
  const cases = [
    // [arguments, exit code, standard output, standard error]
    [['--help'], 0, /^Usage: mizzlet \[OPTION\]\n[\s\S]*--mcp[\s\S]*--autostart[\s\S]*--version/, /^$/],
    [['-h'], 0, /^Usage: mizzlet/, /^$/],
    [['--version'], 0, /^mizzlet \d+\.\d+\.\d+\n$/, /^$/],
    [['--autostart', '--version'], 2, /^$/, /^mizzlet: --version stands alone: unexpected '--autostart'\nTry 'mizzlet --help' for more information\.\n$/],
    [['--version', 'x'], 2, /^$/, /^mizzlet: --version stands alone: unexpected 'x'\n/],
    [['--mcp', '--autostart'], 2, /^$/, /^mizzlet: --mcp stands alone: unexpected '--autostart'\n/],
    [['stray', '--mcp'], 2, /^$/, /^mizzlet: --mcp stands alone: unexpected 'stray'\n/],
    [['--mcp', '--mcp'], 2, /^$/, /^mizzlet: --mcp stands alone: unexpected '--mcp'\n/],
    [['--help', '--bogus'], 2, /^$/, /^mizzlet: --help stands alone: unexpected '--bogus'\n/],
    [['--bogus'], 2, /^$/, /^mizzlet: unknown option '--bogus'\nTry 'mizzlet --help' for more information\.\n$/],
    [['stray'], 2, /^$/, /^mizzlet: unknown argument 'stray'\n/],
  ];
  for (const [args, code, stdout, stderr] of cases) {
    const r = run(...args);
    assert.equal(r.status, code, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stdout, stdout, args.join(' '));
    assert.match(r.stderr, stderr, args.join(' '));
  }
  // Without a display the desktop itself still says so, as before.
  const desktop = run('--autostart');
  assert.equal(desktop.status, 101);
  assert.match(desktop.stderr, /cannot open display/);
});
