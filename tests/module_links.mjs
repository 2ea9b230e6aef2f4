// The targets built from src/ (its libraries, the executable and the desktop module), their
// links and HACKING.md's map, held to each other. A target owns the files it lists; a static
// library also owns the headers of its folder but not those of a subfolder with a library of
// its own. It fails when a target includes a header of another without linking it, links one
// it includes nothing of, links one the map does not reach from it (following the arrows;
// "{a, b}" and "a, b" stand for each name), when an arrow of the map is no link, or when the
// map draws an arrow whose end its other arrows already reach.
//
//   node tests/module_links.mjs [repository-folder]
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
const src = path.join(root, 'src');
/** @type {string[]} */
const problems = [];

/** @param {string} dir @returns {string[]} paths below src/ */
function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? walk(p) : [path.relative(src, p)];
  });
}
const files = walk(src);

// The targets built from src/ (an add_library or add_executable in CMakeLists.txt or a
// src/*/module.cmake whose sources all lie below src/): name -> its sources, and its links.
/** @type {Map<string, string[]>} */
const sourcesOf = new Map();
/** @type {Map<string, Set<string>>} */
const links = new Map();
/** @type {Map<string, string>} a static library's folder below src/ (its sources' common folder) */
const folderOf = new Map();
/** @type {Map<string, string>} the file a module builds (lib<OUTPUT_NAME>.so) -> its target */
const builtFile = new Map();
const buildFiles = ['CMakeLists.txt', ...files.filter((f) => f.endsWith('module.cmake')).map((f) => `src/${f}`)];
for (const buildFile of buildFiles) {
  const text = readFileSync(path.join(root, buildFile), 'utf8').replace(/#.*$/gm, '');
  for (const [, name, body] of text.matchAll(/add_(?:library|executable)\((\w+)([^)]*)\)/g)) {
    const words = body.trim().split(/\s+/);
    const sources = words.filter((w) => /\.c(pp)?$/.test(w));
    if (!sources.length || !sources.every((s) => s.startsWith('src/'))) continue;
    sourcesOf.set(name, sources.map((s) => s.slice('src/'.length)));
    if (words[0] !== 'STATIC') continue;
    let common = path.dirname(sources[0].slice('src/'.length)).split('/');
    for (const d of sources.map((s) => path.dirname(s.slice('src/'.length)).split('/'))) {
      const differs = common.findIndex((part, i) => d[i] !== part);
      if (differs >= 0) common = common.slice(0, differs);
    }
    folderOf.set(name, common.join('/'));
  }
  for (const [, name, body] of text.matchAll(/set_target_properties\((\w+)\s+PROPERTIES([^)]*)\)/g)) {
    const output = body.match(/\bOUTPUT_NAME\s+(\S+)/);
    if (output) builtFile.set(`lib${output[1]}.so`, name);
  }
  for (const [, name, body] of text.matchAll(/target_link_libraries\((\w+)([^)]*)\)/g)) {
    const named = [...body.matchAll(/\bmizzlet_\w+/g)].map((m) => m[0]).filter((l) => l !== 'mizzlet_headers');
    links.set(name, new Set([...(links.get(name) ?? []), ...named]));
  }
}
const byFolder = new Map([...folderOf].map(([name, folder]) => [folder, name]));
/** @type {Map<string, string>} a source file below src/ -> the target that lists it */
const listedBy = new Map([...sourcesOf].flatMap(([name, sources]) => sources.map((s) => [s, name])));

/**
 * The target that owns a file below src/: the one that lists it, else the static library of
 * the deepest folder above it; or null.
 * @param {string} file
 */
function ownerOf(file) {
  const listed = listedBy.get(file);
  if (listed) return listed;
  for (let parts = path.dirname(file).split('/'); parts.length; parts = parts.slice(0, -1)) {
    const name = byFolder.get(parts.join('/'));
    if (name) return name;
  }
  return null;
}

// What each library's files include of the others.
/** @type {Map<string, Map<string, string>>} library -> included library -> one example */
const includes = new Map();
for (const file of files.filter((f) => /\.(cpp|hpp)$/.test(f))) {
  const owner = ownerOf(file);
  if (!owner) continue;
  for (const [, header] of readFileSync(path.join(src, file), 'utf8').matchAll(/^#include "([^"]+)"/gm)) {
    const other = files.includes(header) ? ownerOf(header) : null;
    if (!other || other === owner) continue;
    if (!includes.has(owner)) includes.set(owner, new Map());
    includes.get(owner)?.set(other, `${file} includes ${header}`);
  }
}

for (const name of sourcesOf.keys()) {
  const linked = links.get(name) ?? new Set();
  const used = includes.get(name) ?? new Map();
  for (const [other, example] of used) {
    if (!linked.has(other)) problems.push(`${name} does not link ${other}, but ${example}`);
  }
  for (const other of linked) {
    if (sourcesOf.has(other) && !used.has(other)) problems.push(`${name} links ${other} and includes nothing of it`);
  }
}

// HACKING.md's map: the block after "Libraries and their arrows". A name on it is a folder of
// src/ (its library), a file of src/ without ".cpp" (the target built from it: "main"), or the
// file a module builds ("libmizzlet-desktop.so"). "──>" is a link; "··>" loads at run time and
// links nothing; what follows a blank and "(" is a remark.
const hacking = readFileSync(path.join(root, 'HACKING.md'), 'utf8');
const block = hacking.split('### Libraries and their arrows')[1]?.split('```')[1] ?? '';
/** @type {Map<string, Set<string>>} */
const arrows = new Map();
/** @param {string} word */
const targetNamed = (word) => byFolder.get(word) ?? listedBy.get(`${word}.cpp`) ?? builtFile.get(path.basename(word)) ?? null;
for (const line of block.split('\n')) {
  const parts = line.replace(/\s\(.*$/, '').split(/(──>|··>)/);
  for (let i = 1; i + 1 < parts.length; i += 2) {
    if (parts[i] !== '──>') continue;
    const [froms, tos] = [parts[i - 1], parts[i + 1]]
      .map((stage) => stage.replace(/[{}]/g, '').split(',').map((w) => w.trim()).filter(Boolean));
    for (const from of froms) {
      for (const to of tos) {
        const a = targetNamed(from), b = targetNamed(to);
        for (const [word, target] of [[from, a], [to, b]]) {
          if (!target) problems.push(`the map names "${word}", which is no folder, file or module of src/`);
        }
        if (!a || !b) continue;
        if (!links.get(a)?.has(b)) problems.push(`the map's arrow ${from} ──> ${to} is no link: ${a} does not link ${b}`);
        if (!arrows.has(a)) arrows.set(a, new Set());
        arrows.get(a)?.add(b);
      }
    }
  }
}
/** @param {string} from @param {string} to */
function reaches(from, to) {
  const seen = new Set([from]);
  for (const queue = [from]; queue.length;) {
    for (const next of arrows.get(/** @type {string} */ (queue.pop())) ?? []) {
      if (next === to) return true;
      if (!seen.has(next)) seen.add(next), queue.push(next);
    }
  }
  return false;
}
// A link the arrows already reach another way is not drawn again: the map stays readable.
for (const [from, outs] of arrows) {
  for (const to of outs) {
    const via = [...outs].find((other) => other !== to && reaches(other, to));
    if (via) problems.push(`the map draws ${from} ──> ${to}, which it already reaches through ${via}`);
  }
}
for (const [name, linked] of links) {
  if (!sourcesOf.has(name)) continue;
  for (const other of linked) {
    if (sourcesOf.has(other) && !reaches(name, other)) {
      problems.push(`${name} links ${other}, but no arrow of HACKING.md's map leads there`);
    }
  }
}

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${sourcesOf.size} targets: links, includes and the map agree`);
