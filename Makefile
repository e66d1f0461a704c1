# Two entry points for a new machine: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
PY := $(CURDIR)/.venv/bin/python
# Compile jobs: one per core, capped by memory (a binding file needs about 0.5 GB).
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/MemAvailable/ {print int($$2 / 1048576)}' /proc/meminfo); \
          [ "$$m" -ge 1 ] || m=1; echo $$(( n < m ? n : m )))
# The C++ suite runs as this many shards side by side (at most 4, each about
# 1 GiB).
TEST_SHARDS ?= $(shell n=$(JOBS); echo $$(( n < 4 ? n : 4 )))
PYBIND11_DIR = $(shell $(PY) -m pybind11 --cmakedir)
# An OptiX SDK to build the OptiX module against (the folder that holds
# include/); a build folder keeps it once given.
OPTIX_SDK ?=
CMAKE_FLAGS = -G Ninja -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR=$(PYBIND11_DIR) \
              $(if $(OPTIX_SDK),-DTARN_OPTIX_SDK_DIR:PATH=$(abspath $(OPTIX_SDK)))
# Optimised as RelWithDebInfo but without debug information, a third of the
# compile time; `make build RELEASE_FLAGS="-O2 -g -DNDEBUG"` (or a plain
# cmake build) keeps it. The sanitizer build keeps line tables, which its
# reports need, and is optimised a little: its tests run 2.5 times faster
# than unoptimised, for a slightly longer build.
RELEASE_FLAGS ?= -O2 -DNDEBUG
SANITIZE_FLAGS ?= -O1 -g1
PYTEST_ENV = PYTHONPATH=$(CURDIR)/$(1)/python:$(CURDIR)/$(1)/tests/python:$(CURDIR)/host
# Vulkan tests run on lavapipe, the CPU driver of mesa-vulkan-drivers (its
# driver file found from the package), under the Khronos validation layer.
# The tests' images are small and their shaders large, so lavapipe compiles
# them without LLVM's optimisation passes and with 4-wide vectors: about a
# third of the compile time. The benchmarks keep the driver's defaults (but
# for the shader-cache one, which measures these settings).
LAVAPIPE_ICD = $(shell dpkg -L mesa-vulkan-drivers 2>/dev/null | grep '/lvp_icd[^/]*\.json$$' | head -n 1)
VULKAN_TEST_ENV = VK_DRIVER_FILES=$(LAVAPIPE_ICD) VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
                  GALLIVM_PERF=nopt LP_NATIVE_VECTOR_WIDTH=128

# CI stage markers: scripts/ci_timing.sh reads them to split a run's time.
STAGE = @echo "[ci-stage] $(1) $$(date +%s.%N)"

.PHONY: setup lavapipe-check build demo test test-cpp test-python test-sanitize sanitize-build sanitize-cpp sanitize-python \
        bench clean

setup:
	$(call STAGE,setup)
	@scripts/setup.sh

build: setup
	$(call STAGE,release-build)
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(RELEASE_FLAGS)" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(call PYTEST_ENV,$(BUILD)) $(PY) examples/demo.py

test: test-cpp test-python

lavapipe-check:
	@test -n "$(LAVAPIPE_ICD)" || { echo "lavapipe driver file not found: run scripts/setup.sh" >&2; exit 1; }

test-cpp: build lavapipe-check
	$(call STAGE,cpp-tests)
	$(VULKAN_TEST_ENV) scripts/run_test_shards.sh $(TEST_SHARDS) $(BUILD)/tests/cpp/tarn_tests --gtest_brief=1
	@if [ -x $(BUILD)/tests/cpp/tarn_optix_device_tests ]; then $(BUILD)/tests/cpp/tarn_optix_device_tests --gtest_brief=1; fi
	@for tests in $(BUILD)/optix_sdk_stand_in/*_tests; do if [ -x "$$tests" ]; then "$$tests" --gtest_brief=1 || exit 1; fi; done

test-python: build lavapipe-check test-cpp
	$(call STAGE,python-tests)
	$(VULKAN_TEST_ENV) $(call PYTEST_ENV,$(BUILD)) $(PY) -m pytest -q tests/python

# Address and undefined-behaviour sanitizers; the interpreter is not
# instrumented, so the runtime is preloaded and leak reports are off.
test-sanitize: sanitize-cpp sanitize-python

sanitize-build: setup
	$(call STAGE,sanitizer-build)
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

sanitize-cpp: sanitize-build lavapipe-check
	$(call STAGE,sanitizer-cpp-tests)
	ASAN_OPTIONS=detect_leaks=0 $(VULKAN_TEST_ENV) scripts/run_test_shards.sh $(TEST_SHARDS) \
	  $(ASAN_BUILD)/tests/cpp/tarn_tests --gtest_brief=1

sanitize-python: sanitize-build lavapipe-check sanitize-cpp
	$(call STAGE,sanitizer-python-tests)
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  $(VULKAN_TEST_ENV) $(call PYTEST_ENV,$(ASAN_BUILD)) $(PY) -m pytest -q -p no:cacheprovider tests/python

bench: build
	@cmake --build $(BUILD) --target tarn_benches -j $(JOBS)
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/scene_build.py
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/threaded_scenes.py
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/physiology_solver.py
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/physiology_threads.py
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/turbid_domain_builds.py
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/sif_source_assembly.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_sif_passes.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_energy_balance.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_plant_processes.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_leaf_rrt.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_radiation.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_physiology.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_joint_thermo_physiology.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_photon_passes.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_canopy_order.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_flux_compile.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_shader_cache.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_sampling.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_residency.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(call PYTEST_ENV,$(BUILD)) $(PY) bench/vulkan_turbid_fields.py
	$(BUILD)/bench/tarn_closure_bench
	$(BUILD)/bench/tarn_ray_query_bench
	$(BUILD)/bench/tarn_backward_bench
	$(BUILD)/bench/tarn_render_ceiling_bench
	$(BUILD)/bench/tarn_forward_bench
	$(BUILD)/bench/tarn_turbid_sampling_bench
	$(BUILD)/bench/tarn_energy_balance_kernel_bench
	$(BUILD)/bench/tarn_turbid_field_bench
	$(BUILD)/bench/tarn_energy_balance_process_bench
	$(BUILD)/bench/tarn_joint_thermo_physiology_bench
	$(BUILD)/bench/tarn_turbid_process_bench
	$(BUILD)/bench/tarn_optix_simulator_bench
	$(call PYTEST_ENV,$(BUILD)) $(PY) bench/optix_processes.py
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(BUILD)/bench/tarn_vulkan_trace_bench
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(BUILD)/bench/tarn_vulkan_lidar_bench
	VK_DRIVER_FILES=$(LAVAPIPE_ICD) $(BUILD)/bench/tarn_vulkan_backward_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
