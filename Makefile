# Thin targets over the CMake presets. Each first installs what is missing.
.PHONY: all deps build run test build-sanitize test-sanitize test-memcheck bench fuzz docs package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	build/default/checks/zor_package_checks

test: build
	ctest --preset default

build-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize

test-sanitize: build-sanitize
	ctest --preset sanitize

# Valgrind's memcheck over the test programs labelled memcheck (see
# tests/CMakeLists.txt); slow, so apart from `make test`.
test-memcheck: build
	ctest --preset memcheck

bench: build
	build/default/bench/zor_package_bench --zorpkg build/default/tools/zorpkg/zorpkg
	build/default/bench/zor_json_bench
	build/default/bench/zor_profile_bench
	/usr/bin/python3 bench/python_bench.py build/default
	/usr/bin/python3 bench/runs_bench.py build/default

# The C++ and Python references, into build/docs/cpp and build/docs/python.
docs: build
	cmake --build --preset default --target docs

# A Debian package of the library, zorpkg and the Python module, in build/default.
package: build
	cmake --build --preset default --target package

# One fuzzing campaign, for example `make fuzz TARGET=read_profile SECONDS=1800`.
TARGET ?= read_package
SECONDS ?= 600
fuzz:
	fuzz/campaign.sh run $(TARGET) $(SECONDS)

clean:
	rm -rf build
