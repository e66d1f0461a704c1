"""Vulkan tests run on the machine's Vulkan device (lavapipe in CI) under the
Khronos validation layer, which the test run enables from the environment.

The layer reopens, and so truncates, its log file with every instance; its
log is therefore a FIFO that a thread keeps draining, shared by the
subprocesses the tests start. A test after which the layer has said anything
fails, and so does a run without the layer or without a device.
"""

import os
import shutil
import subprocess
import sys
import textwrap
import threading

import pytest

_MARKER = b"\n<tarn validation marker>\n"


class ValidationPipe:
    def __init__(self, directory):
        fifo = os.path.join(directory, "validation.fifo")
        os.mkfifo(fifo, 0o600)
        # Read and write: opening never blocks and reads never see end of file.
        self._fd = os.open(fifo, os.O_RDWR)
        settings = os.path.join(directory, "vk_layer_settings.txt")
        with open(settings, "w") as f:
            f.write("khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n")
            f.write("khronos_validation.report_flags = error,warn\n")
            f.write(f"khronos_validation.log_filename = {fifo}\n")
        os.environ["VK_LAYER_SETTINGS_PATH"] = settings
        self._text = b""
        self._changed = threading.Condition()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while True:
            chunk = os.read(self._fd, 65536)
            with self._changed:
                self._text += chunk
                self._changed.notify_all()

    def take(self):
        """What the layer has said since the last call (a marker we write
        ourselves follows everything written before it)."""
        os.write(self._fd, _MARKER)
        with self._changed:
            self._changed.wait_for(lambda: _MARKER in self._text)
            said, self._text = self._text.split(_MARKER, 1)
        return said.decode(errors="replace")


@pytest.fixture(scope="session")
def validation_pipe(tmp_path_factory):
    layers = os.environ.get("VK_INSTANCE_LAYERS", "")
    if "VK_LAYER_KHRONOS_validation" not in layers:
        pytest.fail("run the Vulkan tests through `make test`: the Khronos validation layer must be enabled")
    return ValidationPipe(str(tmp_path_factory.mktemp("validation")))


@pytest.fixture(autouse=True)
def no_validation_messages(validation_pipe):
    validation_pipe.take()
    yield
    said = validation_pipe.take()
    assert said == "", "Vulkan validation layer:\n" + said


@pytest.fixture(scope="session")
def tv(validation_pipe):
    import _trace_vulkan

    return _trace_vulkan


@pytest.fixture
def run_python(validation_pipe):
    """Runs code in a fresh interpreter that sees this one's modules; the
    layer's messages of the child count for the calling test."""

    def run(code, **env):
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), **env}
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True,
                              text=True, timeout=60)

    return run


@pytest.fixture(scope="session")
def vk_context(tv):
    return tv.VulkanContext()


@pytest.fixture(scope="session")
def trace_shader(tv):
    return os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")


@pytest.fixture
def vk_scene(tv, vk_context, trace_shader):
    """A new scene on the session's context, with the module's trace shader."""
    return lambda: tv.VulkanSceneManager(vk_context, trace_shader)


@pytest.fixture(scope="session")
def module_shader(tv):
    """Path of one of the module's own shaders."""
    return lambda name: os.path.join(os.path.dirname(tv.__file__), name)


@pytest.fixture(scope="session")
def probe_shader(tv):
    """Path of a test probe shader (built beside the C++ tests)."""
    directory = os.path.join(os.path.dirname(tv.__file__), "..", "tests", "cpp", "shaders")
    return lambda name: os.path.normpath(os.path.join(directory, name))


@pytest.fixture
def shader_directory(tmp_path, trace_shader):
    """A scene's shader folder for one test, with a copy of the trace shader:
    put(source, name) copies a shader file in under `name`."""
    shutil.copyfile(trace_shader, tmp_path / "trace_closest.spv")

    class Folder:
        trace = str(tmp_path / "trace_closest.spv")

        @staticmethod
        def path(name):
            return str(tmp_path / name)

        @staticmethod
        def put(source, name):
            shutil.copyfile(source, tmp_path / name)

    return Folder
