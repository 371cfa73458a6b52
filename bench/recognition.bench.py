#!/usr/bin/env python3
"""Local recognition benchmark: the library (build/recognise-bench) beside
whisper.cpp's own whisper-cli and faster-whisper (int8) on the same sound and
model size, with all processors and held to two (taskset -c 0,1). Printed
figures, not a test.

  python3 bench/recognition.bench.py [--models tiny,base,small] [--cores all,2]
                                     [--weights f16,q8_0,q5_1,q5_0]
                                     [--skip-faster-whisper] [--beam 1]

Made at run time (cached in ~/.cache/vexlo-bench, or $VEXLO_BENCH_CACHE):
- a 10-minute German talk spoken by espeak-ng from bench/recognition/talk.de.txt,
  whose text is the reference for the word error rate;
- a word-time fixture: words of the talk spoken one by one and joined with
  known silences, so every word's true start is known to the sample;
- the catalogue's checkpoints from Hugging Face (HF_ENDPOINT honoured; kept in
  ~/.cache/vexlo-models, or $VEXLO_MODEL_CACHE), checked
  against their pinned SHA-256, converted by the library (ggml, with the
  matrices in each of --weights: F16 or one of ggml's quantized types) and,
  for faster-whisper, into CTranslate2's format (bench/recognition/ct2_whisper.py);
- a venv with pinned faster-whisper.

Prints per model and weight type: time (× the sound's length), word error
rate, word-time error (median and 95th percentile of the start error) and the
peak resident memory of the process doing the work; whisper-cli runs on the
same model file, with its own default (flash attention on) and, as ours must
for DTW word times, with flash attention off.
"""
import argparse
import difflib
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
HERE = ROOT / "bench" / "recognition"
CACHE = Path(os.environ.get("VEXLO_BENCH_CACHE", Path.home() / ".cache" / "vexlo-bench"))
MODELS = Path(os.environ.get("VEXLO_MODEL_CACHE", Path.home() / ".cache" / "vexlo-models"))
FIXTURES = CACHE / "fixtures"
VENV = CACHE / "venv"
PINNED = ["faster-whisper==1.2.1", "ctranslate2==4.9.5", "safetensors==0.8.0"]
# Files faster-whisper's model needs besides the catalogue's, pinned like them.
EXTRA_FILES = {
    "tokenizer.json": "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566",
    "added_tokens.json": "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1",
}
GENERATION_CONFIG = {
    "tiny": "a5d5325911f16e74001a72fa13d6e208eee51548f994646de1f4b4cc8b35b512",
    "base": "444b3f636d2fff89dd9ecf549e2a085b61f7ff0fa0246d4628bac6a3b8cc9ba4",
    "small": "71565b8ef50d0bf7a1193ed4bbed195b94e70c18894d81bba2f1233dcec3ab53",
}
TALK_SPEED = 165  # espeak-ng words per minute: the talk runs ten minutes
# Silences between the words of the word-time fixture, in seconds, in turn.
WORD_GAPS = [0.15, 0.32, 0.2, 0.5, 0.25, 0.7, 0.18, 0.4]


# ---------------------------------------------------------------- processes

def run(cmd, limit, env=None, pin=None, capture=True):
    """Runs a process with a time limit (ended by its id when over), and returns
    (stdout, wall seconds, peak resident MiB of that process)."""
    if pin:
        cmd = ["taskset", "-c", pin] + cmd
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE if capture else None, stderr=subprocess.PIPE,
                            env=env, text=True, errors="replace")
    timer = threading.Timer(limit, proc.kill)
    timer.start()
    out_chunks = []
    reader = threading.Thread(target=lambda: out_chunks.append(proc.stdout.read() if capture else ""))
    err_chunks = []
    err_reader = threading.Thread(target=lambda: err_chunks.append(proc.stderr.read()))
    reader.start()
    err_reader.start()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    timer.cancel()
    reader.join()
    err_reader.join()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, cmd))} failed ({proc.returncode}): {''.join(err_chunks)[-2000:]}")
    return "".join(out_chunks), wall, usage.ru_maxrss / 1024


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def fetch(url, path, digest):
    """Downloads once; a file that does not match its pinned hash is removed."""
    if path.exists() and sha256(path) == digest:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    part = path.with_suffix(path.suffix + ".part")
    run(["curl", "-sS", "-f", "-L", "--retry", "3", "--connect-timeout", "30", "--max-time", "1800",
         "-o", str(part), url], 1900)
    if sha256(part) != digest:
        part.unlink()
        raise RuntimeError(f"{url}: SHA-256 does not match the pinned one")
    part.rename(path)


# ---------------------------------------------------------------- set-up

def build():
    run(["cmake", "--build", str(BUILD), "-j8", "--target", "recognise-bench", "whisper-cli"], 3600, capture=False)


def ggml_path(model_id, weights):
    return MODELS / (f"ggml-{model_id}.bin" if weights == "f16" else f"ggml-{model_id}-{weights}.bin")


def models(wanted, weight_types):
    cat = json.loads(run([str(BUILD / "recognise-bench"), "catalogue"], 60)[0])
    out = {}
    for m in cat:
        if m["id"] not in wanted:
            continue
        folder = MODELS / m["id"]
        for f in m["files"]:
            fetch(f["url"], folder / f["name"], f["sha256"])
        base_url = m["files"][0]["url"].rsplit("/", 1)[0]
        for name, digest in list(EXTRA_FILES.items()) + [("generation_config.json", GENERATION_CONFIG[m["id"]])]:
            fetch(f"{base_url}/{name}", folder / name, digest)
        out[m["id"]] = {"checkpoint": folder, "ct2": MODELS / f"ct2-{m['id']}-int8", "ggml": {}}
        for weights in weight_types:
            ggml = ggml_path(m["id"], weights)
            if not ggml.exists():
                _, wall, peak = run([str(BUILD / "recognise-bench"), "convert", str(folder), str(ggml), weights], 600)
                print(f"converted {m['id']} ({weights}): {wall:.1f} s, peak {peak:.0f} MiB, {ggml.stat().st_size} bytes")
            out[m["id"]]["ggml"][weights] = ggml
    return out


def venv():
    python = VENV / "bin" / "python"
    if not python.exists():
        run([sys.executable, "-m", "venv", str(VENV)], 300)
    have = run([str(python), "-m", "pip", "freeze"], 120)[0].lower()
    if any(p.lower() not in have for p in PINNED):
        run([str(python), "-m", "pip", "install", "-q", *PINNED], 1800, capture=False)
    return python


def ct2_models(python, paths):
    for m in paths.values():
        if not (m["ct2"] / "model.bin").exists():
            run([str(python), str(HERE / "ct2_whisper.py"), str(m["checkpoint"]), str(m["ct2"]), "int8"], 900)


def espeak_wav(text, path, speed):
    run(["espeak-ng", "-v", "de", "-s", str(speed), "-w", str(path), text], 120)


def to_16k(src, dst):
    run(["sox", str(src), "-r", "16000", "-c", "1", "-b", "16", str(dst)], 300)


def talk():
    wav = FIXTURES / "talk.wav"
    text = (HERE / "talk.de.txt").read_text()
    if not wav.exists():
        FIXTURES.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryDirectory() as tmp:
            raw = Path(tmp) / "talk.wav"
            run(["espeak-ng", "-v", "de", "-s", str(TALK_SPEED), "-f", str(HERE / "talk.de.txt"), "-w", str(raw)], 300)
            to_16k(raw, wav)
    return wav, text


def read_pcm(path):
    with wave.open(str(path)) as w:
        return w.getframerate(), w.readframes(w.getnframes())


def word_fixture(count=320):
    """Words of the talk spoken one by one, each trimmed to its first and last
    audible sample, joined with the silences of WORD_GAPS in turn."""
    wav, truth = FIXTURES / "words.wav", FIXTURES / "words.json"
    if wav.exists() and truth.exists():
        return wav, json.loads(truth.read_text())
    words = (HERE / "talk.de.txt").read_text().split()[400:400 + count]
    rate, joined, starts = None, bytearray(), []
    with tempfile.TemporaryDirectory() as tmp:
        for i, word in enumerate(words):
            one = Path(tmp) / f"{i}.wav"
            espeak_wav(word, one, 160)
            rate, pcm = read_pcm(one)
            samples = memoryview(pcm).cast("h")
            loud = [k for k in range(len(samples)) if abs(samples[k]) > 300]
            first, last = loud[0], loud[-1] + 1
            gap = WORD_GAPS[i % len(WORD_GAPS)] if i else 1.0
            joined += b"\0\0" * round(gap * rate)
            starts.append({"w": word, "s": len(joined) / 2 / rate})
            joined += pcm[2 * first:2 * last]
        joined += b"\0\0" * rate
        raw = Path(tmp) / "words.wav"
        with wave.open(str(raw), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(bytes(joined))
        to_16k(raw, wav)
    truth.write_text(json.dumps(starts, ensure_ascii=False))
    return wav, starts


def seconds_of(wav):
    with wave.open(str(wav)) as w:
        return w.getnframes() / w.getframerate()


# ---------------------------------------------------------------- scoring

ONES = ["null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn", "elf", "zwölf",
        "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"]
TENS = ["", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"]


def german_number(n):
    """A number as espeak-ng says it in German: 21 einundzwanzig, 100 hundert, 1000 tausend."""
    if n < 20:
        return ONES[n]
    if n < 100:
        unit = n % 10
        return TENS[n // 10] if unit == 0 else ("ein" if unit == 1 else ONES[unit]) + "und" + TENS[n // 10]
    if n < 1000:
        head = "" if n // 100 == 1 else ONES[n // 100]
        return head + "hundert" + (german_number(n % 100) if n % 100 else "")
    if n < 1000000:
        head = "" if n // 1000 == 1 else german_number(n // 1000)
        return head + "tausend" + (german_number(n % 1000) if n % 1000 else "")
    return str(n)


def normalised(text):
    text = text.lower().replace("-", " ")
    text = re.sub(r"\d+", lambda m: " " + german_number(int(m.group())) + " ", text)
    text = re.sub(r"[^\w\s]", " ", text)
    return text.split()


def wer(reference, hypothesis):
    ref, hyp = normalised(reference), normalised(hypothesis)
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return 100.0 * row[-1] / max(1, len(ref))


def start_errors(truth, words):
    """Start error of every recognised word that matches a spoken one (by its
    normalised text, in order): median and 95th percentile in ms, the share matched."""
    ref = [" ".join(normalised(t["w"])) for t in truth]
    hyp = [" ".join(normalised(w["w"])) for w in words]
    errors = []
    for block in difflib.SequenceMatcher(None, ref, hyp, autojunk=False).get_matching_blocks():
        for k in range(block.size):
            errors.append(abs(words[block.b + k]["s"] - truth[block.a + k]["s"]) * 1000)
    if not errors:
        return None
    errors.sort()
    p95 = errors[min(len(errors) - 1, int(0.95 * len(errors)))]
    return {"median": statistics.median(errors), "p95": p95, "matched": len(errors) / len(truth)}


# ---------------------------------------------------------------- engines

def processors(cores):
    return len(os.sched_getaffinity(0)) if cores == "all" else int(cores)


def threads_for(cores):
    """What the app uses: the processors it may run on, less one for the window."""
    return max(1, processors(cores) - 1)


def pin_for(cores):
    return None if cores == "all" else ",".join(str(i) for i in range(int(cores)))


def ours(ggml, wav, cores, times="dtw", threads=None, snap=True):
    cmd = [str(BUILD / "recognise-bench"), "run", str(ggml), str(wav), "--language", "de", "--times", times,
           "--snap", "on" if snap else "off"]
    if threads:
        cmd += ["--threads", str(threads)]
    out, wall, peak = run(cmd, 3600, pin=pin_for(cores))
    result = json.loads(out)
    return {"text": " ".join(w["w"] for w in result["words"]), "words": result["words"], "wall": wall,
            "peak": peak, "threads": result["threads"]}


def whisper_cli(ggml, wav, cores, beam, word_times=False, threads=None, flash=True):
    threads = threads or threads_for(cores)
    with tempfile.TemporaryDirectory() as tmp:
        prefix = Path(tmp) / "out"
        vad = BUILD / "generated" / "silero-vad-6.3.0.ggml"
        cmd = [str(BUILD / "whisper-cli"), "-m", str(ggml), "-f", str(wav), "-l", "de", "-t", str(threads),
               "-bs", str(beam), "-np", "-oj", "-of", str(prefix)]
        if not flash:
            cmd.append("-nfa")
        # whisper-cli runs its VAD on four threads whatever -t says, which on
        # two processors costs it many minutes; there it decodes the whole
        # sound, which for the talk is the one stretch the VAD finds anyway.
        if cores == "all" or int(cores) > 4:
            cmd += ["--vad", "-vm", str(vad), "-vsd", "2000", "-vp", "400"]
        if word_times:
            cmd += ["-ml", "1", "-sow"]
        _, wall, peak = run(cmd, 3600, pin=pin_for(cores))
        result = json.loads((Path(tmp) / "out.json").read_text(errors="replace"))
    segments = result["transcription"]
    words = [{"w": s["text"].strip(), "s": s["offsets"]["from"] / 1000} for s in segments if s["text"].strip()]
    return {"text": " ".join(s["text"] for s in segments), "words": words, "wall": wall, "peak": peak,
            "threads": threads}


def faster_whisper(python, model, wav, cores, beam, word_times=False, threads=None):
    threads = threads or threads_for(cores)
    cmd = [str(python), str(HERE / "fw_run.py"), str(model["ct2"]), str(wav), str(threads), str(beam)]
    if word_times:
        cmd.append("words")
    out, wall, peak = run(cmd, 3600, pin=pin_for(cores))
    result = json.loads(out)
    return {"text": result["text"], "words": result["words"], "wall": wall, "peak": peak, "threads": threads}


# ---------------------------------------------------------------- report

def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--models", default="tiny,base,small")
    p.add_argument("--cores", default="all,2")
    p.add_argument("--weights", default="f16,q8_0,q5_1,q5_0",
                   help="matrix types of the converted models: f16, q8_0, q5_1, q5_0")
    p.add_argument("--beam", type=int, default=1, help="beam size of whisper-cli and faster-whisper (ours: greedy)")
    p.add_argument("--skip-faster-whisper", action="store_true")
    args = p.parse_args()
    wanted = args.models.split(",")
    weight_types = args.weights.split(",")

    build()
    paths = models(wanted, weight_types)
    python = None
    if not args.skip_faster_whisper:
        python = venv()
        ct2_models(python, paths)
    wav, reference = talk()
    length = seconds_of(wav)
    words_wav, truth = word_fixture()
    print(f"talk: {length:.1f} s of German speech (espeak-ng, {len(normalised(reference))} words); "
          f"word-time fixture: {len(truth)} words, {seconds_of(words_wav):.1f} s; {os.cpu_count()} processors")

    rows = []

    def record(cores, name, weights, engine, r):
        rows.append((cores, name, weights, engine, r["threads"], r["wall"], r["wall"] / length,
                     wer(reference, r["text"]), r["peak"]))
        print(f"  {cores:>3} cores {name:5} {weights:5} {engine:17} {r['threads']:2} threads {r['wall']:7.1f} s "
              f"{r['wall'] / length:5.3f}× WER {rows[-1][7]:5.2f} %  peak {r['peak']:6.0f} MiB", flush=True)

    for cores in args.cores.split(","):
        for name in wanted:
            m = paths[name]
            for weights in weight_types:
                ggml = m["ggml"][weights]
                # The app's own count; held to few processors, a thread on every one of them beside it.
                counts = [threads_for(cores)]
                if cores != "all" and weights == weight_types[0] and processors(cores) > 1:
                    counts.append(processors(cores))
                for threads in counts:
                    record(cores, name, weights, "ours", ours(ggml, wav, cores, threads=threads))
                    record(cores, name, weights, "whisper-cli", whisper_cli(ggml, wav, cores, args.beam, threads=threads))
                    record(cores, name, weights, "whisper-cli -nfa",
                           whisper_cli(ggml, wav, cores, args.beam, threads=threads, flash=False))
                    if python and weights == weight_types[0]:
                        record(cores, name, "int8", "faster-whisper",
                               faster_whisper(python, m, wav, cores, args.beam, threads=threads))

    print("\nWord times on the fixture (start error against the true start, all processors):")
    times = []
    for name in wanted:
        m = paths[name]
        for weights in weight_types:
            ggml = m["ggml"][weights]
            runs = [("ours: DTW + pauses", ours(ggml, words_wav, "all", "dtw"))]
            if weights == "f16":
                runs += [("ours: DTW alone", ours(ggml, words_wav, "all", "dtw", snap=False)),
                         ("ours: tokens + pauses", ours(ggml, words_wav, "all", "tokens")),
                         ("ours: tokens alone", ours(ggml, words_wav, "all", "tokens", snap=False))]
            runs.append(("whisper-cli -ml 1", whisper_cli(ggml, words_wav, "all", args.beam, word_times=True)))
            if python and weights == weight_types[0]:
                runs.append(("faster-whisper", faster_whisper(python, m, words_wav, "all", args.beam, word_times=True)))
            for engine, r in runs:
                e = start_errors(truth, r["words"])
                if e:
                    times.append((name, weights, engine, e))
                    print(f"  {name:5} {weights:5} {engine:22} median {e['median']:6.1f} ms  p95 {e['p95']:6.1f} ms  "
                          f"matched {100 * e['matched']:5.1f} % of {len(truth)} words", flush=True)

    print("\nSummary (time × the talk's length; WER in %; peak resident memory of the working process):")
    print(f"{'cores':>5} {'model':6} {'weights':7} {'engine':17} {'threads':>7} {'time':>8} {'×':>6} {'WER':>6} {'peak MiB':>9}")
    for cores, name, weights, engine, threads, wall, factor, w, peak in rows:
        print(f"{cores:>5} {name:6} {weights:7} {engine:17} {threads:>7} {wall:8.1f} {factor:6.3f} {w:6.2f} {peak:9.0f}")
    print(f"\n{'model':6} {'weights':7} {'engine':22} {'median ms':>9} {'p95 ms':>7} {'matched':>8}")
    for name, weights, engine, e in times:
        print(f"{name:6} {weights:7} {engine:22} {e['median']:9.1f} {e['p95']:7.1f} {100 * e['matched']:7.1f}%")


if __name__ == "__main__":
    main()
