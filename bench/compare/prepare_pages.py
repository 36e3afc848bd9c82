"""Turns pages rendered by pdftoppm into the comparison's inputs: the page bitmap as a printer
driver hands it over (24-bit BMP, first stored row the top of the page), and the equivalent
upright JPEG (quality 75) and 8-bit grey PNG for img2pdf.
    prepare_pages.py RENDERED.png... -- OUTDIR"""
import os
import sys

from PIL import Image


def main():
    split = sys.argv.index("--")
    rendered, outdir = sys.argv[1:split], sys.argv[split + 1]
    for number, path in enumerate(rendered, 1):
        with Image.open(path) as image:
            page = image.convert("RGB")
        base = os.path.join(outdir, "page-%02d" % number)
        page.transpose(Image.Transpose.FLIP_TOP_BOTTOM).save(base + ".bmp")
        page.save(base + ".jpg", quality=75)
        page.convert("L").save(base + ".png")


if __name__ == "__main__":
    main()
