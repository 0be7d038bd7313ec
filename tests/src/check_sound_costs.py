#!/usr/bin/env python3
"""What each sound of the line costs a model, bounded: the rows of the conditions matrix named
with their bounds, each recognised whole (stt_eval --whole) and against its twin as
check_conditions.py scores them; a row whose words over its twin's are more than its bound fails
the check, named in a line with its cost and bound. A row of calls without speech (no twin) is
bounded by the calls given any word, recognised whole and with the end point alike.

usage: check_sound_costs.py STT_EVAL MODEL_DIR CONDITIONS_DIR ROW=MAX_WORDS_OR_CALLS...
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_conditions import Calls, read_rows  # noqa: E402


def main(argv):
    if len(argv) < 5 or not all("=" in a for a in argv[4:]):
        sys.exit(__doc__.split("\n\n")[1])
    stt_eval, model, folder = argv[1:4]
    twins = dict(read_rows(folder))
    recognised = {}

    def recognise(name, whole=True):
        if (name, whole) not in recognised:
            recognised[(name, whole)] = Calls(stt_eval, model, os.path.join(folder, name), whole, 2)
        return recognised[(name, whole)]

    failed = 0
    print("%-20s %-12s %6s %10s %6s" % ("row", "twin", "words", "whole_cost", "bound"))
    for bound in argv[4:]:
        row, most = bound.split("=")
        if row not in twins:
            sys.exit("check_sound_costs: no row %s in %s" % (row, os.path.join(folder, "rows.txt")))
        if twins[row] == "-":
            # Music, tones or keys alone: a word given to any of them is a word nobody said.
            for label, way, calls in (("- whole", "recognised whole", recognise(row)),
                                      ("- ep", "with the end point", recognise(row, False))):
                given = sum(1 for n in calls.heard if calls.heard[n])
                print("%-20s %-12s %6s %10s %6s" % (row, label, "-", "given %d" % given, most))
                if given > int(most):
                    print("%s: %d calls without speech given words %s, more than %s" % (row, given, way, most),
                          file=sys.stderr)
                    failed += 1
            continue
        calls, twin = recognise(row), recognise(twins[row])
        names = [n for n in sorted(calls.spoken) if n in twin.spoken]
        cost = calls.errors(names) - twin.errors(names)
        print("%-20s %-12s %6d %+10d %6s" % (row, twins[row], sum(len(calls.spoken[n]) for n in names), cost, most))
        if cost > int(most):
            print("%s costs %d words over its twin recognised whole, more than %s" % (row, cost, most), file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
