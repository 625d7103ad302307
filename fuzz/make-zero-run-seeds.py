#!/usr/bin/env python3
"""Writes the fuzz seeds of fax lines with runs of length 0 (as some coders
write them) to fuzz/seeds/<target>/zero-runs.  Run from the repository."""
import os

CODES = {
    "H": "001", "V0": "1", "VL2": "000010", "P": "0001", "EOL": "000000000001",
    "W0": "00110101", "W10": "00111", "W26": "0010011", "WM64": "11011",
    "B0": "0000110111", "B5": "0011", "B26": "000011001010", "BM64": "0000001111",
    "1": "1", "0": "0",  # the tag bit behind a T.4 two-dimensional EOL
}


def pack(head, names):
    """`head` bytes, then the codes, first bit in the least significant bit."""
    bits = "".join(CODES[n] for n in names.split())
    out = bytearray(head)
    for i in range(0, len(bits), 8):
        out.append(sum(1 << k for k, c in enumerate(bits[i:i + 8]) if c == "1"))
    return bytes(out)


WIDTH = bytes([99, 0])  # the line targets take the width as 1 + this value
ENDS_BLACK = "W10 BM64 B26 W0"  # white 10, black 90 to the end, white 0
SEEDS = {
    "t6_line": pack(WIDTH, "H W0 B0 V0 H W0 B0 V0 V0 H W10 B0 VL2 P H W0 B0 V0"),
    "t4_1d": pack(bytes([99]), f"W0 B0 W10 B0 WM64 W26 EOL {ENDS_BLACK} EOL W10 B5 W0 B0 W10 EOL EOL"),
    "t4_2d": pack(WIDTH, f"EOL 1 {ENDS_BLACK} EOL 0 V0 V0 W0 EOL 0 H W0 B0 V0 V0 EOL 1 EOL 1"),
}

for target, data in SEEDS.items():
    folder = os.path.join("fuzz", "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "zero-runs"), "wb") as f:
        f.write(data)
