# The binders of the analytic units ran at import and added their functions.


def test_unit_functions_are_bound(te):
    for name in (
        "_debug_homogeneous_water_lidar_embree",
        "_compile_homogeneous_spectrum",
        "_medium_region_stack_transitions",
        "_irradiance_receiver_contract",
        "_integrate_srf",
    ):
        assert callable(getattr(te, name)), name
