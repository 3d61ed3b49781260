# Thin targets over the CMake presets. Each first installs what is missing
# (scripts/install-deps) and configures its build folder when that was not
# done yet; after that, the build reconfigures itself when a CMakeLists.txt
# changes. Each target builds only what it runs.
.PHONY: all deps build run tool python check test build-sanitize test-sanitize test-memcheck build-extras bench \
        fuzz docs package clean

# Jobs for the compiler and for ctest: one per core, set here and nowhere
# else (`make test JOBS=1` to run one at a time).
JOBS ?= $(shell nproc)
BUILD = cmake --build --preset default --parallel $(JOBS)
CTEST = ctest --parallel $(JOBS)

# What the check program, zorpkg with its manual page and completions, and
# the Python module are built as.
CHECKS = zor_package_checks
TOOL = zorpkg_reference
PYTHON_MODULE = zor_package_native

all: build

deps:
	@scripts/install-deps

# A build folder is configured once per change of the presets; the stamp
# records when.
build/%/configured: CMakePresets.json | deps
	cmake --preset $*
	@touch $@

# Everything `make test` runs.
build: build/default/configured
	$(BUILD)

run: build/default/configured
	$(BUILD) --target $(CHECKS) $(TOOL)
	build/default/checks/zor_package_checks

tool: build/default/configured
	$(BUILD) --target $(TOOL)

python: build/default/configured
	$(BUILD) --target $(PYTHON_MODULE)

# The inner loop: every test but the slow integration tests labelled `once`
# (which `make test` runs too).
check: build
	$(CTEST) --preset check

test: build
	$(CTEST) --preset default

build-sanitize: build/sanitize/configured
	cmake --build --preset sanitize --parallel $(JOBS)

test-sanitize: build-sanitize
	$(CTEST) --preset sanitize

# Valgrind's memcheck over the test programs labelled memcheck, and the
# exhaustive sweeps labelled exhaustive beside them (see tests/CMakeLists.txt);
# slow, so apart from `make test`.
test-memcheck: build
	$(CTEST) --preset memcheck

# What nothing in `make test` runs: the benchmarks and the writer of the
# fuzz corpora. CI builds them so that they keep compiling.
build-extras: build/default/configured
	$(BUILD) --target zor_benchmarks zor_fuzz_corpus

bench: build-extras
	$(BUILD) --target $(TOOL) $(PYTHON_MODULE)
	build/default/bench/zor_package_bench --zorpkg build/default/tools/zorpkg/zorpkg
	build/default/bench/zor_json_bench
	build/default/bench/zor_profile_bench
	/usr/bin/python3 bench/python_bench.py build/default
	/usr/bin/python3 bench/runs_bench.py build/default

# The C++ and Python references, into build/docs/cpp and build/docs/python.
docs: build/default/configured
	$(BUILD) --target docs

# A Debian package of the library, zorpkg and the Python module, in build/default.
package: build
	$(BUILD) --target package

# One fuzzing campaign, for example `make fuzz TARGET=read_profile SECONDS=1800`.
TARGET ?= read_package
SECONDS ?= 600
fuzz:
	fuzz/campaign.sh run $(TARGET) $(SECONDS)

clean:
	rm -rf build
