"""The Vulkan scene follows the scene use rule: queries read together, a change while one runs is refused,
and traces and renders release the interpreter lock. Queries of two scenes on one context take turns at
its queue; a call that waits for its turn there, a change too, releases the interpreter lock meanwhile."""

IN_USE = "scene is in use by a running simulation; change it after the simulation returns"
CHANGING = "scene is being changed by another thread; use it after the change returns"
RUNNING = ("scene is in use by a simulation running on another thread (or one this code runs inside); use it after the "
           "simulation returns")


def test_queries_on_two_scenes_and_rebuilds_from_many_threads(run_python):
    result = run_python(f"""
        import os
        import threading
        import time
        import numpy as np
        import _trace_vulkan as tv
        from scene_fixtures import NO_NORMALS, unit_square

        context = tv.VulkanContext()
        shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")

        def square_scene(z):
            s = tv.VulkanSceneManager(context, shader)
            v, t = unit_square()
            s.add_instance(s.add_mesh(v * 10, NO_NORMALS, t), 0, 0, z)
            s.build()
            return s

        a, b = square_scene(0.0), square_scene(-2.0)
        rng = np.random.default_rng(3)
        origins = np.column_stack([rng.uniform(0, 10, (3000, 2)), np.full(3000, 5.0)]).astype(np.float32)
        down = np.tile(np.array([0, 0, -1], np.float32), (3000, 1))
        expected = {{id(a): np.full(3000, 5.0, np.float32), id(b): np.full(3000, 7.0, np.float32)}}
        stop, failures, outcomes, refusals, queries = threading.Event(), [], [], set(), [0]

        def query(scene):
            while not stop.is_set():
                try:
                    t = scene.trace_closest(origins, down)["t"]
                except RuntimeError as e:  # between a change and its rebuild, or while a rebuild waits its turn
                    refusals.add(str(e))
                    continue
                queries[0] += 1
                if not np.allclose(t, expected[id(scene)]):
                    failures.append("different hits")
                time.sleep(0.001)  # room for a change now and then

        def rebuild():
            for _ in range(5000):
                if queries[0] > 60 and "changed" in outcomes:
                    break
                time.sleep(0.002)
                for change in (a.build, lambda: a.add_instance(0, 20, 0, 0)):
                    try:
                        change()
                        outcomes.append("changed")
                    except RuntimeError as e:
                        outcomes.append(str(e))
                if not a.is_built():
                    try:
                        a.build()
                    except RuntimeError:
                        pass
            stop.set()

        threads = [threading.Thread(target=query, args=(s,)) for s in (a, a, b)] + [threading.Thread(target=rebuild)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not failures, failures[:3]
        assert refusals <= {{"Vulkan: build the scene before tracing rays", {CHANGING!r}}}, refusals
        assert queries[0] > 60, queries
        assert set(outcomes) == {{"changed", {IN_USE!r}}}, set(outcomes)
        print("ok")
    """)
    assert result.returncode == 0 and result.stdout.strip().splitlines()[-1:] == ["ok"], result.stderr[-3000:]


def test_other_threads_run_during_renders_and_their_changes_are_refused(run_python):
    # A change holds the interpreter lock while it runs, so it cannot overlap the start of a render; a
    # refusal as in use therefore shows the other thread ran while the render's device work went on.
    # Renders of two scenes of one context, each on its own thread, then give what they give alone.
    result = run_python(f"""
        import os
        import threading
        import numpy as np
        import _trace_vulkan as tv
        from test_vulkan_backward import sunlit_plane
        from test_vulkan_photon_passes import ground

        context = tv.VulkanContext()
        shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
        make = lambda: tv.VulkanSceneManager(context, shader)
        renders = [(sunlit_plane(make), lambda s, spp: s.simulate_backward(spp=spp, max_depth=2)["payload"]),
                   (ground(make, 0.3), lambda s, spp: s.simulate_flux(4, 4, 500 * spp, 1)["upwelling"])]
        for s, render in renders:
            reference = render(s, 400)
            repetition = s.repetitive_config()
            running, done, outcomes = threading.Event(), threading.Event(), []

            def change():
                while not done.is_set():
                    try:
                        s.set_repetitive(*repetition)  # the scene's own: a change that succeeds changes nothing
                        outcomes.append("changed")
                    except RuntimeError as e:
                        outcomes.append(str(e))
                    running.set()

            thread = threading.Thread(target=change)
            thread.start()
            running.wait()
            out = render(s, 400)
            done.set()
            thread.join()
            assert np.array_equal(out, reference)
            assert set(outcomes) == {{"changed", {IN_USE!r}}}, set(outcomes)
            assert outcomes.count({IN_USE!r}) > 100, outcomes.count({IN_USE!r})
        references = [render(s, 400) for s, render in renders]
        results = [None, None]

        def run(k):
            s, render = renders[k]
            results[k] = [render(s, 400) for _ in range(3)]

        threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert all(np.array_equal(out, references[k]) for k in range(2) for out in results[k])
        print("ok")
    """)
    assert result.returncode == 0 and result.stdout.strip().splitlines()[-1:] == ["ok"], result.stderr[-3000:]


def test_changes_and_destructions_wait_their_turn_while_another_thread_renders(run_python):
    # Each batch of the render walks 2**18 tiles, long enough for its caller to look for Ctrl-C, which takes the
    # interpreter lock: a build, which keeps the lock, waits for its turn without it, and a dropped scene is
    # released by its context between the render's submissions (the validation layer says so otherwise).
    result = run_python("""
        import os
        import threading
        import numpy as np
        import _trace_vulkan as tv
        from backward_scenes import level_tiles_scene

        context = tv.VulkanContext()
        shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
        make = lambda: tv.VulkanSceneManager(context, shader)
        tiles = level_tiles_scene(tv, make=make)
        tiles.set_repetitive(2**16, 100.0, 100.0)
        tiles.build()
        render = lambda: tiles.simulate_backward(spp=1, max_depth=2)["payload"]
        reference, images = render(), []
        thread = threading.Thread(target=lambda: images.extend(render() for _ in range(12)))
        thread.start()
        while thread.is_alive():
            level_tiles_scene(tv, make=make)  # built and dropped
        thread.join()
        assert len(images) == 12 and all(np.array_equal(image, reference) for image in images)
        print("ok")
    """)
    assert result.returncode == 0 and result.stdout.strip().splitlines()[-1:] == ["ok"], result.stderr[-3000:]


def test_reads_while_another_thread_renders_are_refused_as_the_scene_in_use(run_python):
    # A render has its scene to itself: a read meanwhile is refused, with a message that the scene is in use (it
    # spoke of changing the scene, which a read does not).
    result = run_python(f"""
        import os, threading, time
        import _trace_vulkan as tv
        from backward_scenes import primed_level_tiles_scene

        context = tv.VulkanContext()
        render = lambda s: s.simulate_backward(spp=1, max_depth=2)
        tiles = primed_level_tiles_scene(tv, render, make=lambda: tv.VulkanSceneManager(
            context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")))
        threading.Thread(target=lambda: render(tiles), daemon=True).start()  # along 2**31 - 1 tiles
        time.sleep(0.2)
        refusals = []
        for read in (tiles.sensor_config, tiles.repetitive_config, tiles.is_built):
            try:
                read()
                refusals.append("answered")
            except RuntimeError as e:
                refusals.append(str(e))
        assert refusals == [{RUNNING!r}] * 3, refusals
        print("ok", flush=True)
        os._exit(0)  # the render runs on
    """)
    assert result.returncode == 0 and result.stdout.strip().splitlines()[-1:] == ["ok"], result.stderr[-3000:]
