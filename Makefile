# The two commands of the quick start, and a few more for developers.
#   make demo   builds zidura and converts the bundled sample disc into demo/
#   make check  builds everything and runs every test
PRESET ?= default
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build demo check asan clean

all: build

deps:
	@bash .ci/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j$(JOBS)

demo: build
	rm -rf demo && mkdir -p demo
	$(BUILD)/tools/make_disc demo/disc
	cd demo && ../$(BUILD)/src/zidura disc
	@echo && ls -l demo

check: build
	ctest --preset $(PRESET) -j$(JOBS)

asan:
	$(MAKE) check PRESET=asan

clean:
	rm -rf build demo
