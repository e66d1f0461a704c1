"""One simulator renders images of every variant in the buffers of that variant: on the module's test twin (device
programs registered), an image whose variant keeps a fixed number of bands per path, after one whose spectrum was
held in buffers sized for fewer bands, gives what a fresh simulator gives."""

import json

import numpy as np
from optix_environment import TEST_LIBRARY, needs_twin, run_twin
from twin_programs import SETUP

pytestmark = needs_twin


def test_a_static_variant_image_after_a_dynamic_one_of_fewer_bands_reads_its_own_buffers():
    done = run_twin(SETUP + """
import json
from host_compiler import set_field_program_requirements
for name in ("backward_optical_sif_state",):
    with open(os.path.join(folder, name + ".ptx"), "w") as f:
        f.write(name)
CAMERA = np.float32([1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 10, 0, 0, 0, 1])

def ground(bands, sif):
    s = to.SceneManager(context)
    s.set_num_bands(bands)
    s.upload_spectral_params([0.3] * bands + [1000.0] * bands)
    s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(np.float32([[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]]), np.zeros((0, 3)),
                              [[0, 1, 2], [0, 2, 3]], 0))
    s.set_emitter(0, [0, 0, 1], bands)
    s.set_sensor(0, 2, 2, 2.0, 2.0, CAMERA)
    s.set_sif_only_mode(sif)
    set_field_program_requirements(s)
    s.build()
    if sif:  # fluorescence of 0.01 and 0.02 in the two bands: the SIF image's own variant
        s.set_primitive_sif_spectra(np.float32([0.01, 0.01, 0.02, 0.02]), 2)
    return s

def image(sim, scene):
    return sim.simulate(scene, 4, 2)["payload"].tolist()

fresh = image(to.Simulator(context, folder), ground(2, True))
sim = to.Simulator(context, folder)
image(sim, ground(1, False))
print(json.dumps([fresh, image(sim, ground(2, True))]))
print("ok")
""", TEST_LIBRARY)
    lines = done.stdout.strip().splitlines()
    assert done.returncode == 0 and lines[-1:] == ["ok"], done.stderr[-3000:]
    fresh, after = json.loads(lines[-2])
    assert after == fresh
    np.testing.assert_array_equal(np.float32(fresh).reshape(-1, 2), np.tile(np.float32([0.01, 0.02]), (4, 1)))
