# Wraps CMake. `make test` installs what it needs, builds and runs the whole suite.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_WINDOWS ?= build-windows
BUILD_ARM64 ?= build-arm64
BUILD_ARMHF ?= build-armhf
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# GUI=OFF builds the headless programs alone, with no toolkit installed.
GUI ?= ON
CMAKE_FLAGS ?=
# Our builds treat warnings as errors; a plain cmake build does not.
OUR_FLAGS = -DTARROWIN_WERROR=ON $(CMAKE_FLAGS)

INSTALL_PACKAGES = tools/deps/install-packages.sh
BUILD_DEPS = tools/deps/build.txt $(if $(filter ON,$(GUI)),tools/deps/build-gui.txt)
# The compilers, and the installer's and the .zip's tools, which its configure looks for.
WINDOWS_DEPS = tools/deps/build.txt tools/deps/windows.txt tools/deps/windows-dialog.txt

# A build counts as configured once its configure succeeded: a failed one leaves a
# CMakeCache.txt but no stamp, and the next make configures again.
CONFIGURED = .configured

.PHONY: all deps deps-build deps-windows deps-arm64 deps-armhf build test test-asan soak demo install \
        package bench format clean windows test-windows bench-windows windows-installer \
        arm64 armhf host-peers test-arm64 test-armhf

all: build

# Everything every target needs, the test tools included.
deps:
	$(INSTALL_PACKAGES) tools/deps/*.txt
	tests/support/ensure-locale.sh

# What building, packaging and the demo need, and no more.
deps-build:
	$(INSTALL_PACKAGES) $(BUILD_DEPS)

deps-windows:
	$(INSTALL_PACKAGES) $(WINDOWS_DEPS)

deps-arm64:
	$(INSTALL_PACKAGES) tools/deps/build.txt tools/deps/build-arm64.txt

deps-armhf:
	$(INSTALL_PACKAGES) tools/deps/build.txt tools/deps/build-armhf.txt

$(BUILD)/$(CONFIGURED): | deps-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARROWIN_GUI=$(GUI) $(OUR_FLAGS)
	touch $@

build: deps-build $(BUILD)/$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --label-exclude soak

# The guest tests (label uart) are about the serial driver, not memory: the plain build runs them.
# So are the package check (label package) and the units in a Debian guest (label systemd): a
# sanitized build's packages need the sanitizers' runtimes, which no user's package does.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTARROWIN_SANITIZE=ON -DTARROWIN_BENCH=OFF $(OUR_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/ci/lsan.supp \
	    ctest --test-dir $(BUILD_ASAN) -j $(JOBS) --output-on-failure --label-exclude 'soak|uart|package|systemd'

# The Windows programs, cross-built with MinGW-w64; their tests run under Wine, against the
# Linux build's simulator and beside the Linux build's output.
$(BUILD_WINDOWS)/$(CONFIGURED): | deps-windows
	cmake -S . -B $(BUILD_WINDOWS) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake $(OUR_FLAGS)
	touch $@

windows: deps-windows $(BUILD_WINDOWS)/$(CONFIGURED)
	cmake --build $(BUILD_WINDOWS) -j $(JOBS)

# The installer (NSIS) and a plain .zip of the Windows programs, in the Windows build folder.
windows-installer: windows
	cmake --build $(BUILD_WINDOWS) --target windows-installer

test-windows: deps build windows windows-installer
	tools/wine/wine-session.sh $(BUILD_WINDOWS) env TARROWIN_LINUX_BUILD=$(CURDIR)/$(BUILD) \
	    ctest --test-dir $(BUILD_WINDOWS) -j $(JOBS) --output-on-failure

bench-windows: deps build windows windows-installer
	tools/wine/wine-session.sh $(BUILD_WINDOWS) bench/run-all.sh $(BUILD) $(BUILD_WINDOWS)

# The headless programs and their package for ARM Linux, cross-built without the GUI. Their
# tests run under qemu-user against the simulator and the peers of the host build: an emulated
# program cannot start another ARM program. Building needs no host build; the tests do.
$(BUILD_ARM64)/$(CONFIGURED): | deps-arm64
	cmake -S . -B $(BUILD_ARM64) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-arm64.cmake -DTARROWIN_GUI=OFF -DTARROWIN_BENCH=OFF \
	    -DTARROWIN_HOST_BUILD=$(CURDIR)/$(BUILD) $(OUR_FLAGS)
	touch $@

$(BUILD_ARMHF)/$(CONFIGURED): | deps-armhf
	cmake -S . -B $(BUILD_ARMHF) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-armhf.cmake -DTARROWIN_GUI=OFF -DTARROWIN_BENCH=OFF \
	    -DTARROWIN_HOST_BUILD=$(CURDIR)/$(BUILD) $(OUR_FLAGS)
	touch $@

arm64: deps-arm64 $(BUILD_ARM64)/$(CONFIGURED)
	cmake --build $(BUILD_ARM64) -j $(JOBS)
	cd $(BUILD_ARM64) && cpack -G DEB

armhf: deps-armhf $(BUILD_ARMHF)/$(CONFIGURED)
	cmake --build $(BUILD_ARMHF) -j $(JOBS)
	cd $(BUILD_ARMHF) && cpack -G DEB

# The host programs the emulated tests run beside.
host-peers: deps $(BUILD)/$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS) --target tarrowin-modem-sim port_peer

# arm64 adds the guest on the kernel's PL011 driver (label pl011), where the program runs natively.
test-arm64: deps arm64 host-peers
	ctest --test-dir $(BUILD_ARM64) -j $(JOBS) --output-on-failure --label-regex 'unit|integration|package|fleet|pl011'

test-armhf: deps armhf host-peers
	ctest --test-dir $(BUILD_ARMHF) -j $(JOBS) --output-on-failure --label-regex 'unit|integration|package|fleet'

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
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WINDOWS) $(BUILD_ARM64) $(BUILD_ARMHF)
