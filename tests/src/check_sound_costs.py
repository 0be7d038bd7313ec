#!/usr/bin/env python3
"""What each sound of the line costs a model, bounded: the rows of the conditions matrix named
with their bounds, each recognised whole (stt_eval --whole) and against its twin as
check_conditions.py scores them; a row whose words over its twin's are more than its bound fails
the check, named in a line with its cost and bound.

usage: check_sound_costs.py STT_EVAL MODEL_DIR CONDITIONS_DIR ROW=MAX_WORDS...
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

    def whole(name):
        if name not in recognised:
            recognised[name] = Calls(stt_eval, model, os.path.join(folder, name), True, 2)
        return recognised[name]

    failed = 0
    print("%-20s %-12s %6s %10s %6s" % ("row", "twin", "words", "whole_cost", "bound"))
    for bound in argv[4:]:
        row, most = bound.split("=")
        if twins.get(row, "-") == "-":
            sys.exit("check_sound_costs: no row %s with a twin in %s" % (row, os.path.join(folder, "rows.txt")))
        calls, twin = whole(row), whole(twins[row])
        names = [n for n in sorted(calls.spoken) if n in twin.spoken]
        cost = calls.errors(names) - twin.errors(names)
        print("%-20s %-12s %6d %+10d %6s" % (row, twins[row], sum(len(calls.spoken[n]) for n in names), cost, most))
        if cost > int(most):
            print("%s costs %d words over its twin recognised whole, more than %s" % (row, cost, most), file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
