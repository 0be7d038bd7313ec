#!/usr/bin/env python3
"""The conditions matrix of a model in one table: every row's calls and its twin's (the same
calls without the condition: the same seed, words, voices and line) recognised by stt_eval with
the end point and whole (--whole), and what the condition costs over the twin.

usage: check_conditions.py [--threads N] STT_EVAL MODEL_DIR CONDITIONS_DIR [ROW...]

CONDITIONS_DIR holds a folder of calls per row and twin (as corpus_make set writes them) and
rows.txt, lines "ROW TWIN" ("-": calls without speech, which have no twin); the build makes
them in tests/src/sets/conditions/digits and .../phrases. ROW... scores those rows only. Each
set is recognised once (twins shared by rows), on N threads (default 2). The table's columns:
  calls, words   the row's calls and the words spoken in them
  ep_err         the end point's word errors on the row
  ep_cost        the end point's word errors over the twin's (on the same calls)
  ep_beyond      calls the end point gave a word its twin's recognition does not hold
  ep_broken      calls the twin's recognition got right and the row's did not
  whole_cost, whole_beyond, whole_broken   the same, each call recognised whole
  first_lost     calls whose first word the end point lost (or heard as another) where the
                 call recognised whole keeps it
  end_s, end_max how much later after the words the row's utterances end than the twin's
                 (the mean over the calls and the latest call, in seconds)
Calls without speech show how many were given any word. The twins follow with their own
errors. Sets that were not made are named after the table and give status 1; a failing
stt_eval stops the script with its message and status 1. There are no bounds: the status is 0
otherwise.
"""

import collections
import os
import re
import subprocess
import sys

UTTERANCE = re.compile(r"^(\S+)\s+spoken: (.*?)\s*recognised: (.*?)(\s+<- error)?$")
ENDS = re.compile(r"^(\S+) ends at ([0-9.]+) s$")


def word_errors(spoken, heard):
    """Substitutions, deletions and insertions that turn the spoken words into the heard ones."""
    previous = list(range(len(heard) + 1))
    for i, word in enumerate(spoken, 1):
        current = [i]
        for j, other in enumerate(heard, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (word != other)))
        previous = current
    return previous[-1]


class Calls:
    """A set's calls as stt_eval recognised them: per name the words spoken, the words heard and
    where the call ended; with the end of the words from the set's conditions file."""

    def __init__(self, stt_eval, model, folder, whole, threads):
        command = [stt_eval, "--model", model, "--threads", str(threads), "--ends"] + (["--whole"] if whole else [])
        run = subprocess.run(command + [folder], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("check_conditions: stt_eval failed on %s: %s" % (folder, run.stderr.strip()))
        self.spoken, self.heard, self.ends, self.words_end = {}, {}, {}, {}
        for line in run.stdout.splitlines():
            match = UTTERANCE.match(line)
            if match:
                self.spoken[match.group(1)] = match.group(2).split()
                self.heard[match.group(1)] = match.group(3).split()
            match = ENDS.match(line)
            if match:
                self.ends[match.group(1)] = float(match.group(2))
        with open(os.path.join(folder, "test.cond"), encoding="utf-8") as conditions:
            header = conditions.readline().split()
            column = header.index("words_to_s") if "words_to_s" in header else -1
            for line in conditions:
                fields = line.split()
                if column >= 0 and len(fields) > column and fields[column] != "-":
                    self.words_end[fields[0]] = float(fields[column])

    def errors(self, names):
        return sum(word_errors(self.spoken[n], self.heard[n]) for n in names)

    def after_words(self, name):
        return self.ends[name] - self.words_end[name] if name in self.ends and name in self.words_end else None


def beyond(row, twin, names):
    """Calls whose recognition holds a word (counted as often as it is heard) the twin's does not."""
    return sum(1 for n in names if collections.Counter(row.heard[n]) - collections.Counter(twin.heard[n]))


def broken(row, twin, names):
    """Calls the twin's recognition got right, word for word, and the row's did not."""
    return sum(1 for n in names if twin.heard[n] == twin.spoken[n] and row.heard[n] != row.spoken[n])


def first_lost(ep, whole, names):
    """Calls whose first spoken word is the first heard recognised whole but not with the end point."""
    def first(calls, n):
        return calls.heard[n][:1] == calls.spoken[n][:1]
    return sum(1 for n in names if ep.spoken[n] and first(whole, n) and not first(ep, n))


def read_rows(folder):
    """The rows of a conditions folder and their twins, as rows.txt lists them."""
    rows = []
    with open(os.path.join(folder, "rows.txt"), encoding="utf-8") as listed:
        for line in listed:
            if line.strip():
                rows.append(tuple(line.split()[:2]))
    return rows


def main(argv):
    threads = 2
    if len(argv) > 2 and argv[1] == "--threads":
        threads = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) < 4:
        sys.exit(__doc__.split("\n\n")[1])
    stt_eval, model, folder, wanted = argv[1], argv[2], argv[3], argv[4:]
    rows = read_rows(folder)
    unknown = [w for w in wanted if w not in [r for r, _ in rows]]
    if unknown:
        sys.exit("check_conditions: no row %s in %s" % (", ".join(unknown), os.path.join(folder, "rows.txt")))
    if wanted:
        rows = [r for r in rows if r[0] in wanted]

    recognised = {}

    def calls(name, whole):
        if (name, whole) not in recognised:
            recognised[(name, whole)] = Calls(stt_eval, model, os.path.join(folder, name), whole, threads)
        return recognised[(name, whole)]

    def made(name):
        return os.path.isfile(os.path.join(folder, name, "test.txt"))

    missing = sorted({n for r in rows for n in r if n != "-" and not made(n)})
    print("conditions of %s: each row against its twin, the same calls without the condition" % model)
    head = "%-22s %-17s %5s %5s %6s %7s %9s %9s %10s %12s %12s %10s %6s %7s"
    print(head % ("row", "twin", "calls", "words", "ep_err", "ep_cost", "ep_beyond", "ep_broken", "whole_cost",
                  "whole_beyond", "whole_broken", "first_lost", "end_s", "end_max"))
    twins = []
    for row, twin in rows:
        if row in missing or twin in missing:
            continue
        ep, whole = calls(row, False), calls(row, True)
        names = sorted(ep.spoken)
        if twin == "-":
            given = lambda c: sum(1 for n in names if c.heard[n])
            print(head % (row, "-", len(names), "-", "-", "-", "given %d" % given(ep), "-", "-", "given %d" % given(whole),
                          "-", "-", "-", "-"))
            continue
        if twin not in twins:
            twins.append(twin)
        twin_ep, twin_whole = calls(twin, False), calls(twin, True)
        names = [n for n in names if n in twin_ep.spoken]
        words = sum(len(ep.spoken[n]) for n in names)
        shifts = [ep.after_words(n) - twin_ep.after_words(n) for n in names
                  if ep.after_words(n) is not None and twin_ep.after_words(n) is not None]
        print("%-22s %-17s %5d %5d %6d %+7d %9d %9d %+10d %12d %12d %10d %6s %7s" % (
            row, twin, len(names), words, ep.errors(names), ep.errors(names) - twin_ep.errors(names),
            beyond(ep, twin_ep, names), broken(ep, twin_ep, names), whole.errors(names) - twin_whole.errors(names),
            beyond(whole, twin_whole, names), broken(whole, twin_whole, names), first_lost(ep, whole, names),
            "%+.2f" % (sum(shifts) / len(shifts)) if shifts else "-", "%+.2f" % max(shifts) if shifts else "-"))
    if twins:
        print("%-22s %5s %5s %7s %9s" % ("twin", "calls", "words", "ep_err", "whole_err"))
        for twin in twins:
            ep, whole = calls(twin, False), calls(twin, True)
            names = sorted(ep.spoken)
            print("%-22s %5d %5d %7d %9d" % (twin, len(names), sum(len(ep.spoken[n]) for n in names), ep.errors(names),
                                           whole.errors(names)))
    for name in missing:
        print("not made: %s (no %s)" % (name, os.path.join(folder, name, "test.txt")))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
