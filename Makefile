# The README's commands. Each installs what it needs first, so a fresh Debian 12 machine suffices.
JOBS ?= $(shell nproc)

.PHONY: run test bench deps configure-debug configure-release clean

deps:
	scripts/install-deps

configure-debug: deps
	cmake --preset debug >/dev/null

configure-release: deps
	cmake --preset release >/dev/null

run: configure-release
	cmake --build --preset release -j $(JOBS)
	build/release/bin/morvilane

test: configure-debug
	cmake --build --preset debug -j $(JOBS)
	scripts/test build/debug
	# The engine's threads under ThreadSanitizer: a test binary of the engine's tests only.
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target morvi_engine_tests
	build/tsan/tests/morvi_engine_tests --gtest_filter='Engine*:RefreshLoop*:WorkerPool*'

bench: configure-release
	cmake --build --preset release -j $(JOBS)
	bench/run.sh build/release

clean:
	rm -rf build
