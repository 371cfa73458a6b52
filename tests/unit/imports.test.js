// Imports on the tool page run one way: the pure engine never reaches up into the page,
// and no module imports, through any chain, a module that imports it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web/vexlo-subtitle');
/** Static imports and re-exports: `import … from '…'`, `import '…'`, `export … from '…'`. */
const IMPORT = /^\s*(?:import|export)\b[^'"]*?(?:\bfrom\s*)?['"]([^'"]+)['"]/gm;
const UI_FOLDERS = ['edit', 'look', 'speech', 'frame', 'timeline'];

/** Every page module, as its path below the page folder. */
function modules(dir = PAGE) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return modules(full);
    return entry.name.endsWith('.js') ? [path.relative(PAGE, full)] : [];
  });
}

/**
 * The page modules a source imports, as paths below the page folder.
 * @param {string} from the importing module's path below the page folder
 * @param {string} source its text
 */
function importsOf(from, source) {
  return [...source.matchAll(IMPORT)]
    .map((m) => m[1])
    .filter((spec) => spec.startsWith('.'))
    .map((spec) => path.relative(PAGE, path.resolve(PAGE, path.dirname(from), spec)));
}

const graph = new Map(modules().map((m) => [m, importsOf(m, readFileSync(path.join(PAGE, m), 'utf8'))]));

test('the import scan sees every form of import line', () => {
  const source = [
    "import { a, b } from './x.js';",
    "import * as y from '../y.js';",
    "import z, {\n  w,\n} from \"./z.js\";",
    "import './side.js';",
    "export { q } from '../look/q.js';",
    "  import { ws } from '../frame/ws.js';",
    "import { lib } from 'node:fs';",
    "const later = import('./dynamic.js');",
  ].join('\n');
  assert.deepEqual(importsOf('engine/m.js', source),
    ['engine/x.js', 'y.js', 'engine/z.js', 'engine/side.js', 'look/q.js', 'frame/ws.js']);
});

test('modules under engine/ import nothing from the page folders above them', () => {
  const upward = [...graph].flatMap(([from, to]) => (from.startsWith('engine' + path.sep)
    ? to.filter((m) => UI_FOLDERS.includes(m.split(path.sep)[0])).map((m) => `${from} → ${m}`)
    : []));
  assert.deepEqual(upward, []);
});

test('no page module imports itself back through a chain of imports', () => {
  /** @type {Map<string, 'open'|'done'>} */
  const seen = new Map();
  const circles = [];
  const visit = (m, trail) => {
    if (seen.get(m) === 'done') return;
    if (seen.get(m) === 'open') {
      circles.push([...trail.slice(trail.indexOf(m)), m].join(' → '));
      return;
    }
    seen.set(m, 'open');
    for (const next of graph.get(m) ?? []) visit(next, [...trail, m]);
    seen.set(m, 'done');
  };
  for (const m of graph.keys()) visit(m, []);
  assert.deepEqual(circles, []);
});

test('the recognition run hands its words to the store and reaches into no editing module; persistence reaches only the engine', () => {
  const sideways = [...graph].flatMap(([from, to]) => {
    const folder = from.split(path.sep)[0];
    const banned = folder === 'speech' ? ['edit'] : folder === 'store' ? [...UI_FOLDERS, 'work.js', 'state.js'] : [];
    return to.filter((m) => banned.includes(m.split(path.sep)[0])).map((m) => `${from} → ${m}`);
  });
  assert.deepEqual(sideways, []);
});
