"""Prints what Pillow reads from an image file: width, height, mode and the
RGB pixels (row by row from the top) as hex, one per line."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    print(image.width)
    print(image.height)
    print(image.mode)
    print(image.convert("RGB").tobytes().hex())
