// Makes the README's picture of the real window: the app under the desktop tests' private
// Xvfb display (scripts/screenshot.sh sets it up), a video with speech on the stage, its
// subtitles in the list and on the timeline, the preview showing one of them.
//   node scripts/screenshot.mjs OUT.png
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshUser, mainWindow, openSession, toolPageLoaded, waitFor } from '../tests/desktop/shell.js';
import { chooseVideo, seedCues } from '../tests/desktop/tool.js';
import { spokenVideo } from '../tests/fixtures/media.js';

const out = process.argv[2];
if (!out) throw new Error('usage: node scripts/screenshot.mjs OUT.png');

const SAID = 'Heute zeigen wir euch wie aus eurer Stimme in wenigen Minuten fertige Untertitel werden';
const spoken = spokenVideo(SAID.split(' '), { w: 1280, h: 720, gap: 0.25, color: '#24344F' });
// A calmer picture than the test pattern: a slow gradient under the same sound.
const video = join(spoken.file.replace(/\.mp4$/, ''), '..', 'screenshot-clip.mp4');
execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i',
  `gradients=s=1280x720:c0=0x1F2A44:c1=0x6A4BB5:c2=0x2E7D8C:n=3:speed=0.02:d=${spoken.dur}`, '-i', spoken.file,
  '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'copy', '-t', String(spoken.dur), video]);

const words = spoken.words.map((w) => ({ w: w.text, s: w.start, e: w.end }));
/** Subtitles of three or four words, as the cutter would make them of this sentence. */
const cues = [];
for (let i = 0; i < words.length;) {
  const n = cues.length % 2 ? 3 : 4;
  const part = words.slice(i, i + n);
  cues.push({ s: part[0].s, e: part.at(-1).e + 0.2, t: part.map((w) => w.w).join(' ') });
  i += n;
}

const user = freshUser();
const session = await openSession(user.env);
try {
  await toolPageLoaded(session);
  await chooseVideo(session, video);
  await seedCues(session, cues, { heard: words, words });
  // A draft that passes its own rules, as "Alle Hinweise beheben" leaves it.
  await session.run(`document.getElementById('fixAll').click()`);
  // The sound's outline on the timeline, and the preview inside the second subtitle.
  await waitFor(() => session.run(`return !!document.querySelector('#strip canvas')`), 30000, 'the timeline');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await session.runAsync(`const [t, done] = arguments;
    import('/vexlo-subtitle/player.js').then(({ seek }) => { seek(t); setTimeout(() => done(null), 1500); });`,
  (cues[1].s + cues[1].e) / 2);
  const id = await mainWindow();
  writeFileSync(out, execFileSync('import', ['-window', id, 'png:-'], { maxBuffer: 64 << 20 }));
} finally {
  await session.close();
}
