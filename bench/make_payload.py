#!/usr/bin/env python3
"""Writes a deterministic payload tree for the extraction benchmark.

Usage: make_payload.py <out-folder> mixed|small [--seed N]

  mixed  about 300 MB in 3,000 files in nested folders: word-like text (compressible), random
         bytes (incompressible) and structured data (CSV and JSON-like records, repetitive binary
         tables); sizes spread from empty and a few hundred bytes to several MB.
  small  20,000 files of 1 to 8 KB in a few hundred folders, the same kinds of content.

The same seed gives the same names, bytes and modification times on every run, so packages and
zips built from the tree are comparable between runs. The output folder must not exist or be
empty. Standard library only.
"""

import argparse
import bisect
import itertools
import os
import struct
import sys
from random import Random

MIB = 1024 * 1024
# Every file and folder gets this modification time (2021-01-01 00:00:00 UTC), so that archives
# of the tree depend on the seed only.
FIXED_MTIME = 1609459200

EXTENSIONS = {
    "text": [".txt", ".md", ".log", ".html", ".ini"],
    "random": [".bin", ".dat", ".pak", ".jpg"],
    "csv": [".csv"],
    "json": [".json"],
    "table": [".tbl", ".idx"],
}


class ContentSource:
    """Produces file contents of each kind. Text and records are cut from pools built once, at
    random offsets, so that a file is not a repeat of its neighbour yet generating hundreds of
    megabytes stays fast; deflate sees only a 32 KB window, so the pool size does not make the
    data more compressible than its own statistics do."""

    def __init__(self, rng):
        self.rng = rng
        self.words = self._vocabulary(6000)
        # Zipf-like frequencies, as in natural language: a few words are very common.
        self.word_weights = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(self.words))))
        self.text_pool = self._text_pool(4 * MIB)
        self.csv_pool = self._csv_pool(4 * MIB)
        self.json_pool = self._json_pool(4 * MIB)

    def _vocabulary(self, count):
        rng = self.rng
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        letter_weights = list(itertools.accumulate([12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]))
        words = set()
        while len(words) < count:
            length = min(2 + int(rng.expovariate(0.3)), 14)
            words.add("".join(rng.choices(letters, cum_weights=letter_weights, k=length)))
        # Frequency follows the order of this list: short words first, as in real text.
        words = sorted(words)
        rng.shuffle(words)
        words.sort(key=len)
        return words

    def _sentence_words(self, count):
        return self.rng.choices(self.words, cum_weights=self.word_weights, k=count)

    def _text_pool(self, size):
        rng = self.rng
        words = self._sentence_words(size // 5)
        lines = []
        position = 0
        total = 0
        while total < size and position < len(words):
            length = rng.randint(4, 16)
            sentence = " ".join(words[position:position + length])
            position += length
            line = sentence[:1].upper() + sentence[1:] + rng.choice([".", ".", ".", "?", "!", ","])
            if rng.random() < 0.2:
                line += "\n"
            lines.append(line)
            total += len(line) + 1
        return "\n".join(lines).encode("ascii")

    def _csv_pool(self, size):
        rng = self.rng
        cities = self.words[:40]
        rows = ["id,date,customer,city,quantity,unit_price,status"]
        total = 0
        record_id = 100000
        while total < size:
            record_id += rng.randint(1, 3)
            row = "%d,2020-%02d-%02d,%s %s,%s,%d,%d.%02d,%s" % (
                record_id, rng.randint(1, 12), rng.randint(1, 28),
                rng.choice(self.words).capitalize(), rng.choice(self.words).capitalize(),
                rng.choice(cities), rng.randint(1, 500), rng.randint(0, 999), rng.randint(0, 99),
                rng.choice(["paid", "open", "shipped", "returned"]))
            rows.append(row)
            total += len(row) + 1
        return ("\n".join(rows) + "\n").encode("ascii")

    def _json_pool(self, size):
        rng = self.rng
        records = []
        total = 0
        while total < size:
            record = ('  {"id": %d, "name": "%s", "tags": ["%s", "%s"], "score": %.3f, '
                      '"active": %s, "parent": %s},' % (
                          rng.randint(1, 10**6), rng.choice(self.words), rng.choice(self.words[:50]),
                          rng.choice(self.words[:50]), rng.random() * 100,
                          rng.choice(["true", "false"]),
                          rng.choice(["null", str(rng.randint(1, 10**6))])))
            records.append(record)
            total += len(record) + 1
        return ("\n".join(records) + "\n").encode("ascii")

    def _slice(self, pool, size):
        """size bytes of the pool from the start of a random line, wrapping round."""
        out = bytearray()
        while len(out) < size:
            start = pool.find(b"\n", self.rng.randrange(len(pool))) + 1
            out += pool[start:start + size - len(out)]
        return bytes(out)

    def _table(self, size):
        # Fixed-size records with a running key, a few small fields and padding: the kind of
        # binary index that deflate shrinks a lot but not to nothing.
        rng = self.rng
        record = struct.Struct("<IIHHf8s")
        key = rng.randint(0, 1000)
        out = bytearray(struct.pack("<4sII", b"TBL1", record.size, size // record.size))
        while len(out) < size:
            key += rng.randint(1, 4)
            out += record.pack(key, rng.randint(0, 255), rng.randint(0, 9), 0,
                               rng.randint(0, 1000) / 8.0, b"\0" * 8)
        return bytes(out[:size])

    def make(self, kind, size):
        if size == 0:
            return b""
        if kind == "text":
            return self._slice(self.text_pool, size)
        if kind == "random":
            return self.rng.randbytes(size)
        if kind == "csv":
            return self._slice(self.csv_pool, size)
        if kind == "json":
            body = self._slice(self.json_pool, max(size - 4, 0))
            return (b"[\n" + body + b"]\n")[:size]
        if kind == "table":
            return self._table(size)
        raise ValueError(kind)


def log_uniform(rng, low, high):
    return int(low * (high / low) ** rng.random())


def make_folders(rng, words, count, max_depth):
    """count distinct relative folder paths forming a tree no deeper than max_depth."""
    folders = [""]
    used = set(folders)
    while len(folders) < count + 1:
        parent = rng.choice(folders)
        if parent.count("/") + 1 >= max_depth and parent:
            continue
        name = rng.choice(words)
        if rng.random() < 0.3:
            name += "_" + rng.choice(words)
        path = f"{parent}/{name}" if parent else name
        if path in used:
            continue
        used.add(path)
        folders.append(path)
    return folders[1:]


def pick_kind(rng, kinds, cum_weights):
    return kinds[bisect.bisect(cum_weights, rng.random() * cum_weights[-1])]


def plan_mixed(rng, words):
    """(relative path, kind, size) for the mixed payload."""
    folders = make_folders(rng, words, 220, 5)
    total = 300 * MIB
    small_count, large_count = 2880, 120
    plan = []
    # Many small files: log-uniform from 200 bytes to 128 KB, a few of them empty.
    kinds = ["text", "random", "csv", "json", "table"]
    small_weights = list(itertools.accumulate([45, 15, 15, 15, 10]))
    for _ in range(small_count):
        size = 0 if rng.random() < 0.01 else log_uniform(rng, 200, 128 * 1024)
        plan.append([pick_kind(rng, kinds, small_weights), size])
    # Some large ones, log-uniform from 512 KB to 8 MB, scaled so that the tree totals 300 MB;
    # text, random and structured data each take about a third of them.
    large_weights = list(itertools.accumulate([34, 33, 12, 10, 11]))
    large = [[pick_kind(rng, kinds, large_weights), log_uniform(rng, 512 * 1024, 8 * MIB)]
             for _ in range(large_count)]
    remaining = total - sum(size for _, size in plan)
    scale = remaining / sum(size for _, size in large)
    for entry in large:
        entry[1] = int(entry[1] * scale)
    large[-1][1] += remaining - sum(size for _, size in large)
    plan += large
    rng.shuffle(plan)
    return assign_names(rng, words, folders, plan)


def plan_small(rng, words):
    top = make_folders(rng, words, 24, 1)
    folders = list(top)
    for parent in top:
        folders += [f"{parent}/{name}" for name in sorted(set(rng.sample(words, 14)))]
    kinds = ["text", "random", "csv", "json", "table"]
    weights = list(itertools.accumulate([50, 15, 12, 13, 10]))
    plan = [[pick_kind(rng, kinds, weights), rng.randint(1024, 8192)] for _ in range(20000)]
    return assign_names(rng, words, folders, plan)


def assign_names(rng, words, folders, plan):
    taken = set()
    result = []
    for kind, size in plan:
        folder = rng.choice(folders)
        while True:
            stem = rng.choice(words)
            if rng.random() < 0.5:
                stem += "_" + str(rng.randint(0, 999))
            path = f"{folder}/{stem}{rng.choice(EXTENSIONS[kind])}"
            if path not in taken:
                break
        taken.add(path)
        result.append((path, kind, size))
    return result


def main():
    parser = argparse.ArgumentParser(description="Writes a deterministic benchmark payload tree.")
    parser.add_argument("out_folder")
    parser.add_argument("kind", choices=["mixed", "small"])
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    if os.path.exists(args.out_folder) and os.listdir(args.out_folder):
        sys.exit(f"make_payload.py: {args.out_folder} exists and is not empty")

    rng = Random(f"{args.kind}:{args.seed}")
    source = ContentSource(rng)
    plan = (plan_mixed if args.kind == "mixed" else plan_small)(rng, source.words)

    folders = set()
    total = 0
    for path, kind, size in plan:
        full = os.path.join(args.out_folder, path)
        folder = os.path.dirname(full)
        if folder not in folders:
            os.makedirs(folder, exist_ok=True)
            folders.add(folder)
        data = source.make(kind, size)
        assert len(data) == size, (path, kind, size, len(data))
        with open(full, "wb") as out:
            out.write(data)
        os.utime(full, (FIXED_MTIME, FIXED_MTIME))
        total += size
    for root, dirs, _ in os.walk(args.out_folder, topdown=False):
        for name in dirs:
            os.utime(os.path.join(root, name), (FIXED_MTIME, FIXED_MTIME))

    print(f"{args.kind}: {len(plan)} files, {total} bytes, {len(folders)} folders in {args.out_folder}")


if __name__ == "__main__":
    main()
