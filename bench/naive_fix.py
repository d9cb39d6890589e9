#!/usr/bin/env python3
"""The same job done the obvious way in Python: what a user might write instead of the tool."""
import sys

LIMIT = 16 * 1024 * 1024

with open(sys.argv[1], "r+b") as rom:
    image = bytearray(rom.read(LIMIT))
    print(f"Opened {sys.argv[1]} for fixing...")
    print(f"Opened ROM size = {len(image)}, {len(image) * 8 // 1048576}MBIT")
    cleared = len(image) - len(image.rstrip(b"\xff"))
    if image:
        print("." * ((cleared + 255) // 256))
    if cleared:
        image[len(image) - cleared:] = bytes(cleared)
        rom.seek(0)
        rom.write(image)
        print(f"Removed {cleared} FFs from ROM")
    else:
        print("Nothing changed, file is ok")
