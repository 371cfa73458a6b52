// Keeps the export's sound from running ahead of its picture. The sound is cheap to
// copy, so unheld it reads through the whole source file in the first seconds (the
// sound of a 16 Mbit/s video lies between its pictures), and the muxer keeps every
// sound packet until the picture reaches its time.

/**
 * A pacer for one export. The picture says how far it got; the sound asks before
 * each packet and waits while that packet lies more than `leadS` seconds ahead.
 * `end` lets everything through: a picture that ends or stops never holds the sound.
 * @param {number} leadS
 */
export function pacer(leadS) {
  let at = -Infinity;
  /** @type {{t:number, go:() => void}[]} */
  let waiting = [];
  const release = () => {
    waiting = waiting.filter((w) => {
      if (w.t > at + leadS) return true;
      w.go();
      return false;
    });
  };
  return {
    /** @param {number} t seconds of picture done */
    reached(t) {
      at = Math.max(at, t);
      release();
    },
    /**
     * Null when the sound at `t` seconds may go now, else when it may.
     * @param {number} t
     * @returns {Promise<void>|null}
     */
    until(t) {
      if (t <= at + leadS) return null;
      return new Promise((go) => waiting.push({ t, go }));
    },
    end() {
      at = Infinity;
      release();
    },
  };
}

/** @typedef {ReturnType<typeof pacer>} Pacer */
