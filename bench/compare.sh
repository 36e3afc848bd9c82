#!/usr/bin/env bash
# Side by side: the same 20 A4 page bitmaps at 300 dpi (real pages of a PDF rendered by
# pdftoppm) converted into one PDF by kestin9x in colour mode 2 (JPEG pages) and mode 0 (8-bit
# PNG pages), by Pillow's PDF writer and by img2pdf on the equivalent JPEG and PNG files, and
# by the floor: FreeImage loading each page bitmap and saving its page image, nothing else.
# Prints pages/s, peak memory and output size, and the time ratios to Pillow and to the floor.
# Each figure is the best of five rounds (RUNS=n for another count), the tools taking turns in
# each round. Not a test: nothing here passes or fails.
#   bench/compare.sh [BUILD_DIR]     (make bench runs it through bench/run.sh)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}
pages=20
runs=${RUNS:-5}
kestin9x="$build/converter9x/kestin9x"
floor="$build/bench/compare_floor"
for need in "$kestin9x" "$floor"; do
  [ -x "$need" ] || { echo "compare: $need is not built" >&2; exit 1; }
done
for tool in pdftoppm img2pdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is missing (make bench installs it)" >&2; exit 1; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "compare: Pillow is missing for $python" >&2; exit 1; }

source_pdf=""
for known in /usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf; do
  [ -f "$known" ] && { source_pdf=$known; break; }
done
[ -n "$source_pdf" ] || { echo "compare: no real PDF found to render pages from" >&2; exit 1; }

work="$build/compare"
rm -rf "$work"
mkdir -p "$work/rendered" "$work/pages" "$work/out" "$work/floor"
trap 'rm -rf "$work/drive" "$work/floor" "$work/rendered"' EXIT

# 20 pages, cycling through the document when it is shorter, each scaled to A4 at 300 dpi.
count=$(pdfinfo "$source_pdf" | awk '/^Pages:/ {print $2}')
rendered=()
for ((n = 1; n <= pages; n++)); do
  p=$(( (n - 1) % count + 1 ))
  pdftoppm -f "$p" -l "$p" -scale-to-x 2480 -scale-to-y 3508 -png -singlefile "$source_pdf" \
    "$work/rendered/page-$n"
  rendered+=("$work/rendered/page-$n.png")
done
"$python" "$here/compare/prepare_pages.py" "${rendered[@]}" -- "$work/pages"
bmps=("$work"/pages/page-*.bmp)

# One run of a tool: its wall time and CPU time (user + system) and its peak RSS (KiB), added
# to its record when the wall time is its best so far. The tools take turns round by round, so
# that a change in the machine's load falls on all of them alike rather than on whichever ran
# last.
declare -A secs cpu rss
run_once() {
  local name=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "compare: $name failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r t u s m < "$work/time"
  if [ -z "${secs[$name]:-}" ] || awk "BEGIN {exit !($t < ${secs[$name]})}"; then
    secs[$name]=$t
    cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')
    rss[$name]=$m
  fi
}

# kestin9x's page files, with the end marker, in place before it starts (copying not timed).
place_pages() {
  local mode=$1
  rm -rf "$work/drive"
  mkdir -p "$work/drive/WINDOWS/Temp"
  local n=0
  for bmp in "${bmps[@]}"; do
    n=$((n + 1))
    cp "$bmp" "$work/drive/WINDOWS/Temp/bench.$n"
  done
  : > "$work/drive/WINDOWS/Temp/bench.END"
  rm -f "$work/out/kestin9x-$mode.pdf"
}
export KESTIN_DRIVE_C="$work/drive"
tab=$'\t'
for ((r = 0; r < runs; r++)); do
  for mode in 2 0; do
    place_pages "$mode"
    run_once "kestin9x-mode$mode" "$kestin9x" "bench$tab$work/out/kestin9x-$mode.pdf${tab}300${tab}0$tab$mode"
  done
  run_once floor-jpeg "$floor" jpeg "$work/floor" "${bmps[@]}"
  run_once floor-png "$floor" png "$work/floor" "${bmps[@]}"
  run_once pillow-jpeg "$python" "$here/compare/pillow_pdf.py" "$work/out/pillow.pdf" "${bmps[@]}"
  run_once img2pdf-jpeg img2pdf --output "$work/out/img2pdf-jpeg.pdf" "$work"/pages/page-*.jpg
  run_once img2pdf-png img2pdf --output "$work/out/img2pdf-png.pdf" "$work"/pages/page-*.png
done

declare -A output=(
  [kestin9x-mode2]="$work/out/kestin9x-2.pdf" [kestin9x-mode0]="$work/out/kestin9x-0.pdf"
  [pillow-jpeg]="$work/out/pillow.pdf" [img2pdf-jpeg]="$work/out/img2pdf-jpeg.pdf"
  [img2pdf-png]="$work/out/img2pdf-png.pdf"
)
declare -A floor_of=(
  [kestin9x-mode2]=floor-jpeg [kestin9x-mode0]=floor-png [pillow-jpeg]=floor-jpeg
  [img2pdf-jpeg]=floor-jpeg [img2pdf-png]=floor-png [floor-jpeg]=floor-jpeg [floor-png]=floor-png
)

echo "== compare: $pages A4 pages at 300 dpi (2480 x 3508, 24-bit BMP) from $(basename "$source_pdf"), best of $runs"
printf '%-16s %8s %8s %8s %10s %10s %9s %9s\n' tool seconds "cpu s" pages/s "peak MiB" "out MiB" "x Pillow" "x floor"
for name in kestin9x-mode2 kestin9x-mode0 pillow-jpeg img2pdf-jpeg img2pdf-png floor-jpeg floor-png; do
  size="-"
  if [ -n "${output[$name]:-}" ]; then
    size=$(awk -v b="$(stat -c %s "${output[$name]}")" 'BEGIN {printf "%.1f", b / 1048576}')
  fi
  awk -v n="$name" -v t="${secs[$name]}" -v c="${cpu[$name]}" -v m="${rss[$name]}" -v s="$size" \
      -v p="$pages" -v pil="${secs[pillow-jpeg]}" -v fl="${secs[${floor_of[$name]}]}" \
      'BEGIN {printf "%-16s %8.2f %8.2f %8.2f %10.1f %10s %9.2f %9.2f\n", n, t, c, p / t, m / 1024, s, t / pil, t / fl}'
done
echo "(x floor: against floor-jpeg for JPEG pages, floor-png for 8-bit PNG pages; cpu s: user + system of the best run)"
# kestin9x's end rule costs two 100 ms polls at the end of every job, whatever its size.
for mode in 2 0; do
  f=${floor_of[kestin9x-mode$mode]}
  awk -v m="$mode" -v t="${secs[kestin9x-mode$mode]}" -v fl="${secs[$f]}" -v f="$f" \
      -v c="${cpu[kestin9x-mode$mode]}" -v fc="${cpu[$f]}" \
      'BEGIN {printf "kestin9x-mode%s less its two 100 ms end polls: %.2f s, %.2f x %s (cpu %.2f x)\n", m, t - 0.2, (t - 0.2) / fl, f, c / fc}'
done
