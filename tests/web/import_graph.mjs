// The pages' import graph, read from the files as they ship. It fails when a module re-exports
// another's names (`export … from`), when an import names no file, when a dynamic import is not
// a plain string (the graph could not see where it goes), or when any chain of imports comes back
// to where it started, or when a page loads more than it uses (three.js outside the pet page, the
// control centre past its budget). With --sizes it prints, for each HTML entry page, the bytes of the modules
// the page loads at start and of those it may load later (dynamic imports, workers).
//
//   node tests/web/import_graph.mjs [--sizes] [web-folder]
import { readFileSync, readdirSync, existsSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Loaded as the CommonJS module it is: an ES import would first have node scan its 9 MB for
// the names it exports and for module syntax, nearly as much work as all the parses below.
const ts = createRequire(import.meta.url)('typescript');

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const showSizes = args.includes('--sizes');
const webDir = path.resolve(args.find((a) => !a.startsWith('--')) ?? path.join(repoRoot, 'web'));
const vendorDir = path.join(webDir, 'vendor');
// The vendored three.js is copied in by the build; before that, its pinned npm copy has the same bytes.
const threeFile = existsSync(path.join(vendorDir, 'three.module.js'))
  ? path.join(vendorDir, 'three.module.js')
  : path.join(repoRoot, 'node_modules/three/build/three.module.js');

/** @type {string[]} */
const problems = [];
const rel = (f) => path.relative(webDir, f) || f;

/** @param {string} dir @returns {string[]} */
function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return p === vendorDir ? [] : walk(p);
    return [p];
  });
}

/**
 * Where a specifier leads from `from`: a file path, or null when it names nothing. The one bare
 * name the pages use is "three", which their import maps send to the vendored copy.
 * @param {string} spec @param {string} from @param {Record<string, string>} importMap
 */
function resolve(spec, from, importMap) {
  if (spec in importMap) return resolve(importMap[spec], path.join(webDir, 'index.html'), {});
  if (spec === 'three') return threeFile;
  if (!spec.startsWith('./') && !spec.startsWith('../')) return null;
  const file = path.resolve(path.dirname(from), spec);
  if (file === path.join(vendorDir, 'three.module.js')) return threeFile;
  return existsSync(file) && statSync(file).isFile() ? file : null;
}

/**
 * The references one module's source makes: imports (static and dynamic), re-exports, and
 * worker scripts named by `new URL('…', import.meta.url)`; JSDoc type imports separately.
 * @param {string} file @param {string} text
 */
function references(file, text) {
  // Neither parent links (every position and text below is asked of `source` itself) nor JSDoc
  // nodes (the type imports are read from the comments' text): what the checks need, cheaper.
  const options = { languageVersion: ts.ScriptTarget.Latest, jsDocParsingMode: ts.JSDocParsingMode.ParseNone };
  const source = ts.createSourceFile(file, text, options, false, ts.ScriptKind.JS);
  /** @type {{ spec: string, kind: 'static' | 'dynamic' | 'worker', line: number }[]} */
  const refs = [];
  const lineOf = (node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
  const literal = (node) => node && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node));
  /** @param {ts.Node} node */
  const visit = (node) => {
    if (ts.isImportDeclaration(node) && literal(node.moduleSpecifier)) {
      refs.push({ spec: node.moduleSpecifier.text, kind: 'static', line: lineOf(node) });
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier) {
      problems.push(`${rel(file)}:${lineOf(node)}: re-exports from ${node.moduleSpecifier.getText(source)}; import from the defining module instead`);
      if (literal(node.moduleSpecifier)) refs.push({ spec: node.moduleSpecifier.text, kind: 'static', line: lineOf(node) });
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const arg = node.arguments[0];
      if (literal(arg)) refs.push({ spec: arg.text, kind: 'dynamic', line: lineOf(node) });
      else problems.push(`${rel(file)}:${lineOf(node)}: dynamic import of a computed name; name each module in a literal`);
    } else if (ts.isNewExpression(node) && node.expression.getText(source) === 'URL' && node.arguments?.length === 2 &&
               literal(node.arguments[0]) && node.arguments[1].getText(source) === 'import.meta.url' &&
               /\.m?js$/.test(node.arguments[0].text)) {
      refs.push({ spec: node.arguments[0].text, kind: 'worker', line: lineOf(node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  /** @type {{ spec: string, line: number }[]} */
  const typeRefs = [];
  for (const range of collectComments(text)) {
    for (const m of text.slice(range[0], range[1]).matchAll(/import\(\s*['"]([^'"]+)['"]\s*\)/g)) {
      typeRefs.push({ spec: m[1], line: text.slice(0, range[0] + m.index).split('\n').length });
    }
  }
  return { refs, typeRefs };
}

/** The [start, end) ranges of the comments in a module's text, as the scanner sees them. */
function collectComments(text) {
  const scanner = ts.createScanner(ts.ScriptTarget.Latest, false, ts.LanguageVariant.Standard, text);
  const ranges = [];
  for (let t = scanner.scan(); t !== ts.SyntaxKind.EndOfFileToken; t = scanner.scan()) {
    if (t === ts.SyntaxKind.SingleLineCommentTrivia || t === ts.SyntaxKind.MultiLineCommentTrivia) {
      ranges.push([scanner.getTokenStart(), scanner.getTokenEnd()]);
    }
  }
  return ranges;
}

// --- the module graph ----------------------------------------------------------------------
/** @type {Map<string, { to: string, kind: string }[]>} */
const graph = new Map();
const files = walk(webDir);
for (const file of files.filter((f) => f.endsWith('.js'))) {
  const { refs, typeRefs } = references(file, readFileSync(file, 'utf8'));
  const edges = [];
  for (const r of refs) {
    const to = resolve(r.spec, file, {});
    if (!to) problems.push(`${rel(file)}:${r.line}: '${r.spec}' does not resolve to a file`);
    else edges.push({ to, kind: r.kind });
  }
  for (const r of typeRefs) {
    if (!resolve(r.spec, file, {})) problems.push(`${rel(file)}:${r.line}: type import '${r.spec}' does not resolve to a file`);
  }
  graph.set(file, edges);
}

// Cycles: a depth-first walk over every edge; a grey module met again closes a loop.
const colour = new Map();
/** @type {string[]} */
const trail = [];
/** @param {string} file */
function dfs(file) {
  colour.set(file, 'grey');
  trail.push(file);
  for (const { to } of graph.get(file) ?? []) {
    if (!graph.has(to)) continue;
    if (colour.get(to) === 'grey') {
      const loop = trail.slice(trail.indexOf(to)).concat(to).map(rel);
      problems.push(`import cycle: ${loop.join(' -> ')}`);
    } else if (!colour.has(to)) {
      dfs(to);
    }
  }
  trail.pop();
  colour.set(file, 'black');
}
for (const file of [...graph.keys()].sort()) if (!colour.has(file)) dfs(file);

// --- the entry pages -----------------------------------------------------------------------
/**
 * The modules an HTML page names: its module scripts by src and the imports of its inline ones.
 * @param {string} page
 */
function pageRoots(page) {
  const html = readFileSync(page, 'utf8');
  /** @type {Record<string, string>} */
  let importMap = {};
  const map = /<script\s+type="importmap"\s*>([\s\S]*?)<\/script>/i.exec(html);
  if (map) importMap = JSON.parse(map[1]).imports ?? {};
  const roots = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const attrs = m[1];
    if (!/type="module"/i.test(attrs)) continue;
    const src = /\bsrc="([^"]+)"/i.exec(attrs);
    const found = src ? [{ spec: src[1].startsWith('.') ? src[1] : `./${src[1]}`, kind: 'static', line: 0 }]
      : references(page, m[2]).refs;
    for (const r of found) {
      const to = resolve(r.spec, page, importMap);
      if (!to) problems.push(`${rel(page)}: '${r.spec}' does not resolve to a file`);
      else roots.push({ to, kind: r.kind });
    }
  }
  return roots;
}

/** Every module reachable from `roots` along edges of the given kinds. */
function reach(roots, kinds) {
  const seen = new Set();
  const stack = roots.filter((r) => kinds.includes(r.kind)).map((r) => r.to);
  while (stack.length) {
    const f = stack.pop();
    if (seen.has(f)) continue;
    seen.add(f);
    for (const e of graph.get(f) ?? []) if (kinds.includes(e.kind)) stack.push(e.to);
  }
  return seen;
}

// Only the pet page (and the OBS view of it, the same page) draws in 3D. The control centre opens
// on every menu click, so what it loads at start has a budget.
const THREE_PAGES = new Set(['index.html']);
const START_BUDGET = { 'pet-menu.html': 150 * 1024 };

const bytes = (set) => [...set].reduce((n, f) => n + statSync(f).size, 0);
const pages = files.filter((f) => f.endsWith('.html') && path.dirname(f) === webDir).sort();
const report = [];
for (const page of pages) {
  const roots = pageRoots(page);
  const eager = reach(roots, ['static']);
  const all = reach(roots, ['static', 'dynamic', 'worker']);
  const name = rel(page);
  if (!THREE_PAGES.has(name) && all.has(threeFile)) problems.push(`${name} loads three.js but draws nothing in 3D`);
  if (name in START_BUDGET && bytes(eager) > START_BUDGET[name]) {
    problems.push(`${name} loads ${bytes(eager)} bytes of modules at start, over its budget of ${START_BUDGET[name]}`);
  }
  report.push({ page: name, modules: eager.size, bytes: bytes(eager), three: eager.has(threeFile),
    laterModules: all.size - eager.size, laterBytes: bytes(all) - bytes(eager) });
}

if (showSizes) {
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`.padStart(10);
  console.log(`${'page'.padEnd(22)}${'modules'.padStart(8)}${'at start'.padStart(10)}  three.js${'later'.padStart(8)}${'bytes later'.padStart(12)}`);
  for (const r of report) {
    console.log(`${r.page.padEnd(22)}${String(r.modules).padStart(8)}${kb(r.bytes)}  ${(r.three ? 'yes' : 'no').padEnd(8)}${String(r.laterModules).padStart(8)}${kb(r.laterBytes)}`);
  }
}

if (problems.length) {
  const distinct = [...new Set(problems)];
  for (const p of distinct) console.error(p);
  console.error(`${distinct.length} problem(s) in the import graph of ${rel(webDir) || webDir}`);
  process.exit(1);
}
console.log(`import graph: ${graph.size} modules, ${pages.length} entry pages, no cycle, no re-export, every import resolves`);
