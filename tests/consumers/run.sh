#!/usr/bin/env bash
# The library as another project meets it. Builds the library alone (no converters, no tests,
# with GoogleTest and FreeImage out of reach), installs it into a temporary prefix, static and
# then shared into the same prefix, checks what was installed, and builds tiny consumers out of
# the tree: through the CMake package (each kind), through pkg-config (linked statically), and
# with the source tree as a subdirectory (built as a shared library; its own install puts
# nothing of the library in place). Each writes a PDF that qpdf --check must accept.
#
#   tests/consumers/run.sh [JOBS]
#
# Under CI=true a missing tool is a failure; elsewhere the check is skipped with a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
jobs=${1:-3}
limit=900  # seconds for any one step

for tool in cmake c++ pkg-config qpdf gs timeout readelf; do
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
# links_shared FILE: whether FILE needs the shared library at run time.
links_shared() {
  readelf -d "$1" | grep -q 'NEEDED.*libkestin-pdf\.so'
}

# 1. The library alone, installed. The configured prefix is a placeholder: the install must
#    hold wherever --prefix puts it.
step cmake -S "$src" -B "$work/library" -DCMAKE_BUILD_TYPE=Release -DKESTIN_BUILD_TESTS=OFF \
  -DKESTIN_BUILD_CONVERTERS=OFF -DCMAKE_INSTALL_PREFIX=/nonexistent "${alone[@]}"
step cmake --build "$work/library" -j "$jobs"
step cmake --install "$work/library" --prefix "$prefix"
# The shared library into the same prefix: it must leave the archive's package in place.
step cmake -S "$src" -B "$work/shared" -DCMAKE_BUILD_TYPE=Release -DKESTIN_BUILD_TESTS=OFF \
  -DKESTIN_BUILD_CONVERTERS=OFF -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/nonexistent "${alone[@]}"
step cmake --build "$work/shared" -j "$jobs"
step cmake --install "$work/shared" --prefix "$prefix"
! grep -qi 'export file' "$work/step.log" || {
  cat "$work/step.log" >&2
  fail "the shared library's install replaced the static one's CMake export"
}

# 2. What was installed: the archive, the public headers, the package and the module.
headers="$prefix/include/kestin"
[ -f "$headers/Pdf.h" ] || fail "no include/kestin/Pdf.h in the installed prefix"
for private in PdfInternal.h PdfEncodingTables.h PdfNameIndex.h; do
  [ ! -e "$headers/$private" ] || fail "the private header $private is installed"
done
archive=$(find "$prefix" -name libkestin-pdf.a)
[ -n "$archive" ] || fail "no libkestin-pdf.a in the installed prefix"
libdir=$(dirname "$archive")
[ -n "$(find "$prefix" -name 'libkestin-pdf.so*')" ] || fail "no libkestin-pdf.so in the installed prefix"
for file in cmake/kestin/kestinConfig.cmake cmake/kestin/kestinConfigVersion.cmake \
            cmake/kestin/kestin-static-targets.cmake cmake/kestin/kestin-shared-targets.cmake \
            pkgconfig/kestin-pdf.pc pkgconfig/kestin-pdf-static.pc; do
  [ -f "$libdir/$file" ] || fail "no $file in $libdir"
done
# Every installed header compiles on its own with the installed headers alone.
for header in "$headers"/*.h; do
  echo "#include <kestin/$(basename "$header")>" >"$work/header.cpp"
  step c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/header.cpp"
done
echo "consumers: installed $(ls "$headers" | wc -l) public headers, each compiling alone"

# 3. find_package(kestin CONFIG): the library linked into a shared object; the archive unless
#    the project asks for the shared library (KESTIN_SHARED_LIBS).
step cmake -S "$here/find-package" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix"
step cmake --build "$work/find-package" -j "$jobs"
! links_shared "$work/find-package/libsample_writer.so" ||
  fail "find_package(kestin) gave the shared library to a project that did not ask for it"
consumer_writes find_package "$work/find-package/consumer" "$(cat "$work/find-package/package-version")"
step cmake -S "$here/find-package" -B "$work/find-package-shared" -DCMAKE_PREFIX_PATH="$prefix" \
  -DKESTIN_SHARED_LIBS=ON
step cmake --build "$work/find-package-shared" -j "$jobs"
links_shared "$work/find-package-shared/libsample_writer.so" ||
  fail "find_package(kestin) with KESTIN_SHARED_LIBS=ON did not give the shared library"
consumer_writes find_package_shared "$work/find-package-shared/consumer"
# The package accepts a version asked for from 1.0 up to its own, and no later one.
version=$(cat "$work/find-package/package-version")
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
step cmake -S "$here/find-package" -B "$work/find-package-same" -DCMAKE_PREFIX_PATH="$prefix" \
  -DKESTIN_ASKED="$major.$minor"
if timeout "$limit" cmake -S "$here/find-package" -B "$work/find-package-later" \
     -DCMAKE_PREFIX_PATH="$prefix" -DKESTIN_ASKED="$major.$((minor + 1))" >"$work/step.log" 2>&1; then
  fail "find_package(kestin $major.$((minor + 1))) accepted version $version"
fi

# 4. pkg-config, linked statically: --static must name libpng, libjpeg and zlib, and
#    kestin-pdf-static the archive, which is linked though the shared library lies beside it.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
for module in kestin-pdf kestin-pdf-static; do
  libs=$(pkg-config --static --libs $module)
  for lib in -lpng -ljpeg -lz; do
    [[ " $libs " == *" $lib"* ]] || fail "pkg-config --static --libs $module lacks $lib: $libs"
  done
done
[[ " $(pkg-config --libs kestin-pdf) " == *" -lkestin-pdf "* ]] ||
  fail "pkg-config --libs kestin-pdf lacks -lkestin-pdf"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046 # pkg-config's flags are words
step c++ -std=c++17 -o "$work/pkg-config/consumer" "$here/main.cpp" "$here/sample_writer.cpp" \
  $(pkg-config --cflags kestin-pdf-static) $libs
! links_shared "$work/pkg-config/consumer" ||
  fail "pkg-config --static --libs kestin-pdf-static linked the shared library"
consumer_writes pkg-config "$work/pkg-config/consumer" "$(pkg-config --modversion kestin-pdf-static)"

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
# The project's own install puts its program in place and nothing of the library.
step cmake --install "$work/subdirectory" --prefix "$work/subdirectory-prefix"
installed=$(cd "$work/subdirectory-prefix" && find . -type f -o -type l | sort)
[ "$installed" = "./bin/consumer" ] ||
  fail "the subproject's install holds more than its program: $(echo $installed)"
