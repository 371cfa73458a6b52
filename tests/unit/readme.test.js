// The README is what a newcomer reads first: its two commands must be there and run, and
// every page and picture it or the docs link to must exist, a heading it points into too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accessSync, constants, existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const DOCS = ['README.md', ...readdirSync(path.join(ROOT, 'docs')).filter((f) => f.endsWith('.md')).map((f) => `docs/${f}`)];

/** The anchor GitHub gives a heading: lower case, punctuation dropped, blanks as dashes. @param {string} heading */
const anchorOf = (heading) => heading.trim().toLowerCase().replace(/[^\p{L}\p{N} _-]/gu, '').replace(/ /g, '-');

/** Markdown links and pictures of a text that point into the repository: [text](target). @param {string} text */
function localLinks(text) {
  return [...text.matchAll(/!?\[[^\]]*\]\(([^)\s]+)\)/g)].map((m) => m[1]).filter((t) => !/^[a-z]+:/i.test(t));
}

test('the README gives the command that runs the app and the one that runs every test, and both are there to run', () => {
  const readme = readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const blocks = [...readme.matchAll(/```\n([\s\S]*?)```/g)].map((m) => m[1]);
  const commands = blocks.flatMap((b) => b.split('\n')).map((line) => line.replace(/#.*/, '').trim()).filter(Boolean);
  for (const command of ['./run', './test']) {
    assert.ok(commands.includes(command), `${command} in a code block`);
    accessSync(path.join(ROOT, command), constants.X_OK);
  }
  assert.match(readFileSync(path.join(ROOT, '.ci/run'), 'utf8'), /\/\.\.\/test"?\s*$/m, 'CI runs the README\'s test command');
  for (const doc of ['docs/testing.md', 'docs/benchmarks.md', 'docs/design.md']) {
    assert.ok(localLinks(readme).includes(doc), `the README links ${doc}`);
  }
});

test('every page, picture and heading the README and the docs link to exists', () => {
  const missing = [];
  for (const doc of DOCS) {
    const here = path.dirname(path.join(ROOT, doc));
    for (const link of localLinks(readFileSync(path.join(ROOT, doc), 'utf8'))) {
      const [file, anchor] = link.split('#');
      const target = file ? path.resolve(here, file) : path.join(ROOT, doc);
      if (!existsSync(target)) { missing.push(`${doc} → ${link}`); continue; }
      if (!anchor) continue;
      const headings = readFileSync(target, 'utf8').split('\n').filter((l) => /^#+ /.test(l)).map((l) => anchorOf(l.replace(/^#+ /, '')));
      if (!headings.includes(anchor)) missing.push(`${doc} → ${link} (no such heading)`);
    }
  }
  assert.deepEqual(missing, []);
});
