// The Debian package cpack makes from the build: its name, control data and
// contents, and whether Depends covers what the packaged binary links.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');
const build = process.env.VEXLO_BUILD || join(root, 'build');
/** @type {import('node:child_process').ExecFileSyncOptionsWithStringEncoding} */
const LIMIT = { timeout: 240_000, maxBuffer: 64 << 20, encoding: 'utf8' };
const run = (cmd, ...args) => execFileSync(cmd, args, LIMIT);

const listed = readFileSync(join(root, 'packaging/runtime-packages'), 'utf8').split('\n')
  .map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));

/** The package that owns a library file (dpkg knows merged-/usr files under either path). */
function owner(file) {
  for (const path of new Set([file, file.replace(/^\/usr\/lib\//, '/lib/'), file.replace(/^\/lib\//, '/usr/lib/')])) {
    try {
      return run('dpkg-query', '-S', path).split(':')[0];
    } catch {
      // not under this path
    }
  }
  return null;
}

/** Path of an installed shared library by its soname, as the dynamic linker finds it. */
function libraryPath(soname) {
  const line = run('ldconfig', '-p').split('\n').find((l) => l.trim().startsWith(`${soname} `) && l.includes('x86-64'));
  return line ? line.split('=> ')[1].trim() : null;
}

describe('the Debian package', () => {
  let dir;
  let deb;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'vexlo-deb-'));
    run('cpack', '-G', 'DEB', '--config', join(build, 'CPackConfig.cmake'), '-B', dir);
    deb = readdirSync(dir).find((f) => f.endsWith('.deb'));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  it('is named vexlo-subtitle_<version>_amd64.deb and says so in its control data', () => {
    assert.equal(deb, 'vexlo-subtitle_1.0.0_amd64.deb');
    const fields = run('dpkg-deb', '-f', join(dir, deb), 'Package', 'Version', 'Architecture');
    assert.equal(fields, 'Package: vexlo-subtitle\nVersion: 1.0.0\nArchitecture: amd64\n');
  });

  it('holds the program, its media process, its desktop entry and its icon, the entry naming both and opening MP4 and MOV files', () => {
    const files = run('dpkg-deb', '-c', join(dir, deb)).split('\n').filter(Boolean)
      .map((line) => ({ mode: line.split(/\s+/)[0], path: line.split(/\s+/).slice(5).join(' ') }));
    const find = (path) => files.find((f) => f.path === path);
    assert.match(find('./usr/bin/vexlo-subtitle')?.mode ?? 'missing', /^-rwx/);
    // Where the program looks for it when it is not beside it: ../libexec/vexlo-subtitle.
    assert.match(find('./usr/libexec/vexlo-subtitle/vexlo-media')?.mode ?? 'missing', /^-rwx/);
    assert.ok(find('./usr/share/applications/vexlo-subtitle.desktop'), 'desktop entry');
    assert.ok(find('./usr/share/icons/hicolor/512x512/apps/vexlo-subtitle.png'), 'icon');

    const unpacked = join(dir, 'root');
    run('dpkg-deb', '-x', join(dir, deb), unpacked);
    const entry = readFileSync(join(unpacked, 'usr/share/applications/vexlo-subtitle.desktop'), 'utf8');
    // One file at a time ("Open with" hands the program the file's path), for the types the app takes.
    assert.match(entry, /^Exec=vexlo-subtitle %f$/m);
    assert.match(entry, /^Icon=vexlo-subtitle$/m);
    const types = /^MimeType=(.*)$/m.exec(entry)?.[1].split(';').filter(Boolean) ?? [];
    assert.deepEqual(types.sort(), ['video/mp4', 'video/quicktime']);
    assert.ok(existsSync(join(unpacked, 'usr/bin/vexlo-subtitle')));
  });

  it('carries the MIT licences of whisper.cpp and Silero VAD, and nothing else of them', () => {
    const paths = run('dpkg-deb', '-c', join(dir, deb)).split('\n').filter(Boolean)
      .map((line) => line.split(/\s+/).slice(5).join(' '));
    const unpacked = join(dir, 'licences');
    run('dpkg-deb', '-x', join(dir, deb), unpacked);
    for (const part of ['whisper.cpp', 'silero-vad']) {
      const licence = `usr/share/doc/vexlo-subtitle/${part}/LICENSE`;
      assert.ok(paths.includes(`./${licence}`), `${part} licence`);
      assert.match(readFileSync(join(unpacked, licence), 'utf8'), /^MIT License/m, `${part} licence text`);
    }
    const stray = paths.filter((p) => /whisper|ggml|parakeet/i.test(p) && !p.includes('/doc/vexlo-subtitle/'));
    assert.deepEqual(stray, [], 'no whisper.cpp library, header or tool');
  });

  it('depends on every run-time package and on the package of every library its programs link', () => {
    const depends = run('dpkg-deb', '-f', join(dir, deb), 'Depends').trim().split(/,\s*/);
    for (const pkg of ['libwebkit2gtk-4.1-0', 'libcurl4', 'gstreamer1.0-libav', 'gstreamer1.0-plugins-base',
      'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad', 'libenchant-2-2', 'hunspell-de-de', ...listed]) {
      assert.ok(depends.includes(pkg), `Depends names ${pkg}`);
    }
    const unpacked = join(dir, 'root');
    if (!existsSync(unpacked)) run('dpkg-deb', '-x', join(dir, deb), unpacked);
    const linked = (program) => run('readelf', '-d', join(unpacked, program)).split('\n')
      .map((l) => /\(NEEDED\).*\[(.+)\]/.exec(l)?.[1]).filter(Boolean);
    const window = linked('usr/bin/vexlo-subtitle');
    const media = linked('usr/libexec/vexlo-subtitle/vexlo-media');
    assert.ok(window.length > 0 && media.length > 0, 'both programs link shared libraries');
    // FFmpeg's libraries are the media process's alone: the window never loads them.
    assert.deepEqual(window.filter((s) => /^lib(av|sw)/.test(s)), []);
    assert.ok(media.some((s) => s.startsWith('libavcodec')), 'the media process links libavcodec');
    for (const soname of new Set([...window, ...media])) {
      const path = libraryPath(soname);
      assert.ok(path, `${soname} is installed`);
      const pkg = owner(path);
      assert.ok(pkg && depends.includes(pkg), `${soname} comes from ${pkg}, which Depends must name`);
    }
  });
});
