/*
 * Runs the shader once for all elements: checks the counts, fills 40 Buffers in binding order,
 * dispatches, then copies the output bindings into the result. A null photosynthesis request
 * selects the PAR-only mode, in which the push constants set extraction_only and zero arrays take
 * the place of the leaf inputs. The selected-absorption inputs are optional in the same way, on
 * their own condition. Buffers keep their place in both cases, so the reads after the dispatch use
 * fixed indices.
 */
#include "vulkan/processes/photosynthesis_process_kernel.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"

namespace tarn::vulkan {
namespace {

using backend::RequestBuffer;

constexpr uint32_t kGroupSize = 128;
// Prefilled into binding 35, so an element the shader does not write reads back as 255, which also
// survives the narrowing to a byte.
constexpr uint32_t kUntouchedFormulation = 255;

// Gives each byte its own 32-bit word with the value unchanged: the bytes 1, 0, 2 become three
// words.
std::vector<uint32_t> widened(const RequestBuffer<uint8_t>& bytes) {
    return std::vector<uint32_t>(bytes.data, bytes.data + bytes.count);
}

}  // namespace

PhotosynthesisProcessPushConstants photosynthesis_process_push_constants(
    const backend::AbsorbedParRequestView& a, const backend::PhotosynthesisProcessRequestView* p) {
    // The seventh value is extraction_only: 1 here, 0 when there is a request.
    if (p == nullptr) return {a.n_elements, a.n_bands, 1, 1.0f, 1.0f, 0.0f, 1u, 1.0f, 1.0f, 1.0f};
    return {a.n_elements, a.n_bands,           p->max_iterations, p->tolerance, p->co2,
            p->relative_humidity, 0u, p->pressure, p->oxygen, p->vapor_pressure};
}

backend::PhotosynthesisProcessResult run_photosynthesis_process_kernel(
    const VulkanContext& context, const PassPipelines& pipelines, const backend::AbsorbedParRequestView& a,
    const backend::PhotosynthesisProcessRequestView* p) {
    // Checked while still signed: the casts below would turn -1 into 2^64 - 1.
    if (a.n_elements < 1) throw std::invalid_argument("absorbed PAR n_elements must be positive");
    if (a.n_bands < 1) throw std::invalid_argument("absorbed PAR n_bands must be positive");
    if (a.n_materials < 1) throw std::invalid_argument("absorbed PAR n_materials must be positive");
    const auto n = static_cast<uint64_t>(a.n_elements);
    const auto m = static_cast<uint64_t>(a.n_materials);
    // One value per element and band, so 1000 elements with 5 bands make 5000 floats, or 20000
    // bytes. The zero arrays at 36 to 38 need this length.
    const uint64_t s = backend::checked_size_product(n, static_cast<uint64_t>(a.n_bands), "absorbed PAR spectrum");
    const std::string& pass = pipelines.layout_description().calls.pass;
    const uint64_t floats_n = n * sizeof(float);
    const uint64_t floats_m = m * sizeof(float);
    const uint64_t floats_s = s * sizeof(float);
    // One count decides bindings 36 to 39 together; when it is 0 all four are zeros.
    const bool selection = a.absorption_partition_valid.count != 0;

    auto input = [&](const auto& values) { return pass_input_buffer(context, values, pass); };
    auto zeros = [&](uint64_t bytes) { return pass_zero_buffer(context, bytes, pass); };
    std::vector<Buffer> b;
    // Each push_back takes the next binding, so the order of these lines is the shader's
    // interface. An optional input must still push a Buffer, or the later ones would shift.
    b.reserve(kPhotosynthesisProcessBindings);
    b.push_back(input(a.absorbed_top));                                  // 0
    b.push_back(input(a.absorbed_bottom));                               // 1
    b.push_back(input(a.absorbed_direct));                               // 2
    b.push_back(input(a.wavelengths));                                   // 3
    b.push_back(input(a.sunlit_fraction));                               // 4
    b.push_back(input(a.material_ids));                                  // 5
    b.push_back(input(widened(a.material_active)));                      // 6
    b.push_back(p ? input(widened(p->material_fluorescent)) : zeros(floats_m));  // 7
    b.push_back(p ? input(p->element_temperature) : zeros(floats_n));            // 8
    // Member pointers let one line choose between the array and zeros; their order gives the
    // bindings.
    for (const RequestBuffer<float> backend::PhotosynthesisProcessRequestView::*leaf :
         {&backend::PhotosynthesisProcessRequestView::vcmax25, &backend::PhotosynthesisProcessRequestView::jmax25,
          &backend::PhotosynthesisProcessRequestView::rd25, &backend::PhotosynthesisProcessRequestView::ball_berry_slope,
          &backend::PhotosynthesisProcessRequestView::ball_berry_intercept,
          &backend::PhotosynthesisProcessRequestView::quantum_yield})
        b.push_back(p ? input(p->*leaf) : zeros(floats_m));                      // 9 to 14
    for (int k = 15; k <= 28; ++k) b.push_back(zeros(floats_n));                 // outputs
    b.push_back(p ? input(p->element_temperature_shaded) : zeros(floats_n));     // 29
    b.push_back(input(a.absorption_driver_fraction));                            // 30
    for (int k = 31; k <= 33; ++k) b.push_back(zeros(floats_n));                 // outputs
    b.push_back(p ? input(widened(p->formulation)) : zeros(floats_m));           // 34
    b.push_back(input(std::vector<uint32_t>(n, kUntouchedFormulation)));         // 35
    b.push_back(selection ? input(a.selected_absorbed_top) : zeros(floats_s));     // 36
    b.push_back(selection ? input(a.selected_absorbed_bottom) : zeros(floats_s));  // 37
    b.push_back(selection ? input(a.selected_absorbed_direct) : zeros(floats_s));  // 38
    b.push_back(selection ? input(widened(a.absorption_partition_valid)) : zeros(floats_n));  // 39

    const PassDescriptorSet set(pipelines, b);
    const PhotosynthesisProcessPushConstants push = photosynthesis_process_push_constants(a, p);
    submit_one_dispatch(context, pipelines, set, linear_dispatch_grid(n, kGroupSize), &push);

    backend::PhotosynthesisProcessResult r;
    // Reads n floats from a binding; 20, 21 and 35 hold 32-bit words and are read separately
    // below.
    auto read = [&](std::vector<float>& column, std::size_t binding) { column = download_values<float>(b[binding], n); };
    read(r.temperature, 15);
    read(r.an, 16);
    read(r.gs, 17);
    read(r.phi_f, 18);
    read(r.apar, 19);
    read(r.temperature_sunlit, 22);
    read(r.temperature_shaded, 23);
    read(r.sunlit_fraction, 24);
    read(r.apar_sunlit, 25);
    read(r.apar_shaded, 26);
    read(r.an_sunlit, 27);
    read(r.an_shaded, 28);
    read(r.apar_total, 31);
    read(r.apar_total_sunlit, 32);
    read(r.apar_total_shaded, 33);
    const std::vector<uint32_t> active = download_values<uint32_t>(b[20], n);
    const std::vector<uint32_t> converged = download_values<uint32_t>(b[21], n);
    const std::vector<uint32_t> formulation = download_values<uint32_t>(b[35], n);
    r.active_mask.resize(n);
    r.converged.resize(n);
    r.formulation.resize(n);
    // Flags become 0 or 1, while the formulation keeps its low byte, so 255 stays 255.
    for (uint64_t i = 0; i < n; ++i) {
        r.active_mask[i] = active[i] != 0 ? 1 : 0;
        r.converged[i] = converged[i] != 0 ? 1 : 0;
        r.formulation[i] = static_cast<uint8_t>(formulation[i] & 0xffu);
    }
    return r;
}

}  // namespace tarn::vulkan
