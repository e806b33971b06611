# Thin entry points over CMake. `make run` builds and starts the visualiser;
# `make test` builds and runs every test. Both install missing Debian packages first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Warnings are errors in the test command; a plain build only shows them.
WERROR ?= OFF

.PHONY: run test build deps clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLOWMOTE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: WERROR = ON
test: build
	@bash scripts/test.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
