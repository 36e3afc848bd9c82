#!/usr/bin/env bash
# make demo: shows the library and both converters working end to end (make demo builds them).
set -euo pipefail
build=${1:-build}
out="$PWD/demo-out"
mkdir -p "$out"
locked="$out/library-demo-protected.pdf"
printed=$("$build/tools/demo/pdf-demo" "$out/library-demo.pdf" "$locked")
echo "library demo: $out/library-demo.pdf"
pdfinfo "$out/library-demo.pdf" | sed 's/^/  /'
pdffonts "$out/library-demo.pdf" | sed "s/^/  /"
# The Type 0 lines below the text page's frame (pdf-demo says when it left them out).
if pdffonts "$out/library-demo.pdf" | grep -q "CID Type 0"; then
  echo "  Japanese, Korean and Chinese on page 3 (pdftotext -layout):"
  pdftotext -f 3 -l 3 -layout -x 0 -y 360 -W 420 -H 80 "$out/library-demo.pdf" - | sed '/^[[:space:]]*$/d; s/^/    /'
fi
echo "  outline (mutool show ... outline; + closed, | leaf):"
mutool show "$out/library-demo.pdf" outline | sed 's/^/    /'
# The same pages password-protected; pdf-demo makes new passwords each run.
password=${printed##*user password: }
echo "password-protected library demo: $locked (user password: $password)"
pdfinfo -upw "$password" "$locked" | sed 's/^/  /'

# Both converters on the same sample pages, in a drive folder of the demo's own.
pp="$build/tools/page-producer/page-producer"
if [ -x "$pp" ]; then
  drive="$out/drive_c"
  rm -rf "$drive" "$out/pages"
  mkdir -p "$drive"
  export KESTIN_DRIVE_C="$drive"
  "$pp" sample --out "$out/pages" --pages 3 >/dev/null
  echo "sample pages: $out/pages (drive C: is $drive)"
  if [ -x "$build/converter/kestin" ]; then
    rm -f "$out/kestin-demo.pdf"
    "$pp" exchange --pdf "$out/kestin-demo.pdf" --start "$build/converter/kestin" --quit "$out"/pages/*.bmp
    echo "kestin (exchange file): $out/kestin-demo.pdf"
    pdfinfo "$out/kestin-demo.pdf" | sed 's/^/  /'
  fi
  if [ -x "$build/converter9x/kestin9x" ]; then
    rm -f "$out/kestin9x-demo.pdf"
    "$pp" pagefiles --job demo --pdf "$out/kestin9x-demo.pdf" --exe "$build/converter9x/kestin9x" "$out"/pages/*.bmp
    echo "kestin9x (page files): $out/kestin9x-demo.pdf"
    pdfinfo "$out/kestin9x-demo.pdf" | sed 's/^/  /'
  fi
  # The converters have read the sample pages; at some 25 MB each they are not kept.
  rm -rf "$out/pages"
  echo "sample pages removed: $out/pages"
fi
