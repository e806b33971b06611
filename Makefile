# Thin entry points over CMake. `make run` builds and starts the visualiser; `make check`
# builds and runs the fast tests; `make test` builds and runs every test. Each installs
# missing Debian packages first. The plain tree (build/) is configured the same way by all
# three, so no object is compiled twice; `make test` adds a sanitized tree, a clang fuzz
# tree and the Release tree a packager builds (with its Debian package) beside it.
BUILD_DIR ?= build
# Warnings as errors: AUTO (with the compilers the tree is checked with), ON or OFF.
WERROR ?= AUTO
export FLOWMOTE_WERROR_MODE := $(WERROR)
# Make's own "Entering directory" lines say nothing here.
MAKEFLAGS += --no-print-directory

.PHONY: run check test build deps clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@bash scripts/build.sh $(BUILD_DIR)

run: deps
	@bash scripts/build.sh $(BUILD_DIR) flowmote
	@bash scripts/run.sh $(BUILD_DIR)

check: deps
	@bash scripts/check.sh $(BUILD_DIR)

test: deps
	@bash scripts/test.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan $(BUILD_DIR)-fuzz $(BUILD_DIR)-release
