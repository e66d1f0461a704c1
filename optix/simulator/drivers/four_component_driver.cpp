// The four-component driver: one launch thread per sensor pixel classifies
// what it sees, long runs in batches of pixels and their samples. The
// optical table is rebuilt from the scene on every call: another driver may
// have rebuilt it for another scene meanwhile.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/validation/requests/optical_request_checks.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/photon_driver_support.h"
#include "optix/simulator/launch_grid_batches.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

// Labels each pixel and gives it four fractions. The image and its samples are cut into boxes
// launched one after another over the same buffers, and the host reads the labels and fractions
// only when all boxes are done.
results::FourComponentResult Simulator::simulate_four_component(SceneManager& scene, std::int32_t num_samples,
                                                                std::uint32_t terrain_instance_id) {
    require_built_scene(scene);
    if (num_samples < 1) throw std::invalid_argument("num_samples must be > 0");
    // The rules every backend shares: a terrain among the instances, or none
    // (a negative id, all ones among them).
    validation::check_four_component_request({num_samples, static_cast<std::int32_t>(terrain_instance_id), 0},
                                             scene.num_instances());
    // Times init and the pipeline step alone, for the execution record.
    const auto created_from = std::chrono::steady_clock::now();
    init();
    ensure_four_component_pipeline();
    const double pipeline_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - created_from).count();
    const SceneData data = scene.get_scene_data();
    const std::int32_t width = data.sensor.width;
    const std::int32_t height = data.sensor.height;
    // The sensor size is known only from the scene data, so it is tested here, before it sizes any
    // buffer.
    if (width < 1 || height < 1) {
        throw std::runtime_error(
            "simulate_four_component requires a sensor with a positive image size. Call scene.set_sensor with a "
            "width and height of at least 1 first.");
    }
    // The product is formed in size_t, then narrowed to 32 bits for the path buffers and
    // path_count.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    allocate_buffers(static_cast<std::int32_t>(pixels), 1);

    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    build_sbt(HitGroupDataList(hit_groups));
    const OptixShaderBindingTable& sbt =
        optical_table_for(PipelineVariant::four_component, raygen_group(PipelineVariant::four_component),
                          "sbt_four_component", "sbt_four_component_up");

    cuda::DeviceBuffer<unsigned char> hit_infos;
    cuda::DeviceBuffer<std::uint8_t> labels;
    cuda::DeviceBuffer<float> fractions;
    // Each pixel owns one slot of 112 bytes, so a 100 by 50 image takes 560,000 bytes. The slots
    // must stay in place across all boxes, since partly sampled pixels resume from them.
    check_cuda(hit_infos.allocate(pixels * 112), "fc hit infos");
    check_cuda(labels.allocate(pixels), "fc labels");
    // Four floats per pixel; the download below and the result vector use the same factor and must
    // change with it.
    check_cuda(fractions.allocate(pixels * 4), "fc fractions");

    // Starts from zeroed fields instead of path_launch_params, so whatever is not set below stays
    // zero.
    LaunchParams params{};
    params.width = width;
    params.height = height;
    params.scene = data;
    params.hits = device_address(hit_infos.data());
    params.path_count = static_cast<std::int32_t>(pixels);
    params.stream_index = 1;
    params.terrain_instance = static_cast<std::int32_t>(terrain_instance_id);
    params.four_component_results[0] = device_address(labels.data());
    params.four_component_results[1] = device_address(fractions.data());
    // This is the total per pixel and stays the same for every box, while pass_samples holds the
    // share of one box.
    params.four_component_samples = num_samples;

    // Pixels x samples cut into batches; a pixel whose samples are cut
    // keeps its progress in its hit slot between them.
    const auto dispatch_from = std::chrono::steady_clock::now();
    // The third axis of a box is the sample range. Of 10 samples, a box with origin 8 and size 2
    // sets sample_offset to 8 and pass_samples to 2.
    run_launch_boxes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     static_cast<std::uint32_t>(num_samples), launch_batch_items(), "four_component_sync",
                     [&](const LaunchBox& box) {
                         params.launch_origin[0] = box.origin[0];
                         params.launch_origin[1] = box.origin[1];
                         params.sample_offset = static_cast<std::int32_t>(box.origin[2]);
                         params.pass_samples = static_cast<std::int32_t>(box.size[2]);
                         // The launch is only as large as the box, while params.width and
                         // params.height keep the full image size. The launch origin set above is
                         // what ties a box's indices to its place in the image. The stream
                         // argument is null here, where the photon drivers pass the context's
                         // stream.
                         launch(pipeline(PipelineVariant::four_component), sbt, params, box.size[0], box.size[1],
                                nullptr, "fc_params_up", "four_component_launch");
                     });
    const double dispatch_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - dispatch_from).count();

    results::FourComponentResult result;
    result.width = width;
    result.height = height;
    // Both vectors get their full size first, because the copies write straight into their
    // storage.
    result.labels.resize(pixels);
    result.fractions.resize(pixels * 4);
    check_cuda(cuda::copy_to_host(result.labels.data(), labels.data(), pixels), "fc_dl_labels");
    check_cuda(cuda::copy_to_host(result.fractions.data(), fractions.data(), pixels * 4 * sizeof(float)),
               "fc_dl_fractions");
    // The record is filled field by field here, not through execution_record as in the photon
    // drivers.
    backend::ExecutionRecord& record = result.execution;
    record.backend = backend::ExecutionBackend::optix;
    record.workflow = backend::ExecutionWorkflow::four_component_classification;
    record.executor = "optix.cuda.four_component";
    record.native = true;
    record.pipeline_create_jit_seconds = pipeline_seconds;
    record.dispatch_seconds = dispatch_seconds;
    return result;
}

}  // namespace tarn::optix
