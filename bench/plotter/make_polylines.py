#!/usr/bin/env python3
"""Writes the benchmark drawing twice: a KARTOS graph file of SEGMENTS short segments, as
polylines of 1000 segments each (a random walk inside the plot space: a pen selection, one
move, 1000 draws), and the same polylines as ASCII datasets for plotutils' graph (blank lines
between them)."""
import random
import struct
import sys

graph_path, ascii_path, segments = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(7)
per_line = 1000
header = b"benchmark\r\nPLOT\r\n-\r\n0,0\r\n0\r\n0\r\n-\r\n.end\r\n\x1a"
with open(graph_path, "wb") as g, open(ascii_path, "w") as a:
    g.write(header)
    drawn = 0
    line = 0
    while drawn < segments:
        g.write(b"P" + bytes([line % 8 + 8]))
        x, y = random.randint(0, 10000), random.randint(0, 7000)
        g.write(b"U" + struct.pack("<hh", x, y))
        pts = [f"{x} {y}"]
        for _ in range(min(per_line, segments - drawn)):
            x = min(10000, max(0, x + random.randint(-40, 40)))
            y = min(7000, max(0, y + random.randint(-40, 40)))
            g.write(b"D" + struct.pack("<hh", x, y))
            pts.append(f"{x} {y}")
            drawn += 1
        a.write("\n".join(pts) + "\n\n")
        line += 1
