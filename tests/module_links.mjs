// The libraries of src/, their links and HACKING.md's map, held to each other. Each library
// (an add_library in a src/*/module.cmake) owns the files of its folder but not those of a
// subfolder with a library of its own. It fails when a library includes a header of another
// without linking it, links one it includes nothing of, or links one the map does not reach
// from it (following the arrows; "{a, b}" and "a, b" stand for each name).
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

// Libraries: name -> folder below src/ (where its sources have their common folder), and links.
/** @type {Map<string, string>} */
const folderOf = new Map();
/** @type {Map<string, Set<string>>} */
const links = new Map();
for (const module of files.filter((f) => f.endsWith('module.cmake'))) {
  const text = readFileSync(path.join(src, module), 'utf8').replace(/#.*$/gm, '');
  for (const [, name, body] of text.matchAll(/add_library\((\w+)([^)]*)\)/g)) {
    const dirs = [...body.matchAll(/src\/(\S+)\/[^/\s]+\.cpp/g)].map((m) => m[1].split('/'));
    if (!dirs.length) continue;
    let common = dirs[0];
    for (const d of dirs) {
      const differs = common.findIndex((part, i) => d[i] !== part);
      if (differs >= 0) common = common.slice(0, differs);
    }
    folderOf.set(name, common.join('/'));
  }
  for (const [, name, body] of text.matchAll(/target_link_libraries\((\w+)([^)]*)\)/g)) {
    const named = [...body.matchAll(/\bmizzlet_\w+/g)].map((m) => m[0]).filter((l) => l !== 'mizzlet_headers');
    links.set(name, new Set([...(links.get(name) ?? []), ...named]));
  }
}
const byFolder = new Map([...folderOf].map(([name, folder]) => [folder, name]));

/** The library that owns a file below src/ (the deepest library folder above it), or null. @param {string} file */
function ownerOf(file) {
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

for (const name of folderOf.keys()) {
  const linked = links.get(name) ?? new Set();
  const used = includes.get(name) ?? new Map();
  for (const [other, example] of used) {
    if (!linked.has(other)) problems.push(`${name} does not link ${other}, but ${example}`);
  }
  for (const other of linked) {
    if (folderOf.has(other) && !used.has(other)) problems.push(`${name} links ${other} and includes nothing of it`);
  }
}

// HACKING.md's map: the block after "Libraries and their arrows".
const hacking = readFileSync(path.join(root, 'HACKING.md'), 'utf8');
const block = hacking.split('### Libraries and their arrows')[1]?.split('```')[1] ?? '';
/** @type {Map<string, Set<string>>} */
const arrows = new Map();
/** A name on the map as a library: a folder below src/ ("main" and the like are none). @param {string} word */
const libraryNamed = (word) => byFolder.get(word) ?? null;
for (const line of block.split('\n')) {
  if (!line.includes('──>') || line.includes('··>')) continue;
  const stages = line.replace(/\(.*$/, '').split('──>')
    .map((stage) => stage.replace(/[{}]/g, '').split(',').map((w) => w.trim()).filter(Boolean));
  for (let i = 0; i + 1 < stages.length; ++i) {
    for (const from of stages[i]) {
      for (const to of stages[i + 1]) {
        const a = libraryNamed(from), b = libraryNamed(to);
        if (!b && !/\.so$/.test(to)) problems.push(`the map names "${to}", which is no library folder`);
        if (!a || !b) continue;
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
for (const [name, linked] of links) {
  if (!folderOf.has(name)) continue;
  for (const other of linked) {
    if (folderOf.has(other) && !reaches(name, other)) {
      problems.push(`${name} links ${other}, but no arrow of HACKING.md's map leads there`);
    }
  }
}

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${folderOf.size} libraries: links, includes and the map agree`);
