// The player's pure rules: the files it takes, where it first stands, and the address it
// reads a file from.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstFrameTime, isVideoFile, fileRecord, playerAddress } from '../../web/vexlo-subtitle/playerMath.js';

test('first frame and accepted file types', () => {
  assert.equal(firstFrameTime(42), 0.1);
  assert.equal(firstFrameTime(0.12), 0.06, 'a clip shorter than 0.2 s shows its middle');
  assert.equal(firstFrameTime(Infinity), 0.1, 'a stream without a known end');
  assert.equal(firstFrameTime(NaN), 0, 'unknown duration');
  /** @type {Array<[{name:string, type:string}, boolean]>} */
  const files = [
    [{ name: 'a.bin', type: 'video/mp4' }, true],
    [{ name: 'clip.MOV', type: '' }, true],
    [{ name: 'x.m4v', type: '' }, true],
    [{ name: 'x.WebM', type: 'application/octet-stream' }, true],
    [{ name: 'ton.mp3', type: 'audio/mpeg' }, false],
    [{ name: 'notes.txt', type: 'text/plain' }, false],
    [{ name: 'mp4', type: '' }, false],
  ];
  for (const [f, ok] of files) assert.equal(isVideoFile(f), ok, f.name);
});

test('the file as the shell knows it, and the address the player reads it from', () => {
  assert.deepEqual(fileRecord({ name: 'clip.mp4', size: 1234, lastModified: 1700000000123 }),
    { name: 'clip.mp4', size: 1234, modified: 1700000000123 });
  const name = '0123456789abcdef0123456789abcdef';
  /** @type {Array<[unknown, string|null, string]>} */
  const replies = [
    [{ url: `vexlo://localhost/media/file/${name}`, player: `http://127.0.0.1:4711/media/file/${name}` },
      `http://127.0.0.1:4711/media/file/${name}`, 'the player\'s own address first'],
    [{ url: `vexlo://localhost/media/file/${name}` }, `vexlo://localhost/media/file/${name}`, 'the app origin\'s where the player plays it'],
    [{ url: `vexlo://localhost/media/file/${name}`, player: '' }, `vexlo://localhost/media/file/${name}`, 'an empty player address'],
    [{ player: 'file:///home/user/clip.mp4' }, null, 'a file address is never read'],
    [{ player: 'javascript:alert(1)' }, null, 'nor a script'],
    [{ url: 42 }, null, 'no text'],
    [null, null, 'no answer'],
    ['http://127.0.0.1/x', null, 'a bare text is no answer'],
  ];
  for (const [reply, want, why] of replies) assert.equal(playerAddress(reply), want, why);
});
