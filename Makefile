# The two commands of the README: `make run` and `make test`.
BUILD := build
BUILD_ASAN := build-asan
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: run test bench deps test-deps build build-asan clean

deps:
	@scripts/install-deps packages-build.txt

test-deps:
	@scripts/install-deps packages-build.txt packages-test.txt

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

# The program ends with status 10 when it signed off in full: that is success.
run: build
	@$(BUILD)/host/rosette; status=$$?; [ $$status -eq 10 ] || { echo "rosette exited with status $$status" >&2; exit $$status; }

build-asan: test-deps
	@cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DROSETTE_SANITIZE=ON -DROSETTE_WERROR=ON -DROSETTE_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_ASAN)

test: test-deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DROSETTE_WERROR=ON >/dev/null
	@cmake --build $(BUILD)
	@ctest --test-dir $(BUILD) --output-on-failure
	@$(MAKE) --no-print-directory build-asan
	@ctest --test-dir $(BUILD_ASAN) --output-on-failure

bench: test-deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)
	@$(BUILD)/bench/rosette-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
