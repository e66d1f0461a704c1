import os
import re
import sys

import pytest
from child_process import run_child
from optix_environment import build_interface, needs_device, needs_no_driver, toolkit_stub_driver

NO_GPU = ("Failed to set CUDA device: no NVIDIA GPU or driver was found that CUDA 13 can use (_trace_optix needs an "
          f"NVIDIA GPU with its driver, {build_interface()[2]} or newer); CUDA runtime: ")
NO_DRIVER = NO_GPU + "CUDA driver version is insufficient for CUDA runtime version"


def test_module_attributes_and_names(to):
    assert to.__doc__ == "TARN - multi-backend 3D Radiative Transfer Model"
    assert to.__version__ == "3.0.7"
    for name, value in (("HAS_OPTIX", True), ("HAS_VULKAN", False), ("HAS_EMBREE", False)):
        assert type(getattr(to, name)) is bool and getattr(to, name) is value
    names = [k for k in vars(to) if not k.startswith("__")]
    # Units in key order, each unit's functions in its own order; then the
    # attributes and the backend's classes and functions.
    units = ["_debug_homogeneous_water_lidar_optix", "_classify_lidar_trace_event", "_classify_lidar_surface_event",
             "_classify_lidar_volume_event",
             "_compile_lidar_return_timeline", "_compile_homogeneous_spectrum", "_medium_region_stack_transitions",
             "solve_physiology_optix", "execute_photosynthesis_process_static_optix", "extract_absorbed_par_optix",
             "execute_photosynthesis_process_dynamic_optix", "execute_energy_balance_process_optix",
             "_fail_next_joint_generation_optix", "_fail_next_joint_result_validation_optix",
             "_fail_next_joint_thermal_stage_allocation_optix", "_debug_joint_thermo_physiology_optix",
             "_debug_joint_thermal_publication_optix", "_debug_joint_thermal_host_publication_optix",
             "_debug_joint_thermal_allocation_identity_optix", "_execute_joint_thermo_physiology_optix",
             "finalize_sif_process_optix", "assemble_sif_source_optix", "assemble_mesh_sif_source_optix",
             "_execute_turbid_energy_balance_optix", "_execute_turbid_radiation_field_optix",
             "_execute_turbid_static_physiology_optix",
             "compile_lidar_survey", "_irradiance_receiver_contract", "_integrate_srf", "_evaluate_microwave_soil",
             "_evaluate_microwave_soil_reflectivity", "_evaluate_microwave_trunk_ground", "_evaluate_microwave_trunk",
             "_test_passive_source_contract_optix",
             "TURBID_MAX_SAMPLE_BUDGET", "_test_turbid_domain_id_exhaustion", "_preflight_turbid_sampling_optix",
             "_set_turbid_commit_failure_optix", "_debug_turbid_residency_optix", "_build_turbid_domains_optix",
             "_build_turbid_domain_optix", "_extend_turbid_samples_optix", "_turbid_domain_revisions_optix",
             "_debug_turbid_domain_samples_optix", "_debug_turbid_scene_relations_optix",
             "_build_turbid_field_optix", "_lookup_turbid_field_optix", "_debug_turbid_field_optix",
             "_debug_turbid_field_residency_optix", "_build_turbid_thermal_source_optix",
             "_build_turbid_sif_source_optix",
             "_build_turbid_state_optix", "_aggregate_turbid_state_optix", "_debug_turbid_state_residency_optix",
             "_validate_turbid_state_token_optix", "_test_turbid_weighted_reduction_optix"]
    assert names == units + ["HAS_VULKAN", "HAS_OPTIX", "OptiXContext", "SceneManager", "Simulator",
                             "_debug_turbid_samples_optix", "device_info", "HAS_EMBREE"]
    methods = [k for k in vars(to.OptiXContext) if not k.startswith("_")]
    assert methods == ["device_name", "total_vram_mb", "free_vram_mb", "cache_enabled", "cache_location",
                       "cache_database_sizes"]


def test_reimport_returns_the_same_module(to):
    del sys.modules["_trace_optix"]
    import _trace_optix

    assert _trace_optix is to


def test_imports_without_any_cuda_or_optix_library(to):
    # The runtime is linked in statically and opens the driver on first use;
    # OptiX is opened by the first context.
    done = run_child("""
        import _trace_optix
        with open("/proc/self/maps") as f:
            maps = f.read()
        print([name for name in ("libcuda.so", "libcudart", "libnvoptix") if name in maps])
        print("ok")
    """)
    assert done.returncode == 0 and done.stdout.split("\n")[:2] == ["[]", "ok"], done.stderr


@needs_no_driver
@pytest.mark.parametrize("call", [
    lambda to: to.OptiXContext(),
    lambda to: to.OptiXContext(0, ""),
    lambda to: to.OptiXContext(device_id=3, cache_location="/tmp"),
    lambda to: to.device_info(),
    lambda to: to.device_info(device_id=-1),
])
def test_without_a_driver_contexts_are_refused_with_the_runtime_reason(to, call):
    with pytest.raises(RuntimeError) as e:
        call(to)
    assert str(e.value) == NO_DRIVER


@needs_no_driver
def test_the_toolkit_stub_as_driver_is_named(to, tmp_path):
    stub = toolkit_stub_driver()
    if stub is None:
        pytest.skip("no CUDA toolkit stub library on this machine")
    os.symlink(stub, tmp_path / "libcuda.so.1")
    done = run_child("""
        import _trace_optix
        for call in (_trace_optix.OptiXContext, _trace_optix.device_info):
            try:
                call()
            except RuntimeError as e:
                print(e)
        print("ok")
    """, env={"LD_LIBRARY_PATH": str(tmp_path)})
    expected = NO_GPU + "CUDA driver is a stub library"
    assert done.returncode == 0 and done.stdout.splitlines() == [expected, expected, "ok"], done.stderr


@pytest.mark.parametrize("call", [
    lambda to: to.OptiXContext(1.0),
    lambda to: to.OptiXContext(2**31),
    lambda to: to.OptiXContext(-2**31 - 1),
    lambda to: to.OptiXContext(0, None),
    lambda to: to.OptiXContext(0, 5),
    lambda to: to.OptiXContext(device=0),
    lambda to: to.device_info(1.0),
    lambda to: to.device_info("0"),
    lambda to: to.device_info(0, 1),
])
def test_wrong_argument_types_are_refused_before_any_device_call(to, call):
    with pytest.raises(TypeError):
        call(to)


# On a GPU: device 0's name, memory and compute capability through a temporary context.
@needs_device("that device_info reports device 0's name, memory and compute capability")
def test_device_info_of_a_device(to):
    info = to.device_info()
    assert list(info) == ["name", "total_vram_mb", "free_vram_mb", "compute_capability"]
    assert 0 <= info["free_vram_mb"] <= info["total_vram_mb"]
    assert isinstance(info["name"], str) and re.fullmatch(r"[0-9]+\.[0-9]+", info["compute_capability"])
