# Wraps CMake. `make test` installs what it needs, builds and runs the whole suite.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-asan soak demo install package bench format clean windows \
        test-windows bench-windows windows-installer

all: build

deps:
	tools/deps/install-packages.sh tools/deps/*.txt
	tests/support/ensure-locale.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --label-exclude soak

# The guest tests (label uart) are about the serial driver, not memory: the plain build runs them.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTARROWIN_SANITIZE=ON -DTARROWIN_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/ci/lsan.supp \
	    ctest --test-dir $(BUILD_ASAN) -j $(JOBS) --output-on-failure --label-exclude 'soak|uart'

# The Windows programs, cross-built with MinGW-w64; their tests run under Wine, against the
# Linux build's simulator and beside the Linux build's output.
$(BUILD_WINDOWS)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_WINDOWS) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)

windows: deps $(BUILD_WINDOWS)/CMakeCache.txt
	cmake --build $(BUILD_WINDOWS) -j $(JOBS)

# The installer (NSIS) and a plain .zip of the Windows programs, in the Windows build folder.
windows-installer: windows
	cmake --build $(BUILD_WINDOWS) --target windows-installer

test-windows: build windows windows-installer
	tools/wine/wine-session.sh $(BUILD_WINDOWS) env TARROWIN_LINUX_BUILD=$(CURDIR)/$(BUILD) \
	    ctest --test-dir $(BUILD_WINDOWS) -j $(JOBS) --output-on-failure

bench-windows: build windows windows-installer
	tools/wine/wine-session.sh $(BUILD_WINDOWS) bench/run-all.sh $(BUILD) $(BUILD_WINDOWS)

soak: build
	ctest --test-dir $(BUILD) --output-on-failure --label-regex soak

demo: build
	tools/demo/run-demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	bench/run-all.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WINDOWS)
