import sys

import pytest
from host_compiler import field_program_requirements


def test_scene_constructs_without_opening_its_shader(tv, tmp_path):
    context = tv.VulkanContext()
    before = sys.getrefcount(context)
    scene = tv.VulkanSceneManager(context, str(tmp_path / "missing" / "trace.spv"))
    # The scene keeps its context alive: dropping the context first is safe.
    assert sys.getrefcount(context) == before + 1
    del scene
    assert sys.getrefcount(context) == before
    with pytest.raises(TypeError):
        tv.VulkanSceneManager(None, "trace.spv")


def test_scene_on_an_unreferenced_context_exits_cleanly(run_python):
    result = run_python("""
        import gc
        import _trace_vulkan as tv
        from host_compiler import field_program_requirements

        scene = tv.VulkanSceneManager(tv.VulkanContext(), "trace.spv")
        gc.collect()
        scene.set_field_program_requirements(**field_program_requirements())
        del scene
        gc.collect()
        print("done")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "done\n"


def test_field_program_requirements_are_checked_before_they_are_kept(tv):
    scene = tv.VulkanSceneManager(tv.VulkanContext(), "trace.spv")
    good = field_program_requirements()
    scene.set_field_program_requirements(**good)
    scene.set_field_program_requirements(**{**good, "identity_sha256": "AB" * 32})
    for overrides, detail in (
        (dict(workflow="OPTICAL_SURFACE"), "compiler supplied an unknown workflow 'OPTICAL_SURFACE'"),
        (dict(profile=""), "compiler supplied an unknown profile ''"),
        (dict(identity_sha256="a" * 63), "compiler requirement identity is not SHA-256"),
        (dict(identity_sha256="a" * 63 + "g"), "compiler requirement identity is not SHA-256"),
        (dict(workflow="optical", identity_sha256="x"), "compiler supplied an unknown workflow 'optical'"),
    ):
        with pytest.raises(RuntimeError) as info:
            scene.set_field_program_requirements(**{**good, **overrides})
        assert str(info.value) == f"Field program requirement mismatch: {detail}. No fallback was performed."
    for bad, name in ((dict(models=-1), "models"), (dict(semantic_version=2**32), "semantic_version")):
        with pytest.raises(OverflowError, match=f"^{name} must be an integer in "):
            scene.set_field_program_requirements(**{**good, **bad})
