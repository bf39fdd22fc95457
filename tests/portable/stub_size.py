#!/usr/bin/env python3
"""The portable POSIX stub's size against its budget (SFX_POSIX_STUB_SIZE_BUDGET_KIB in the
top CMakeLists.txt): prints both, and fails when the stripped stub is larger.

Usage: stub_size.py <stub> <budget KiB>
"""
import os
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 64
    size = os.path.getsize(sys.argv[1])
    budget = int(sys.argv[2]) * 1024
    print("portable stub: %d bytes (%.1f KiB), budget %d KiB" % (size, size / 1024, budget // 1024))
    if size > budget:
        print("FAILED: %d bytes over the budget" % (size - budget))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
