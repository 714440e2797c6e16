# The two commands of the quick start, and a few more for developers.
#   make demo   installs only what building and running needs, builds zidura (without the
#               tests, in build/demo) and converts the bundled sample disc into demo/
#   make check  installs everything the tests need, builds everything and runs every test
PRESET ?= default
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps demo-deps build demo check asan clean

all: build

deps:
	@bash .ci/install-deps all

demo-deps:
	@bash .ci/install-deps demo

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j$(JOBS)

demo: demo-deps
	cmake --preset demo
	cmake --build --preset demo -j$(JOBS)
	rm -rf demo && mkdir -p demo
	build/demo/tools/make_disc demo/disc
	cd demo && ../build/demo/src/zidura disc
	@echo && ls -l demo

check: build
	ctest --preset $(PRESET) -j$(JOBS)

asan:
	$(MAKE) check PRESET=asan

clean:
	rm -rf build demo
