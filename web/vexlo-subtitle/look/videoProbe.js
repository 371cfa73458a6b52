// What the loaded video's file says of itself, read once the video is on the stage: its
// frame rate from its own timestamps, for the features that count in frames (gaps, nudges,
// frame-exact formats), and whether its picture is HDR, for the preview's tone mapping.
import { setVideoFacts } from '../facts.js';
import { mediabunny } from '../media.js';
import { onVideo } from '../player.js';
import { trackHdr } from './toneMath.js';

/** Packets averaged over: enough to see past a first frame held longer. */
const PACKETS = 120;

/** Counts probes, so that the answer for a video replaced meanwhile is dropped. */
let probe = 0;

/**
 * The average frame rate of the file's video track (null when it cannot be read) and the
 * HDR transfer its colour description names. The two are read apart: packets that cannot
 * be counted must not cost the picture its tone mapping.
 * @param {File} file
 * @returns {Promise<Partial<import('../facts.js').VideoFacts>>}
 */
async function measure(file) {
  const mb = await mediabunny();
  const input = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) return {};
    const hdr = trackHdr(await track.getColorSpace(), await track.getDecoderConfig());
    const rate = await track.computePacketStats(PACKETS).then((s) => s.averagePacketRate, (e) => {
      console.warn('The video\'s frame rate could not be read:', e);
      return NaN;
    });
    return { fps: Number.isFinite(rate) && rate > 0 ? rate : null, hdr };
  } finally {
    input.dispose();
  }
}

/** Forgets the old video's facts when a new one loads, then reads the new one's. */
export function bindVideoProbe() {
  onVideo((file) => {
    const mine = ++probe;
    setVideoFacts({}, true);
    measure(file)
      .then((facts) => { if (mine === probe) setVideoFacts(facts); })
      .catch((e) => console.warn('The video file could not be read:', e));
  });
}
