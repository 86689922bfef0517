# The two commands of the README, `make run` and `make test`, and the contributors' inner loop:
# `make check`, `make format` (and `make format-check`) and `make tidy` (CONTRIBUTING.md).
BUILD := build
BUILD_ASAN := build-asan
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# A backstop for any test without a bound of its own; each suite sets its own.
TEST_TIMEOUT := 600
# Independent tests run side by side, one a core; those that share something say so.
TEST_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Configure quietly; `make ... LEFT_OUT=1` names the optional parts that were left out
# (cmake always lists them at the end of build/configure.log).
configure = mkdir -p $(1) && { cmake -S . -B $(1) $(CMAKE_FLAGS) $(2) >$(1)/configure.log || { cat $(1)/configure.log >&2; exit 1; }; } && \
  { [ -z "$(LEFT_OUT)" ] || grep '^-- Left out' $(1)/configure.log | sed 's/^-- /rosette: /' || true; }

.PHONY: run test check format format-check tidy bench deps test-deps build build-asan clean fuzz install uninstall deb deb-deps web web-site \
  clean-web dos dos-deps dos-tables clean-dos

deps:
	@scripts/install-deps packages-build.txt

test-deps:
	@scripts/install-deps packages-build.txt packages-test.txt

# Only what `make run` runs: the tests and benchmark come with `make test` and `make bench`.
build: deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) --target rosette

# The program ends with status 10 when it signed off in full: that is success.
run: build
	@$(BUILD)/bin/rosette; status=$$?; [ $$status -eq 10 ] || { echo "rosette exited with status $$status" >&2; exit $$status; }

# Both programs, their manual pages, licence and changelog under PREFIX
# (DESTDIR, if set, is put before it, for staging).
PREFIX ?= /usr/local
install: deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) --target rosette rosette-record
	@scripts/install $(BUILD) $(PREFIX)

# What the last `make install` put in place, as it listed it in $(BUILD)/installed-files.txt.
uninstall:
	@scripts/uninstall $(BUILD)

# A Debian package in $(BUILD): rosette_VERSION_ARCH.deb. dpkg-shlibdeps (dpkg-dev) finds its
# Depends, and CPack needs `file` to find what to strip: without them it would be a package
# that installs and cannot start, so they are installed first.
deb-deps:
	@scripts/install-deps packages-build.txt packages-deb.txt

deb: deb-deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) --target rosette rosette-record
	@cd $(BUILD) && cpack -G DEB >cpack.log || { cat cpack.log >&2; exit 1; }
	@ls $(BUILD)/rosette_*.deb

build-asan: test-deps
	@$(call configure,$(BUILD_ASAN),-DROSETTE_SANITIZE=ON -DROSETTE_WERROR=ON -DROSETTE_BENCH=OFF)
	@cmake --build $(BUILD_ASAN)

test: test-deps
	@$(call configure,$(BUILD),-DROSETTE_WERROR=ON)
	@cmake --build $(BUILD)
	@if command -v emcmake >/dev/null 2>&1; then $(MAKE) --no-print-directory web-site WEB_WERROR=ON; \
	 else echo "emscripten not found: the page's browser test will skip"; fi
	@ctest --test-dir $(BUILD) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory build-asan
	@ctest --test-dir $(BUILD_ASAN) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TEST_JOBS)

# The inner loop: the one build `make test` starts with, then only the tests that need nothing
# beyond it (label unit: no terminal, X server, emulator, browser or DOSBox), in seconds.
check: test-deps
	@$(call configure,$(BUILD),-DROSETTE_WERROR=ON)
	@cmake --build $(BUILD)
	@ctest --test-dir $(BUILD) -L '^unit$$' --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TEST_JOBS)

# .clang-format applied to FILES="a.cpp b.h", or else to the lines changed since FORMAT_BASE
# (committed or not), so that a change is formatted without reformatting what it did not touch.
FORMAT_BASE ?= main
format: test-deps
	@if [ -n "$(FILES)" ]; then clang-format -i $(FILES); \
	 else git clang-format --force --extensions cpp,h $$(git merge-base $(FORMAT_BASE) HEAD) -- . ; fi

# The same lines checked, not changed: what is not as .clang-format has it is shown, and the check fails
# (.ci/run). A file only moved is not new work; a checkout without FORMAT_BASE has nothing to compare
# with, and says so.
format-check: test-deps
	@base=$$(git merge-base $(FORMAT_BASE) HEAD 2>/dev/null) || { echo "format-check: no $(FORMAT_BASE) here to compare with: skipped"; exit 0; }; \
	 moved=$$(git diff -M --name-status $$base | awk '$$1 == "R100" { print $$3 }'); \
	 files=$$(git diff -M --name-only --diff-filter=d $$base -- '*.cpp' '*.h' | grep -vxF "$$moved"); \
	 [ -n "$$files" ] || exit 0; \
	 out=$$(git clang-format --diff --extensions cpp,h $$base -- $$files) || exit 1; \
	 case "$$out" in ""|"no modified files to format"|"clang-format did not modify any files") ;; \
	   *) printf '%s\n' "$$out"; echo "format-check: the lines above are changed since $(FORMAT_BASE) and not formatted: make format" >&2; exit 1;; esac

# clang-tidy with .clang-tidy's few checks over every source the build compiles (compile_commands.json).
# TIDY_FILES narrows it to sources whose path matches that regular expression.
TIDY_FILES ?= /(pc|figure|display|driver|machine|host|web|tests|bench)/
tidy: test-deps
	@$(call configure,$(BUILD),-DROSETTE_WERROR=ON)
	@run-clang-tidy -p $(BUILD) -quiet -j $(TEST_JOBS) -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error '$(CURDIR)$(TIDY_FILES)' \
	  >$(BUILD)/tidy.log 2>&1; status=$$?; \
	 sed 's/\x1b\[[0-9;]*m//g; s|$(CURDIR)/||; s|$(BUILD)/layout/[^/]*/||' $(BUILD)/tidy.log | \
	   grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u >$(BUILD)/tidy-findings.txt; \
	 cat $(BUILD)/tidy-findings.txt; \
	 echo "make tidy: $$(wc -l <$(BUILD)/tidy-findings.txt) findings (the whole log: $(BUILD)/tidy.log)"; \
	 exit $$status

bench: test-deps
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD)
	@$(BUILD)/bench/rosette-bench

clean: clean-web clean-dos
	rm -rf $(BUILD) $(BUILD_ASAN)

# The terminal's input parser under libFuzzer (clang), in a build of its own; how it is compiled is
# host/terminal/session/fuzz/CMakeLists.txt's to say, for the tests' short run too.
# FUZZ_SECONDS=600 make fuzz runs it for ten minutes; new inputs go to build-fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz: test-deps
	@$(call configure,build-fuzz,-DROSETTE_TESTS=OFF -DROSETTE_BENCH=OFF)
	@cmake --build build-fuzz --target terminal_input_fuzzer
	@mkdir -p build-fuzz/corpus
	@build-fuzz/host/terminal/session/fuzz/terminal-input-fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build-fuzz/corpus host/terminal/session/fuzz/corpus

# The page: the same program built to WebAssembly, a folder of static files.
BUILD_WEB := build-web
WEB_WERROR := OFF

web:
	@scripts/install-deps packages-build.txt packages-web.txt
	@$(MAKE) --no-print-directory web-site
	@echo "The page is in $(BUILD_WEB)/site. Serve that folder, for example:"
	@echo "  python3 -m http.server --bind 127.0.0.1 --directory $(BUILD_WEB)/site 8000"
	@echo "and open http://localhost:8000/"

web-site:
	@emcmake cmake -S web -B $(BUILD_WEB) -G Ninja -DCMAKE_BUILD_TYPE=Release -DROSETTE_WERROR=$(WEB_WERROR) >/dev/null
	@cmake --build $(BUILD_WEB)

clean-web:
	rm -rf $(BUILD_WEB)

# The program for a real DOS PC (a 386 with a VGA): build-dos/ROSETTE.COM. The program's own files, unchanged,
# with the back end of host/dos, compiled for real mode and linked at offset 100h; nothing from a library.
BUILD_DOS := build-dos
DOS_CXXFLAGS := -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -nostdlib \
  -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -Os -I. -MMD -MP \
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Werror
# The program's folders as the native build lists them (their CMakeLists.txt), and the back end.
DOS_PROGRAM_SOURCES := $(shell cmake -DFOLDERS="driver;figure;display" -P $(CURDIR)/cmake/list-sources.cmake 2>/dev/null)
DOS_SOURCES := $(DOS_PROGRAM_SOURCES) host/dos/main.cpp host/dos/dos_pc.cpp host/dos/soft_sin_table.cpp host/dos/runtime.cpp
DOS_OBJECTS := $(BUILD_DOS)/obj/host/dos/start.o $(DOS_SOURCES:%.cpp=$(BUILD_DOS)/obj/%.o)
# For the DOSBox test: both sine tables compared on the emulated 386.
DOS_TABLES_OBJECTS := $(addprefix $(BUILD_DOS)/obj/,host/dos/start.o figure/sin_table.o host/dos/dos_pc.o \
  host/dos/soft_sin_table.o host/dos/runtime.o tests/dos/sin_tables_com.o)

dos-deps:
	@scripts/install-deps packages-dos.txt

dos: $(BUILD_DOS)/ROSETTE.COM
	@echo "$(BUILD_DOS)/ROSETTE.COM: $$(stat -c %s $(BUILD_DOS)/ROSETTE.COM) bytes"

dos-tables: $(BUILD_DOS)/TABLES.COM

# The 32-bit headers of g++-multilib, installed as the other targets install theirs. The
# objects depend on this file too, which holds their flags: a changed recipe makes them anew.
$(BUILD_DOS)/obj/%.o: %.cpp Makefile | dos-deps
	@mkdir -p $(@D)
	$(CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(BUILD_DOS)/obj/%.o: %.S Makefile | dos-deps
	@mkdir -p $(@D)
	$(CXX) -m16 -march=i386 -c $< -o $@

# The linker refuses any undefined symbol or section it was not told of. Without a coprocessor an x87
# instruction traps, so outside the figure's own table and sin only the probe's no-wait ones may appear.
X87_FREE := $(filter-out %/figure/sin_table.o %/host/dos/runtime.o,$(DOS_OBJECTS) $(DOS_TABLES_OBJECTS))
$(BUILD_DOS)/ROSETTE.elf: $(DOS_OBJECTS)
$(BUILD_DOS)/TABLES.elf: $(DOS_TABLES_OBJECTS)
$(BUILD_DOS)/%.elf: host/dos/rosette.ld
	@[ -n "$(DOS_PROGRAM_SOURCES)" ] || { echo "rosette: cmake reads the program's source lists: make dos-deps" >&2; exit 1; }
	@for o in $(filter $(X87_FREE),$^); do \
	  if objdump -d -m i8086 --no-show-raw-insn $$o | grep -vE '\s(fninit|fnstsw|fnstcw)(\s|$$)' | grep -E '^ +[0-9a-f]+:\s+(f[a-z0-9]+|wait)\b'; then \
	    echo "rosette: $$o holds x87 instructions, which trap on a 386 without a coprocessor" >&2; exit 1; fi; done
	$(CXX) -m16 -march=i386 -nostdlib -static -Wl,-T,host/dos/rosette.ld -Wl,--orphan-handling=error \
	  -Wl,--no-undefined -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-Map,$(@:.elf=.map) $(filter %.o,$^) -o $@

$(BUILD_DOS)/%.COM: $(BUILD_DOS)/%.elf
	objcopy -O binary -j .text -j .rodata -j .data $< $@

-include $(DOS_OBJECTS:.o=.d) $(DOS_TABLES_OBJECTS:.o=.d)

clean-dos:
	rm -rf $(BUILD_DOS)
