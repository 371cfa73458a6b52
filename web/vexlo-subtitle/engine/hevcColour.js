// The colour description an HEVC stream carries itself: the VUI of the sequence parameter
// set in the track's decoder configuration (hvcC). A container may name no colours, or
// other ones; FFmpeg, and so the shell's export, read the stream's. Pure: bytes in, codes
// out (ITU-T H.273: transfer 18 is HLG, 16 is PQ).

/** @typedef {{primaries: number, transfer: number, matrix: number}} ColourCodes */

/** NAL unit type of a sequence parameter set. */
const SPS = 33;

/**
 * The payload of a NAL unit without its emulation prevention bytes (00 00 03 → 00 00).
 * @param {Uint8Array} nal
 */
function rbsp(nal) {
  const out = new Uint8Array(nal.length);
  let n = 0;
  let zeros = 0;
  for (const b of nal) {
    if (zeros >= 2 && b === 3) {
      zeros = 0;
      continue;
    }
    zeros = b === 0 ? zeros + 1 : 0;
    out[n++] = b;
  }
  return out.subarray(0, n);
}

/** A reader of bits, most significant first; reading past the end throws a RangeError. @param {Uint8Array} bytes */
function bits(bytes) {
  let pos = 0;
  const bit = () => {
    if (pos >= bytes.length * 8) throw new RangeError('past the end');
    const b = (bytes[pos >> 3] >> (7 - (pos & 7))) & 1;
    pos++;
    return b;
  };
  /** @param {number} n */
  const u = (n) => {
    let v = 0;
    for (let k = 0; k < n; k++) v = v * 2 + bit();
    return v;
  };
  /** Exp-Golomb, unsigned. */
  const ue = () => {
    let lead = 0;
    while (bit() === 0) if (++lead > 31) throw new RangeError('no Exp-Golomb code');
    return 2 ** lead - 1 + u(lead);
  };
  return { u, ue, se: () => ue(), skip: (/** @type {number} */ n) => { pos += n; } };
}

/** @typedef {ReturnType<typeof bits>} Bits */

/** @param {Bits} r @param {number} maxSubLayersMinus1 */
function profileTierLevel(r, maxSubLayersMinus1) {
  r.skip(96); // general profile space … general level
  const present = [];
  for (let i = 0; i < maxSubLayersMinus1; i++) present.push([r.u(1), r.u(1)]);
  if (maxSubLayersMinus1 > 0) r.skip(2 * (8 - maxSubLayersMinus1));
  for (const [profile, level] of present) r.skip((profile ? 88 : 0) + (level ? 8 : 0));
}

/** @param {Bits} r */
function scalingListData(r) {
  for (let size = 0; size < 4; size++) {
    for (let matrix = 0; matrix < 6; matrix += size === 3 ? 3 : 1) {
      if (!r.u(1)) {
        r.ue();
        continue;
      }
      const coefs = Math.min(64, 1 << (4 + (size << 1)));
      if (size > 1) r.se();
      for (let k = 0; k < coefs; k++) r.se();
    }
  }
}

/**
 * The short-term reference picture sets; returns nothing, the reader stands after them.
 * @param {Bits} r @param {number} count
 */
function shortTermSets(r, count) {
  /** @type {number[]} pictures in each set */
  const sizes = [];
  for (let idx = 0; idx < count; idx++) {
    if (idx > 0 && r.u(1)) {
      // predicted from the set before it (delta_idx_minus1 is only in slice headers)
      r.u(1);
      r.ue();
      let n = 0;
      for (let j = 0; j <= sizes[idx - 1]; j++) {
        const used = r.u(1);
        const kept = used || r.u(1);
        if (kept) n++;
      }
      sizes.push(n);
    } else {
      const negative = r.ue();
      const positive = r.ue();
      for (let k = 0; k < negative + positive; k++) {
        r.ue();
        r.u(1);
      }
      sizes.push(negative + positive);
    }
  }
}

/**
 * The colour description of a sequence parameter set (its payload after the NAL header),
 * or null when its VUI names none.
 * @param {Uint8Array} payload
 * @returns {ColourCodes|null}
 */
function spsColour(payload) {
  const r = bits(rbsp(payload));
  r.u(4); // video parameter set id
  const maxSubLayersMinus1 = r.u(3);
  r.u(1);
  profileTierLevel(r, maxSubLayersMinus1);
  r.ue(); // seq parameter set id
  if (r.ue() === 3) r.u(1); // chroma format 4:4:4: separate colour planes
  r.ue();
  r.ue(); // width, height
  if (r.u(1)) for (let k = 0; k < 4; k++) r.ue(); // conformance window
  r.ue();
  r.ue(); // bit depths
  const pocBits = r.ue() + 4;
  const ordering = r.u(1);
  for (let i = ordering ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; i++) {
    r.ue();
    r.ue();
    r.ue();
  }
  for (let k = 0; k < 6; k++) r.ue(); // block sizes and transform depths
  if (r.u(1) && r.u(1)) scalingListData(r);
  r.u(1);
  r.u(1); // amp, sample adaptive offset
  if (r.u(1)) {
    // pcm
    r.u(8);
    r.ue();
    r.ue();
    r.u(1);
  }
  shortTermSets(r, r.ue());
  if (r.u(1)) {
    const longTerm = r.ue();
    for (let k = 0; k < longTerm; k++) r.u(pocBits + 1);
  }
  r.u(1);
  r.u(1); // temporal motion vectors, strong intra smoothing
  if (!r.u(1)) return null; // no VUI
  if (r.u(1) && r.u(8) === 255) r.u(32); // aspect ratio, its own sample aspect
  if (r.u(1)) r.u(1); // overscan
  if (!r.u(1)) return null; // no video signal type
  r.u(4); // video format, full range
  if (!r.u(1)) return null; // no colour description
  return { primaries: r.u(8), transfer: r.u(8), matrix: r.u(8) };
}

/**
 * The colour description of the first sequence parameter set in an HEVC decoder
 * configuration record (the content of an hvcC box), or null where it names none or the
 * record cannot be read.
 * @param {Uint8Array|null|undefined} hvcC
 * @returns {ColourCodes|null}
 */
export function hevcColour(hvcC) {
  if (!hvcC || hvcC.length < 23) return null;
  try {
    let at = 23;
    for (let a = 0, arrays = hvcC[22]; a < arrays; a++) {
      const type = hvcC[at] & 0x3f;
      const count = (hvcC[at + 1] << 8) | hvcC[at + 2];
      at += 3;
      for (let k = 0; k < count; k++) {
        const len = (hvcC[at] << 8) | hvcC[at + 1];
        at += 2;
        if (at + len > hvcC.length) return null;
        if (type === SPS && len > 2) return spsColour(hvcC.subarray(at + 2, at + len));
        at += len;
      }
    }
    return null;
  } catch (e) {
    if (e instanceof RangeError) return null;
    throw e;
  }
}

/**
 * The HDR transfer a colour code names, or null for any other.
 * @param {number|null|undefined} transfer
 * @returns {'hlg'|'pq'|null}
 */
export function hdrTransfer(transfer) {
  return transfer === 18 ? 'hlg' : transfer === 16 ? 'pq' : null;
}
