"""The README's quick start run as written with MODULE = "vulkan": the numbers the README shows for the CPU
module, within their Monte Carlo error, and nothing from the validation layer."""

import readme_quick_start as qs


def test_the_vulkan_module_prints_the_readme_numbers(tv):
    qs.assert_matches_readme(qs.run("vulkan"))
