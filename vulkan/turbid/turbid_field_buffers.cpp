/*
 * Owns the device buffers of one turbid field and runs the two kernels that fill them. The
 * assembly writes cells and bins from the domain's samples and the state's values; the source
 * integration then reads those cells and bins and writes the front and back spectra. The slots and
 * the owner ranges must exist before the assembly, and the host field must already list the
 * produced cells before the integration. The domain and state are shared by both steps, so they
 * are released last.
 */
#include "vulkan/turbid/turbid_field_buffers.h"

#include <stdexcept>
#include <utility>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_field_assembly.h"
#include "vulkan/turbid/turbid_observation_source.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {
namespace {

[[noreturn]] void no_inputs() {
    throw std::runtime_error("TurbidField requires resident Vulkan domain/state buffers. No fallback was performed.");
}

// One side's absorbed spectra as the source kernel reads them: top, then bottom.
std::vector<float> joined(const std::vector<float>& top, const std::vector<float>& bottom) {
    std::vector<float> both(top);
    both.insert(both.end(), bottom.begin(), bottom.end());
    return both;
}

}  // namespace

TurbidFieldBuffers::TurbidFieldBuffers(const VulkanContext& context, Kernels kernels,
                                       std::shared_ptr<const TurbidDomainBuffers> domain,
                                       std::shared_ptr<const TurbidStateBuffers> state)
    : context_(context), kernels_(std::move(kernels)), domain_(std::move(domain)), state_(std::move(state)) {}

// A slot outside the array throws std::out_of_range, a negative one too, because the cast turns it
// into a huge index. Allocating a slot again drops this object's reference to its earlier buffer.
void TurbidFieldBuffers::allocate(int slot, uint64_t bytes) {
    slots_.at(static_cast<std::size_t>(slot)) = make_turbid_resident_buffer(context_, bytes);
}

// Needs an earlier allocate of the same slot, whose pointer is null until then.
void TurbidFieldBuffers::upload(int slot, const void* data, uint64_t bytes) {
    slots_.at(static_cast<std::size_t>(slot))->upload(data, bytes);
}

// 16 zeroed bytes per owner, so 3 owners take 48. The buffer is kept outside the slots because
// only the assembly uses it, and held_buffers does not count it.
void TurbidFieldBuffers::make_owner_ranges(uint64_t owners) {
    owner_ranges_ = std::make_unique<Buffer>(pass_zero_buffer(context_, owners * 16, "Turbid field"));
}

// Must follow the last assemble or integrate_source: both throw once the domain and state are
// gone. The bundles themselves live on for as long as someone else shares them.
void TurbidFieldBuffers::drop_assembly_inputs() noexcept {
    owner_ranges_.reset();
    // The field no longer needs its sources kept alive.
    domain_.reset();
    state_.reset();
}

backend::TurbidFieldAssemblyOutput TurbidFieldBuffers::assemble(const backend::TurbidFieldAssemblyInputs& inputs) {
    // Only the borrowed domain and state are checked here; the slots and owner ranges are this
    // object's own and must have been made beforehand.
    if (domain_ == nullptr || state_ == nullptr || domain_->samples == nullptr || domain_->owner_offsets == nullptr ||
        state_->values == nullptr) {
        no_inputs();
    }
    // Filled by position, and several neighbours have the same pointer type, so a swapped pair
    // would still compile: keep the order of the struct's members. The pointers are borrowed for
    // this one call.
    const TurbidFieldAssemblyBuffers buffers{domain_->samples.get(), state_->values.get(),
                                             domain_->owner_offsets.get(), slots_[kCells].get(),
                                             slots_[kOwnerBounds].get(), slots_[kBins].get(), owner_ranges_.get()};
    return assemble_turbid_field_vulkan(context_, *kernels_.assemble, kernels_.assemble_path, buffers, inputs);
}

// Gathers the kernel's inputs from the host field, uploads the absorbed spectra if the source is
// SIF, runs the kernel and copies both spectra back into the field.
void TurbidFieldBuffers::integrate_source(backend::OwnedTurbidField& field, const backend::OwnedTurbidState& state,
                                          uint64_t sample_count) {
    if (domain_ == nullptr || state_ == nullptr) no_inputs();
    TurbidObservationSourceInputs in;
    in.kind = field.spectral_source_kind;
    in.sample_count = static_cast<uint32_t>(sample_count);  // the assembly took it as 32-bit
    in.owner_count = static_cast<uint32_t>(field.owner_keys.size());
    in.cell_count = static_cast<uint32_t>(field.cells.size());
    in.bands = field.spectral_wavelengths;
    in.emissivity = field.thermal_emissivity;
    in.excitation_count = static_cast<uint32_t>(field.sif_excitation_wavelengths.size());
    in.first_matrix = field.sif_matrix_first;
    in.second_matrix = field.sif_matrix_second;
    in.static_yield_override = field.static_yield_override;
    // Checked before the uploads below, so refused inputs cost no device memory and a SIF source
    // has at least one sample and one excitation band from here on.
    check_turbid_observation_source_inputs(in);

    // The thermal kind reads no absorbed spectra, but its descriptor set still needs a buffer at
    // those two bindings, so the values buffer stands in for both.
    const Buffer* values = state_->values.get();
    // Declared outside the branch because the pointers below refer to them until the kernel has
    // run.
    Buffer sunlit, shaded;
    const Buffer* sunlit_absorbed = values;
    const Buffer* shaded_absorbed = values;
    if (field.spectral_source_kind == backend::kTurbidSifSource) {
        const backend::TurbidRadiationSpectrum& r = state.spectrum;
        // Values per leaf side: 1,000 samples with 5 excitation bands give 5,000, so each joined
        // buffer holds 10,000 floats and its bottom half starts at element 5,000.
        const uint64_t n = sample_count * in.excitation_count;
        if (state.device_resident || r.sunlit_top.size() != n || r.sunlit_bottom.size() != n ||
            r.shaded_top.size() != n || r.shaded_bottom.size() != n) {
            throw std::runtime_error("Resident Vulkan SIF field requires radiation buffers. No fallback was performed.");
        }
        const std::string pass = "Turbid observation source";
        sunlit = pass_input_buffer(context_, joined(r.sunlit_top, r.sunlit_bottom), pass);
        shaded = pass_input_buffer(context_, joined(r.shaded_top, r.shaded_bottom), pass);
        sunlit_absorbed = &sunlit;
        shaded_absorbed = &shaded;
    }
    const TurbidObservationSourceBuffers buffers{
        domain_->samples.get(), values, sunlit_absorbed, shaded_absorbed, domain_->owner_offsets.get(),
        slots_[kCells].get(), slots_[kOwnerBounds].get(), slots_[kBins].get(), slots_[kSourceFront].get(),
        slots_[kSourceBack].get()};
    assemble_turbid_observation_source_vulkan(context_, *kernels_.source, kernels_.source_path, buffers, in);
    // The host copies the field's diagnostics report.
    const uint64_t count = field.cells.size() * 32 * field.spectral_wavelengths.size();
    // Both sides hold one float per cell, bin and band: 10 cells with 4 bands give 10 x 32 x 4 =
    // 1,280 each.
    field.spectral_source_front = download_values<float>(*slots_[kSourceFront], count);
    field.spectral_source_back = download_values<float>(*slots_[kSourceBack], count);
}

uint64_t TurbidFieldBuffers::held_buffers() const noexcept {
    uint64_t held = 0;
    // The comparison adds 1 for a filled slot and 0 for an empty one.
    for (const std::shared_ptr<Buffer>& b : slots_) held += b != nullptr;
    return held;
}

}  // namespace tarn::vulkan
