"""faster-whisper on one 16 kHz mono WAV, for the recognition benchmark: one
process per run, so its peak memory is its own. Prints JSON: the words (with
times when asked), the text and the seconds the transcription took.

  python fw_run.py MODEL_DIR SOUND.wav THREADS BEAM [words]
"""
import json
import sys
import time
import wave

import numpy as np
from faster_whisper import WhisperModel


def main():
    model_dir, sound, threads, beam = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    want_words = len(sys.argv) > 5 and sys.argv[5] == "words"
    with wave.open(sound) as w:
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32) / 32768
    start = time.monotonic()
    model = WhisperModel(model_dir, device="cpu", compute_type="int8", cpu_threads=threads)
    segments, _ = model.transcribe(samples, language="de", beam_size=beam, vad_filter=True,
                                   word_timestamps=want_words)
    words, text = [], []
    for segment in segments:
        text.append(segment.text)
        for w in segment.words or []:
            words.append({"w": w.word.strip(), "s": w.start, "e": w.end})
    print(json.dumps({"text": " ".join(text), "words": words, "seconds": time.monotonic() - start}))


if __name__ == "__main__":
    main()
