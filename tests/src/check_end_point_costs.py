#!/usr/bin/env python3
"""What the end point costs on each row of the conditions matrix, bounded: the row's calls and its
twin's recognised with the end point and whole (stt_eval --whole), as check_conditions.py scores
them. A row fails the check, named in a line with its figures, when the end point's word errors over
the twin's are more than its bound, or (",whole") more than recognising the calls whole costs where
that costs anything (where the calls recognised whole gain a word or two over their twin, by a
decoding the condition happened to change, the end point need only cost nothing), or ("/S", or
--late S for every row without its own) when any of its utterances ends more than S seconds later
after the words than the same call's twin does (the latest call, not the mean: a caller waits on
each call). With --twins N, each twin of those rows fails too when the end point's word errors on it
are more than N over its errors recognised whole: a row is scored against its twin, so words the end
point loses on the twin would lower every row's cost.

usage: check_end_point_costs.py [--twins N] [--late S] STT_EVAL MODEL_DIR CONDITIONS_DIR ROW=MAX_WORDS[,whole][/S]...
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_conditions import Calls, read_rows  # noqa: E402

BOUND = re.compile(r"^([A-Za-z0-9_]+)=(-?[0-9]+)(,whole)?(?:/([0-9.]+))?$")
OPTIONS = {"--twins": re.compile(r"^[0-9]+$"), "--late": re.compile(r"^[0-9.]+$")}


def main(argv):
    options = {}
    while len(argv) > 2 and argv[1] in OPTIONS and OPTIONS[argv[1]].match(argv[2]):
        options[argv[1]] = argv[2]
        argv = argv[:1] + argv[3:]
    twins_most = int(options["--twins"]) if "--twins" in options else None
    late_most = options.get("--late")
    bounds = [BOUND.match(a) for a in argv[4:]]
    if len(argv) < 5 or not all(bounds):
        sys.exit(__doc__.split("\n\n")[1])
    stt_eval, model, folder = argv[1:4]
    twins = dict(read_rows(folder))
    recognised = {}

    def calls(name, whole):
        if (name, whole) not in recognised:
            recognised[(name, whole)] = Calls(stt_eval, model, os.path.join(folder, name), whole, 2)
        return recognised[(name, whole)]

    failed = 0
    print("%-20s %-12s %6s %8s %10s %6s %7s %7s %6s" % ("row", "twin", "words", "ep_cost", "whole_cost", "bound", "end_s",
                                                        "end_max", "most"))
    for bound in bounds:
        row, most, against_whole = bound.group(1), int(bound.group(2)), bool(bound.group(3))
        most_s = bound.group(4) or late_most
        if twins.get(row, "-") == "-":
            sys.exit("check_end_point_costs: no row %s with a twin in %s" % (row, os.path.join(folder, "rows.txt")))
        ep, twin_ep = calls(row, False), calls(twins[row], False)
        whole, twin_whole = calls(row, True), calls(twins[row], True)
        names = [n for n in sorted(ep.spoken) if n in twin_ep.spoken]
        cost = ep.errors(names) - twin_ep.errors(names)
        whole_cost = whole.errors(names) - twin_whole.errors(names)
        shifts = [ep.after_words(n) - twin_ep.after_words(n) for n in names
                  if ep.after_words(n) is not None and twin_ep.after_words(n) is not None]
        late = sum(shifts) / len(shifts) if shifts else 0.0
        latest = max(shifts) if shifts else 0.0
        print("%-20s %-12s %6d %+8d %+10d %6s %+7.2f %+7.2f %6s" % (row, twins[row], sum(len(ep.spoken[n]) for n in names),
                                                                    cost, whole_cost,
                                                                    "%d%s" % (most, ",whole" if against_whole else ""),
                                                                    late, latest, most_s or "-"))
        faults = []
        if cost > most:
            faults.append("costs %d words over its twin with the end point, more than %d" % (cost, most))
        if against_whole and cost > max(whole_cost, 0):
            faults.append("costs %d words over its twin with the end point, more than %d recognised whole" %
                          (cost, max(whole_cost, 0)))
        if most_s is not None and latest > float(most_s):
            faults.append("has a call that ends %.2f s later after the words than its twin, more than %s s" %
                          (latest, most_s))
        for fault in faults:
            print("%s %s" % (row, fault), file=sys.stderr)
        failed += 1 if faults else 0
    if twins_most is not None:
        print("%-20s %6s %6s %9s %6s" % ("twin", "words", "ep_err", "whole_err", "bound"))
        for twin in sorted({twins[b.group(1)] for b in bounds}):
            ep, whole = calls(twin, False), calls(twin, True)
            names = sorted(ep.spoken)
            errors, whole_errors = ep.errors(names), whole.errors(names)
            print("%-20s %6d %6d %9d %6d" % (twin, sum(len(ep.spoken[n]) for n in names), errors, whole_errors,
                                             twins_most))
            if errors > whole_errors + twins_most:
                print("%s (a twin) has %d word errors with the end point, more than %d over %d recognised whole" %
                      (twin, errors, twins_most, whole_errors), file=sys.stderr)
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
