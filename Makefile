# The README's commands: `make run`, `make test`, `make install`, `make package`. Each sets the machine up first.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI sets WERROR=ON: warnings fail its builds (this one, the sanitizer build and the fuzz build).
WERROR ?= OFF
# Where `make install` puts the program; DESTDIR (for staging or packaging) goes in front of it.
PREFIX ?= /usr/local

ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = http_request json_strict log_json_line mcp_lines
FUZZ_OPTIONS_http_request = -max_len=20000

.PHONY: setup build run test check-fast bench clean check-asan check-tsan fuzz fuzz-smoke install uninstall package format \
	$(addprefix fuzz-run-,$(FUZZ_TARGETS))

setup:
	./scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DMIZZLET_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# The program (without its debug information), its launcher, metainfo and icons under PREFIX
# (bin/, lib/mizzlet/, share/), recording the folders it creates.
install: build
	DESTDIR="$(DESTDIR)" ./scripts/install $(BUILD) $(BUILD)/install_folders.txt --strip

# The same files as a Debian package under /usr: $(BUILD)/mizzlet_<version>_amd64.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# Exactly the files the last `make install` from this build put in place (with its DESTDIR),
# then the folders it created, once empty.
uninstall:
	DESTDIR="$(DESTDIR)" ./scripts/uninstall $(BUILD)/install_manifest.txt $(BUILD)/install_folders.txt

run: build
	./$(BUILD)/mizzlet

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The inner loop: the native tests, the pages' pure modules (node) and their types, well under a minute.
check-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L '^(native|unit)$$'

# The C++ sources as .clang-format says; check-fast and CI check it (the unit-labelled cpp_format).
format: setup
	./scripts/format

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benches
	./scripts/bench $(BUILD)

# The native tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer (only they
# and the program they start). Left out: the import commands' test, whose GTK file dialogs leave
# fontconfig's caches behind at exit (the desktop tests under Xvfb stay out for the same reason),
# and one case that bounds peak memory (tests/tests.cmake).
# At -O1, the usual level for sanitizer runs: a third less compile time than -O2 under them
# (line tables come from the build's own -g1).
check-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIZZLET_SANITIZE=ON -DMIZZLET_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG' -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG'
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target native_tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L native -E '^import_commands$$'

# The AI monitor's, the quota board's, the bridge's and common's tests again, built with
# ThreadSanitizer: the token readers parse logs on threads of their own while other readings ask
# for them, the quota overviews read the account logs on theirs, the bridge's connection threads
# reach the state the main thread keeps, and the single instance is stopped from several threads
# at once, so a race there fails here. Only those programs are built and
# run (a few minutes); at -O1, as the other sanitizer build.
check-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIZZLET_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS='-fsanitize=thread' -DCMAKE_C_FLAGS='-fsanitize=thread' \
	  -DCMAKE_EXE_LINKER_FLAGS='-fsanitize=thread' -DCMAKE_SHARED_LINKER_FLAGS='-fsanitize=thread' \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG' -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -DNDEBUG'
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target ai_monitor_tests ai_quota_tests bridge_tests common_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R '^(ai_monitor|ai_quota|bridge|common)_tests$$'

# libFuzzer targets for the readers of outside bytes (clang: a build of their own).
fuzz: setup
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS='$(if $(filter ON,$(WERROR)),-Werror)'
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS from its seed corpus; what it finds stays in the build folder,
# a crashing input too (as crash-* under artifacts/).
fuzz_run = mkdir -p $(FUZZ_BUILD)/found/$(1) $(FUZZ_BUILD)/artifacts && \
	./$(FUZZ_BUILD)/fuzz_$(1) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(2) \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(1)- $(FUZZ_BUILD)/found/$(1) fuzz/corpus/$(1)

# The targets side by side, JOBS at a time; each one's output is printed whole once it ends.
fuzz-smoke: fuzz
	$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target $(addprefix fuzz-run-,$(FUZZ_TARGETS))

$(addprefix fuzz-run-,$(FUZZ_TARGETS)): fuzz-run-%:
	$(call fuzz_run,$*,$(FUZZ_OPTIONS_$*))

clean:
	rm -rf $(BUILD)
