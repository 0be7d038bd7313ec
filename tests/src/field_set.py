#!/usr/bin/env python3
"""A random field set: calls with one to three conditions of the line at once, each with its twin
(the same call without them), their voices, words, lines, levels and timings drawn from a seed, for
judging a change of the end point or the models on a seed it was never tuned on.

usage: field_set.py make [--count N] [--jobs N] [--phrases FILE] CORPUS_MAKE LANG_DIR VOICES SEED OUT
       field_set.py score [--threads N] STT_EVAL MODEL_DIR OUT

make speaks N calls (default 300) with corpus_make (its test grid, the voices of VOICES, the words of
LANG_DIR's lexicon or the lines of --phrases FILE, the front end of LANG_DIR/conf when it has one),
each call with corpus_make options drawn from SEED: a line (codec, noise, level), a lead, a trail,
the words' rate and grouping, and one to three conditions drawn from all that corpus_make puts
into a call (the line's sounds before, between, after and under the words, made either way, fillers
and other voices, a voice before the caller, pauses of zeros or hiss, a gateway opening on the
speech, clicks and key presses, holes and lost datagrams, silence suppression, zeros after the
call, a DC offset, clipping or a rising gain, a soft, rising or quieter first word, a fast or slow
caller); one call in eight is a call without speech (tones, keys, music, a click, a dial tone on a
noisy line), which has no twin. OUT/calls and OUT/twins are test sets as stt_eval reads them, named
alike (fSEED_NNNNN); OUT/calls/test.cond names each call's conditions in its column `field`, and
OUT/options.txt the corpus_make options of each call and twin. N corpus_make runs at once (default
2). OUT must be new or empty.

score recognises both sets with the end point and whole (stt_eval --whole) on N threads (default
2) and prints, for each way and in all and by condition: the words the calls' recognition lost
(deleted), added (inserted) and changed (substituted) beyond their twins', the calls broken (the
twin recognised right, the call not), the calls without speech given words, and, with the end
point, how much later after the words the calls end than their twins (mean, latest, and how many
more than 0.5 s). It sets no bound: status 1 only when stt_eval or a set fails.
"""

import collections
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_conditions import Calls  # noqa: E402

# The conditions, each: its name, the options it adds to the call, the options the twin needs too
# (a pause between the words for what lies in it), the groups it takes (two conditions of one group
# are never drawn together: one sound before the words, one rate, one line level, ...), and whether
# its sound may be made another way (--varied-sounds).
SOUNDS_BEFORE = ["breath", "cough", "thud", "knock", "laugh", "click", "key", "tone", "filler", "voice"]
SOUNDS_BETWEEN = ["breath", "cough", "thud", "knock", "laugh", "click", "key", "tone", "filler"]
SOUNDS_AFTER = ["breath", "cough", "thud", "knock", "laugh", "click", "key", "tone", "music", "filler"]
GAP = ["--gap", "0.5:1"]


def condition(name, options, twin=(), groups=(), varied=False):
    return {"name": name, "options": list(options), "twin": list(twin), "groups": set(groups) | {name},
            "varied": varied}


CONDITIONS = (
    [condition(s + "_before", ["--sound-before", s], groups=["before"], varied=s in ("breath", "cough"))
     for s in SOUNDS_BEFORE]
    + [condition(s + "_between", ["--sound-between", s], GAP, ["between", "gap"], s in ("breath", "cough"))
       for s in SOUNDS_BETWEEN]
    + [condition(s + "_after", ["--sound-after", s], groups=["after"], varied=s in ("breath", "cough"))
       for s in SOUNDS_AFTER]
    + [condition(s, ["--sound-under", s], groups=["under"], varied=s == "room")
       for s in ["hum", "car", "room", "tv", "talker"]]
    + [
        condition("zeros_before", ["--pause", "zeros", "--pause-len", "0.3:2"], groups=["pause"]),
        condition("hiss_before", ["--pause", "hiss,g711", "--pause-len", "0.3:2"], groups=["pause"]),
        condition("key_in_pause", ["--pause", "zeros,hiss,g711", "--pause-len", "0.5:2", "--before", "key,click,tone"],
                  groups=["pause"]),
        condition("click_in_pause", ["--pause", "zeros,hiss,g711", "--pause-len", "0.5:2", "--click", "5:100"],
                  groups=["pause"]),
        condition("zeros_to_words", ["--pause", "zeros", "--pause-len", "0.5:1.5", "--zeros-to", "0:0.02"],
                  groups=["pause", "gate"]),
        condition("holes", ["--holes", "1:4"], groups=["holes"], varied=True),
        condition("datagram_lost", ["--holes", "1", "--hole-ms", "20", "--holes-within", "1.5"], ["--gap", "1.3:1.7"],
                  ["holes", "gap"]),
        condition("zeros_between", ["--zeros", "0.3:0.6"], groups=["between"]),
        condition("zeros_after", ["--zeros-after", "0.3:1"]),
        condition("gated", ["--gate", "-55:-40", "--gate-tail", "0.05:0.4"], ["--noise", "white", "--noise-dbfs", "-70:-60"],
                  ["gate", "line"]),
        condition("dc", ["--dc", "500:4000"], groups=["dc"]),
        condition("dc_drift", ["--dc", "500:4000", "--dc-drift", "2:8"], groups=["dc"]),
        condition("clipped", ["--clip", "3:12"], groups=["level"]),
        condition("ramped", ["--ramp", "10:20"], groups=["level"]),
        condition("soft", ["--soft-onset", "6:18"], groups=["onset"]),
        condition("rising", ["--soft-rise", "12:18", "--soft-len", "0.2:0.4"], groups=["onset"]),
        condition("quieter_first", ["--quiet-first", "10:26", "--quiet-gap", "0:0.8"], groups=["onset", "gap"]),
        condition("key_after", ["--after", "key,tone,burst"], groups=["after"]),
        condition("key_between", ["--between", "key"], groups=["between", "gap"]),
        condition("fast", ["--rate", "200:260"], groups=["rate"]),
        condition("slow", ["--rate", "60:90"], groups=["rate"]),
    ]
)

# Calls without speech, with the line they are on.
ALONE = [
    ("silent_tones", ["--no-speech", "tone,dial,ringback,busy", "--pause", "zeros,hiss", "--pause-len", "0:2"]),
    ("silent_keys", ["--no-speech", "keys", "--pause", "zeros,hiss", "--pause-len", "0:2"]),
    ("silent_music", ["--no-speech", "music", "--pause", "zeros,hiss,g711", "--pause-len", "0:2"]),
    ("silent_click", ["--no-speech", "tone,dial,ringback,busy", "--pause", "zeros,hiss,g711", "--pause-len", "0.5:2",
                      "--click", "5:100", "--click-at", "0.2:2.5"]),
    ("silent_dial", ["--no-speech", "dial,ringback,tone", "--no-speech-len", "0.5:2", "--noise", "white,coloured",
                     "--noise-dbfs", "-45:-35", "--lead", "0.04:0.3", "--trail", "1:3"]),
]

ONSETS = {"plosive", "affricate", "fricative", "vowel", "nasal"}


def first_classes(lang, phrases):
    """The classes of first sound the lexicon's words (or the phrases' first words) start with."""
    lexicon = {}
    with open(os.path.join(lang, "lexicon.txt"), encoding="utf-8-sig") as listed:
        for line in listed:
            fields = line.split()
            if fields and not fields[0].startswith("#") and len(fields) > 1:
                lexicon.setdefault(fields[0], fields[1])
    firsts = list(lexicon)
    if phrases:
        with open(phrases, encoding="utf-8-sig") as listed:
            firsts = [line.split()[0] for line in listed if line.split() and not line.startswith("#")]

    def onset(phone):  # as corpus_make's --first-class tells them
        if phone[:2] in ("tS", "dZ", "ts", "dz"):
            return "affricate"
        for letters, name in (("pbtdkgcq", "plosive"), ("sSzZhfvxTDC", "fricative"), ("mnN", "nasal"),
                              ("aeiouyAEIOUVYjw", "vowel")):
            if phone[0] in letters:
                return name
        return None
    return sorted({onset(lexicon[w]) for w in firsts if w in lexicon} & ONSETS)


def draw_line(rng):
    """A call's line, lead, trail and words: options for both the call and its twin."""
    trail = rng.choice([1.2, 1.4, 1.6])
    options = ["--trail", "%.1f:%.1f" % (trail, trail + 0.4)]
    codec = rng.random()
    options += ["--g711", "1"] if codec < 0.6 else ["--gsm", "1"] if codec < 0.75 else []
    line = rng.random()
    if line < 0.15:
        options += ["--clean", "1"]
    elif line < 0.35:
        level = rng.choice([-65, -60, -55, -50, -45])
        options += ["--noise", rng.choice(["white", "coloured"]), "--noise-dbfs", "%d:%d" % (level, level + 5)]
    else:
        low = rng.choice([10, 15, 20, 25, 30])
        options += ["--noise", rng.choice(["white", "coloured", "babble", "rumble"]), "--snr", "%d:%d" % (low, low + 5)]
    lead = rng.choice([0.1, 0.3, 0.6, 1.0, 1.5, 2.0])
    options += ["--lead", "%.1f:%.1f" % (lead, lead + 0.4)]
    if rng.random() < 0.2:
        options += ["--warp", "0.9:1.1"]
    return options


def merge(options):
    """The options with each given once, the last one given winning (a condition's line over the
    drawn one); an option's value follows it."""
    values, order = {}, []
    for i in range(0, len(options), 2):
        if options[i] not in values:
            order.append(options[i])
        values[options[i]] = options[i + 1]
    # A line level replaces an SNR (and the other way round), and a clean line has no noise.
    if "--noise-dbfs" in values and "--snr" in values and order.index("--noise-dbfs") > order.index("--snr"):
        order.remove("--snr")
    if "--noise-dbfs" in values and "--clean" in values:
        order.remove("--clean")
    return [x for key in order for x in (key, values[key])]


def draw_call(rng, classes, phrases):
    """One call's options and its twin's (None for a call without speech), and its conditions' names."""
    base = draw_line(rng)
    if not phrases:
        low = rng.choice([2, 3, 4])
        base += ["--min-words", str(low), "--max-words", str(low + rng.choice([1, 2, 4]))]
    if rng.random() < 0.25 and classes:
        base += ["--first-class", rng.choice(classes)]
    if rng.random() < 0.3:
        base += GAP
    if rng.random() < 1 / 8:
        name, options = rng.choice(ALONE)
        return merge(base + options), None, [name]
    chosen, groups = [], set()
    for _ in range(rng.choice([1, 1, 2, 2, 3])):
        free = [c for c in CONDITIONS if not c["groups"] & groups]
        if not free:
            break
        c = rng.choice(free)
        chosen.append(c)
        groups |= c["groups"]
    twin, call = list(base), list(base)
    for c in chosen:
        twin += c["twin"]
        call += c["twin"] + c["options"]
    names = [c["name"] for c in chosen]
    if any(c["varied"] for c in chosen) and rng.random() < 0.5:
        call += ["--varied-sounds", "1"]
        names.append("varied")
    # A level for the sounds made of speech, over the whole range their grid leaves out sometimes.
    if any(c["options"][-1] in ("filler", "voice", "tv", "talker") for c in chosen if len(c["options"]) == 2) and \
            rng.random() < 0.3:
        call += ["--sound-db", rng.choice(["0:8", "10:20", "20:30", "30:38"])]
        names.append("level")
    return merge(call), merge(twin), names


def run_corpus_make(corpus_make, lang, frontend, phrases, voices, seed, options, folder):
    """One call of corpus_make into a folder of its own; the call's raw file and lines."""
    command = [corpus_make, "set", "--lang", lang, "--grid", "test", "--voices", voices, "--count", "1", "--seed",
               str(seed), "--features", "no", "--out", os.path.join(folder, "test"), "--audio", folder]
    if frontend:
        command += ["--frontend", frontend]
    if phrases:
        command += ["--phrases", phrases]
    run = subprocess.run(command + options, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("corpus_make failed (%s): %s" % (" ".join(options), run.stderr.strip()))


def make(argv):
    count, jobs, phrases = 300, 2, None
    while argv and argv[0] in ("--count", "--jobs", "--phrases") and len(argv) > 1:
        if argv[0] == "--count":
            count = int(argv[1])
        elif argv[0] == "--jobs":
            jobs = int(argv[1])
        else:
            phrases = os.path.abspath(argv[1])
        argv = argv[2:]
    if len(argv) != 5 or count < 1 or jobs < 1:
        sys.exit(__doc__.split("\n\n")[1])
    corpus_make, lang, voices, seed, out = os.path.abspath(argv[0]), os.path.abspath(argv[1]), \
        os.path.abspath(argv[2]), int(argv[3]), argv[4]
    if os.path.exists(out) and (not os.path.isdir(out) or os.listdir(out)):
        sys.exit("field_set: %s is not a new or empty folder" % out)
    frontend = os.path.join(lang, "conf", "frontend_dnn.cfg")
    frontend = frontend if os.path.isfile(frontend) else None
    rng = random.Random(seed)
    classes = first_classes(lang, phrases)
    calls = [draw_call(rng, classes, phrases) for _ in range(count)]
    # Made in a scratch folder beside OUT and moved into its place whole: a failure or Ctrl-C
    # leaves nothing half-made.
    scratch = tempfile.mkdtemp(prefix=".field_set_", dir=os.path.dirname(os.path.abspath(out)))
    try:
        def speak(i):
            call, twin, _ = calls[i]
            corpus_seed = seed * 100000 + i
            run_corpus_make(corpus_make, lang, frontend, phrases, voices, corpus_seed, call, os.path.join(scratch, "c%d" % i))
            if twin is not None:
                run_corpus_make(corpus_make, lang, frontend, phrases, voices, corpus_seed, twin,
                                os.path.join(scratch, "t%d" % i))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for done, _ in enumerate(pool.map(speak, range(count)), 1):
                if done % 50 == 0 or done == count:
                    print("field_set: %d of %d calls" % (done, count), file=sys.stderr)
        made = os.path.join(scratch, "set")
        texts = {"calls": [], "twins": []}
        conditions = {"calls": [], "twins": []}
        for part in texts:
            os.makedirs(os.path.join(made, part))
        with open(os.path.join(made, "options.txt"), "w", encoding="utf-8") as listed:
            for i, (call, twin, names) in enumerate(calls):
                name = "f%d_%05d" % (seed, i)
                listed.write("%s call: %s\n" % (name, " ".join(call)))
                if twin is not None:
                    listed.write("%s twin: %s\n" % (name, " ".join(twin)))
                for part, folder in (("calls", "c%d" % i), ("twins", "t%d" % i)):
                    if part == "twins" and twin is None:
                        continue
                    one = os.path.join(scratch, folder)
                    raw = [f for f in os.listdir(one) if f.endswith(".raw")][0]
                    shutil.move(os.path.join(one, raw), os.path.join(made, part, name + ".raw"))
                    texts[part].append(name + "".join(" " + w for w in spoken_words(one)) + "\n")
                    with open(os.path.join(one, "test.cond"), encoding="utf-8") as rows:
                        header, row = rows.read().splitlines()[:2]
                    conditions[part].append((header, name + " " + row.split(None, 1)[1] + " " + "+".join(names)))
        for part in texts:
            with open(os.path.join(made, part, "test.txt"), "w", encoding="utf-8") as spoken:
                spoken.writelines(texts[part])
            with open(os.path.join(made, part, "test.cond"), "w", encoding="utf-8") as rows:
                rows.write(conditions[part][0][0] + " field\n")
                rows.writelines(line + "\n" for _, line in conditions[part])
        if os.path.isdir(out):
            os.rmdir(out)
        os.rename(made, out)
    except RuntimeError as failed:
        sys.exit("field_set: %s; nothing is kept" % failed)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def spoken_words(folder):
    """The words of the one call a corpus_make folder holds."""
    with open(os.path.join(folder, "test.txt"), encoding="utf-8") as spoken:
        return spoken.read().split()[1:]


def edits(spoken, heard):
    """Deletions, insertions and substitutions of a least-cost alignment of heard to spoken."""
    rows, cols = len(spoken) + 1, len(heard) + 1
    cost = [[0] * cols for _ in range(rows)]
    for i in range(rows):
        for j in range(cols):
            if i == 0 or j == 0:
                cost[i][j] = i + j
            else:
                cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                                 cost[i - 1][j - 1] + (spoken[i - 1] != heard[j - 1]))
    counts = collections.Counter()
    i, j = len(spoken), len(heard)
    while i or j:
        if i and j and cost[i][j] == cost[i - 1][j - 1] + (spoken[i - 1] != heard[j - 1]):
            counts["changed"] += spoken[i - 1] != heard[j - 1]
            i, j = i - 1, j - 1
        elif i and cost[i][j] == cost[i - 1][j] + 1:
            counts["lost"] += 1
            i -= 1
        else:
            counts["added"] += 1
            j -= 1
    return counts


def score(argv):
    threads = 2
    if len(argv) > 1 and argv[0] == "--threads":
        threads, argv = int(argv[1]), argv[2:]
    if len(argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    stt_eval, model, out = argv
    calls_dir, twins_dir = os.path.join(out, "calls"), os.path.join(out, "twins")
    fields = {}
    with open(os.path.join(calls_dir, "test.cond"), encoding="utf-8") as rows:
        header = rows.readline().split()
        for line in rows:
            values = line.split()
            fields[values[0]] = values[header.index("field")].split("+")
    print("field set %s, model %s" % (out, model))
    for whole in (False, True):
        calls = Calls(stt_eval, model, calls_dir, whole, threads)
        twins = Calls(stt_eval, model, twins_dir, whole, threads)
        groups = collections.defaultdict(list)
        for name in sorted(calls.spoken):
            groups["all"].append(name)
            for f in fields.get(name, []):
                groups[f].append(name)
        print("\n%s" % ("recognised whole (--whole)" if whole else "with the end point"))
        print("%-22s %5s %5s %6s %6s %7s %6s %7s %9s %7s %7s %6s" % (
            "condition", "calls", "words", "errors", "lost", "added", "changed", "broken", "no speech", "end_s",
            "end_max", "late"))
        for group in ["all"] + sorted(g for g in groups if g != "all"):
            names = groups[group]
            paired = [n for n in names if n in twins.spoken and calls.spoken[n]]
            alone = [n for n in names if not calls.spoken[n]]
            delta = collections.Counter()
            for n in paired:
                delta.update(edits(calls.spoken[n], calls.heard[n]))
                delta.subtract(edits(twins.spoken[n], twins.heard[n]))
            broken = sum(1 for n in paired if twins.heard[n] == twins.spoken[n] and calls.heard[n] != calls.spoken[n])
            given = "%d of %d" % (sum(1 for n in alone if calls.heard[n]), len(alone)) if alone else "-"
            shifts = [calls.after_words(n) - twins.after_words(n) for n in paired
                      if calls.after_words(n) is not None and twins.after_words(n) is not None]
            late = "-" if whole or not shifts else "%d" % sum(1 for s in shifts if s > 0.5)
            mean = "-" if whole or not shifts else "%+.2f" % (sum(shifts) / len(shifts))
            most = "-" if whole or not shifts else "%+.2f" % max(shifts)
            print("%-22s %5d %5d %+6d %+6d %+7d %+6d %7d %9s %7s %7s %6s" % (
                group, len(names), sum(len(calls.spoken[n]) for n in paired),
                calls.errors(paired) - twins.errors(paired), delta["lost"], delta["added"], delta["changed"], broken,
                given, mean, most, late))
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == "make":
        return make(argv[2:])
    if len(argv) > 1 and argv[1] == "score":
        return score(argv[2:])
    sys.exit(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
