# Entry points for people and CI.
#   make deps   install the Debian packages that building and testing need
#   make test   deps, build, run the suite; then the same suite under ASan+UBSan; then the
#               library and its thread test under ThreadSanitizer (test-tsan); then the
#               library alone, installed and used by three small programs (test-consumers)
#   make demo   deps, build the demo and both converters, convert sample pages through both
#   make bench  deps, build and run the benchmarks
#   make fuzz   deps, clang, and the libFuzzer targets with their seed corpora in build-fuzz/
#   make fuzz-smoke  make fuzz, then every target for FUZZ_SECONDS (60) side by side

# libtasn1-doc ships a real PDF whose pages the tests render into page bitmaps.
# fonts-urw-base35 gives the Type 1 fonts and AFM files the text tests read in place;
# poppler-data the CMaps they load at test time; fonts-droid-fallback lets poppler and
# Ghostscript draw Japanese glyphs.
# locales gives the locale sources from which the tests compile de_DE.UTF-8 (a decimal comma)
# with localedef when no such locale is installed.
# libssl-dev is test-only: the library never uses it; a test program builds Pdf.h beside
# OpenSSL's MD5 to show that no name of the library clashes with it.
# strace is test-only: the crash tests kill kestin9x at each call of a job, and fail a write;
# the save tests fail a call of a save with it.
# e2fsprogs is test-only (a required package, but not an essential one, so a small image may
# lack it): the save tests make small ext2 file systems with mkfs.ext2 on loop devices.
PACKAGES := build-essential cmake pkg-config zlib1g-dev libpng-dev libjpeg-dev \
            libfreeimage-dev libgtest-dev libbenchmark-dev \
            qpdf poppler-utils mupdf-tools ghostscript libtasn1-doc \
            fonts-urw-base35 poppler-data fonts-droid-fallback locales libssl-dev strace \
            e2fsprogs
# Bench-only: the other PDF writers the benchmarks compare against.
BENCH_PACKAGES := python3-pil img2pdf time libpodofo-dev libcairo2-dev
# Fuzz-only: clang and its runtime with libFuzzer and the sanitizers.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-asan build-tsan test test-plain test-asan test-tsan test-consumers demo bench bench-deps fuzz fuzz-deps fuzz-smoke clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTIN_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Only the library's sources and its thread test, built with ThreadSanitizer.
build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTIN_TSAN=ON
	cmake --build build-tsan -j $(JOBS)

test-tsan: build-tsan
	ctest --test-dir build-tsan --output-on-failure

# The library as another project uses it: built alone, installed into a temporary prefix, and
# linked by a find_package, a pkg-config and an add_subdirectory consumer.
test-consumers: deps
	./tests/consumers/run.sh $(JOBS)

test: test-plain test-asan test-tsan test-consumers

# Only what the demo runs is built, not the test suites.
DEMO_TARGETS := pdf-demo kestin kestin9x page-producer

demo: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target $(DEMO_TARGETS)
	./tools/demo.sh build

bench-deps: deps
	@missing=""; for p in $(BENCH_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

bench: bench-deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTIN_BENCH=ON -DKESTIN_WERROR=OFF
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

fuzz-deps: deps
	@missing=""; for p in $(FUZZ_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

# Warnings are gcc's gate (make test); clang's own extra warnings do not stop the fuzz build.
fuzz: fuzz-deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTIN_FUZZ=ON -DKESTIN_WERROR=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzz

fuzz-smoke: fuzz
	./fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
