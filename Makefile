# Top-level entry points. `make run` builds and starts the program, `make test` builds and runs
# every test. Both install the Debian packages they need first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# A compiler warning fails the build (WERROR=OFF to build anyway).
WERROR ?= ON

.PHONY: deps configure build run test clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DQUILLSWEEP_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ui/QSweep

test: build
	bash scripts/run-tests $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
