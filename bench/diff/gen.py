#!/usr/bin/env python3
"""Makes a pair of script-like text files for the diff benchmark.

gen.py LINES PERCENT SEED OUT1 OUT2

OUT1 holds LINES lines; OUT2 is OUT1 with PERCENT % of its lines changed:
six in ten of the changes replace a line, two insert one, two delete one.
PERCENT "unrelated" makes OUT2 a script of its own of LINES lines, sharing
only the frequent lines with OUT1.
Most lines are distinct, as in generated SQL; some repeat (blank lines, GO,
BEGIN / END) so that the search meets ambiguous matches too.
"""
import random
import sys

WORDS = ("select insert update delete from where join on and or not null "
         "varchar int datetime decimal primary key index constraint default "
         "references table view procedure function declare set begin end "
         "return exec values into group order by having case when then else").split()
FREQUENT = ["", "GO", "BEGIN", "END", "    )", "AS"]


def line(rng, serial):
    if rng.random() < 0.15:
        return rng.choice(FREQUENT)
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8)))
    return "    %s c%d_%x" % (words, serial, rng.getrandbits(24))


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[3])
    out1, out2 = sys.argv[4], sys.argv[5]
    rng = random.Random(seed)
    first = [line(rng, i) for i in range(count)]
    if sys.argv[2] == "unrelated":
        other = random.Random(seed + 1000003)
        write(out1, first)
        write(out2, [line(other, i) for i in range(count)])
        return
    percent = float(sys.argv[2])
    changes = max(1, round(count * percent / 100))
    where = sorted(rng.sample(range(count), changes))
    second = []
    last = 0
    serial = count
    for pos in where:
        second.extend(first[last:pos])
        kind = rng.random()
        serial += 1
        if kind < 0.6:
            second.append(line(rng, serial))
        elif kind < 0.8:
            second.append(line(rng, serial))
            second.append(first[pos])
        # else: deleted
        last = pos + 1
    second.extend(first[last:])
    write(out1, first)
    write(out2, second)


def write(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
