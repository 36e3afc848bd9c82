#!/usr/bin/env bash
# make demo: builds what exists and shows it working end to end.
set -euo pipefail
build=${1:-build}
out="$PWD/demo-out"
mkdir -p "$out"
"$build/tools/demo/pdf-demo" "$out/library-demo.pdf" >/dev/null
echo "library demo: $out/library-demo.pdf"
pdfinfo "$out/library-demo.pdf" | sed 's/^/  /'
