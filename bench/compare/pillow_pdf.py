"""Pillow's PDF writer on the page bitmaps: each BMP mirrored top to bottom (the rows are
stored top of the page first, as the converters take them) and written as one JPEG page of a
multi-page PDF at quality 75 and 300 dpi.
    pillow_pdf.py OUT.pdf BMP..."""
import sys

from PIL import Image


def pages(paths):
    for path in paths:
        with Image.open(path) as image:
            yield image.convert("RGB").transpose(Image.Transpose.FLIP_TOP_BOTTOM)


def main():
    out, paths = sys.argv[1], sys.argv[2:]
    it = pages(paths)
    first = next(it)
    first.save(out, "PDF", save_all=True, append_images=it, quality=75, resolution=300.0)


if __name__ == "__main__":
    main()
