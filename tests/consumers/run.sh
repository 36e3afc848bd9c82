#!/usr/bin/env bash
# The library as another project meets it. Builds the library alone (no converters, no tests,
# with GoogleTest and FreeImage out of reach), installs it into a temporary prefix, checks what
# was installed, and builds three tiny consumers out of the tree: one through the CMake package,
# one through pkg-config (linked statically), one with the source tree as a subdirectory (built
# as a shared library). Each writes a PDF that qpdf --check must accept.
#
#   tests/consumers/run.sh [JOBS]
#
# Under CI=true a missing tool is a failure; elsewhere the check is skipped with a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
jobs=${1:-3}
limit=900  # seconds for any one step

for tool in cmake c++ pkg-config qpdf gs timeout; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "consumers: $tool is missing" >&2
      exit 1
    fi
    echo "consumers: skipped, $tool is missing (make deps installs it)"
    exit 0
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() {
  echo "consumers: $*" >&2
  exit 1
}
step() {
  timeout "$limit" "$@" >"$work/step.log" 2>&1 || {
    cat "$work/step.log" >&2
    fail "failed: $*"
  }
}
# What the library alone may look for: zlib, libpng and libjpeg, and nothing the converters or
# the tests need.
alone=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_FreeImage=ON
       -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

# The images every consumer puts on its pages.
step gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -g40x30 -sOutputFile="$work/page.png" \
  -c "0.8 0.3 0.1 setrgbcolor clippath fill showpage"
step gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -g40x30 -sOutputFile="$work/page.jpg" \
  -c "0.1 0.4 0.8 setrgbcolor clippath fill showpage"

# consumer_writes NAME EXE [VERSION]: the consumer's PDF, checked by qpdf.
consumer_writes() {
  local name=$1 exe=$2 version=${3:-}
  local pdf="$work/$name.pdf"
  step "$exe" "$pdf" "$work/page.png" "$work/page.jpg" $version
  timeout "$limit" qpdf --check "$pdf" >"$work/qpdf.log" 2>&1 || {
    cat "$work/qpdf.log" >&2
    fail "qpdf --check refuses the PDF of the $name consumer"
  }
  echo "consumers: $name: $(qpdf --show-npages "$pdf") pages, accepted by qpdf --check"
}

# 1. The library alone, installed. The configured prefix is a placeholder: the install must
#    hold wherever --prefix puts it.
step cmake -S "$src" -B "$work/library" -DCMAKE_BUILD_TYPE=Release -DKESTIN_BUILD_TESTS=OFF \
  -DKESTIN_BUILD_CONVERTERS=OFF -DCMAKE_INSTALL_PREFIX=/nonexistent "${alone[@]}"
step cmake --build "$work/library" -j "$jobs"
step cmake --install "$work/library" --prefix "$prefix"

# 2. What was installed: the archive, the public headers, the package and the module.
headers="$prefix/include/kestin"
[ -f "$headers/Pdf.h" ] || fail "no include/kestin/Pdf.h in the installed prefix"
for private in PdfInternal.h PdfEncodingTables.h; do
  [ ! -e "$headers/$private" ] || fail "the private header $private is installed"
done
archive=$(find "$prefix" -name libkestin-pdf.a)
[ -n "$archive" ] || fail "no libkestin-pdf.a in the installed prefix"
libdir=$(dirname "$archive")
for file in cmake/kestin/kestinConfig.cmake cmake/kestin/kestinConfigVersion.cmake \
            pkgconfig/kestin-pdf.pc; do
  [ -f "$libdir/$file" ] || fail "no $file in $libdir"
done
# Every installed header compiles on its own with the installed headers alone.
for header in "$headers"/*.h; do
  echo "#include <kestin/$(basename "$header")>" >"$work/header.cpp"
  step c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/header.cpp"
done
echo "consumers: installed $(ls "$headers" | wc -l) public headers, each compiling alone"

# 3. find_package(kestin CONFIG): the library linked into a shared object.
step cmake -S "$here/find-package" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix"
step cmake --build "$work/find-package" -j "$jobs"
consumer_writes find_package "$work/find-package/consumer" "$(cat "$work/find-package/package-version")"

# 4. pkg-config, linked statically: --static must name libpng, libjpeg and zlib.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
libs=$(pkg-config --static --libs kestin-pdf)
for lib in -lkestin-pdf -lpng -ljpeg -lz; do
  [[ " $libs " == *" $lib"* ]] || fail "pkg-config --static --libs kestin-pdf lacks $lib: $libs"
done
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046 # pkg-config's flags are words
step c++ -std=c++17 -o "$work/pkg-config/consumer" "$here/main.cpp" "$here/sample_writer.cpp" \
  $(pkg-config --cflags kestin-pdf) $libs
consumer_writes pkg-config "$work/pkg-config/consumer" "$(pkg-config --modversion kestin-pdf)"

# 5. add_subdirectory of the source tree, as a shared library; nothing else of the project.
step cmake -S "$here/subdirectory" -B "$work/subdirectory" -DKESTIN_SOURCE_DIR="$src" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON "${alone[@]}"
step cmake --build "$work/subdirectory" -j "$jobs"
[ -n "$(find "$work/subdirectory" -name 'libkestin-pdf.so*')" ] ||
  fail "BUILD_SHARED_LIBS=ON built no libkestin-pdf.so"
step cmake --build "$work/subdirectory" --target help
! grep -qE '\b(kestin9x|page-producer|pdf_tests)\b' "$work/step.log" ||
  fail "a subproject build also holds the converters or the tests"
consumer_writes add_subdirectory "$work/subdirectory/consumer"
