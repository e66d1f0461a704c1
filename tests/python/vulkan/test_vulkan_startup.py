import sys


def test_module_attributes_and_names(tv):
    assert tv.__doc__ == "TARN - multi-backend 3D Radiative Transfer Model"
    assert tv.__version__ == "3.0.7"
    for name, value in (("HAS_VULKAN", True), ("HAS_OPTIX", False), ("HAS_EMBREE", False)):
        assert type(getattr(tv, name)) is bool and getattr(tv, name) is value
    names = [k for k in vars(tv) if not k.startswith("__")]
    # Units in key order, each unit's functions in its own order.
    units = ["_debug_homogeneous_water_lidar_vulkan", "_classify_lidar_trace_event", "_classify_lidar_surface_event",
             "_classify_lidar_volume_event", "_compile_lidar_return_timeline", "_compile_homogeneous_spectrum",
             "_medium_region_stack_transitions", "solve_physiology_vulkan",
             "execute_photosynthesis_process_static_vulkan", "extract_absorbed_par_vulkan",
             "execute_photosynthesis_process_dynamic_vulkan", "execute_energy_balance_process_vulkan",
             "_fail_next_joint_generation_vulkan", "_fail_next_joint_result_validation_vulkan",
             "_debug_joint_thermo_physiology_vulkan", "_debug_joint_thermal_publication_vulkan",
             "_execute_joint_thermo_physiology_vulkan",
             "finalize_sif_process_vulkan",
             "assemble_sif_source_vulkan",
             "assemble_mesh_sif_source_vulkan", "_execute_turbid_energy_balance_vulkan",
             "_execute_turbid_radiation_field_vulkan",
             "_execute_turbid_static_physiology_vulkan", "compile_lidar_survey",
             "_irradiance_receiver_contract",
             "_integrate_srf",
             "_evaluate_microwave_soil", "_evaluate_microwave_soil_reflectivity", "_evaluate_microwave_trunk_ground",
             "_evaluate_microwave_trunk", "_test_passive_source_contract_vulkan", "TURBID_MAX_SAMPLE_BUDGET",
             "_test_turbid_domain_id_exhaustion", "_preflight_turbid_sampling_vulkan",
             "_set_turbid_commit_failure_vulkan", "_debug_turbid_residency_vulkan", "_build_turbid_domains_vulkan",
             "_build_turbid_domain_vulkan", "_extend_turbid_samples_vulkan", "_turbid_domain_revisions_vulkan",
             "_debug_turbid_domain_samples_vulkan", "_debug_turbid_scene_relations_vulkan",
             "_build_turbid_field_vulkan", "_lookup_turbid_field_vulkan", "_debug_turbid_field_vulkan",
             "_debug_turbid_field_residency_vulkan", "_build_turbid_thermal_source_vulkan",
             "_build_turbid_sif_source_vulkan", "_build_turbid_state_vulkan",
             "_aggregate_turbid_state_vulkan", "_debug_turbid_state_residency_vulkan",
             "_validate_turbid_state_token_vulkan", "_test_turbid_weighted_reduction_vulkan"]
    assert names == units + ["HAS_VULKAN", "VulkanContext", "VulkanSceneManager", "_debug_turbid_samples_vulkan",
                             "list_vulkan_devices", "HAS_OPTIX", "HAS_EMBREE"]


def test_reimport_returns_the_same_module(tv):
    del sys.modules["_trace_vulkan"]
    import _trace_vulkan

    assert _trace_vulkan is tv


def test_without_a_driver_the_module_imports_and_refuses_devices(run_python, tmp_path):
    result = run_python("""
        import _trace_vulkan as tv

        def message(call, kind):
            try:
                call()
            except kind as e:
                return str(e)
            return "no error"

        print(message(lambda: tv.VulkanContext(-1), IndexError))
        print(message(tv.list_vulkan_devices, RuntimeError))
        print(message(tv.VulkanContext, RuntimeError))
    """, VK_DRIVER_FILES=str(tmp_path / "missing_icd.json"))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "Vulkan device index must be non-negative (device -1)"
    for line in lines[1:]:
        assert line == "Vulkan: no physical devices were found" or (
            line.startswith("Vulkan: vkCreateInstance failed (") and line.endswith(")")), line


def test_the_sensor_methods_come_last_microwave_lidar_then_trace(tv):
    names = [k for k in tv.VulkanSceneManager.__dict__ if not k.startswith("__")]
    assert names[-3:] == ["run_microwave_wavefront", "simulate_lidar", "trace_closest"]


def test_optical_methods_are_registered_in_their_order(tv):
    names = list(tv.VulkanSceneManager.__dict__)
    optical = ["set_optical_turbid_media", "set_homogeneous_medium", "num_optical_turbid_media",
               "material_medium_ids", "optical_turbid_medium", "sample_combined_free_path",
               "conditional_hotspot_transmittance", "simulate_backward", "simulate_flux",
               "simulate_forward_radiation", "simulate_brf", "simulate_four_component"]
    start = names.index(optical[0])
    assert names[start:start + len(optical)] == optical
