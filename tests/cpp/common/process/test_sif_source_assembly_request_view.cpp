#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../failure_message.h"
#include "common/process/sif_source_assembly_request_view.h"

namespace {

using tarn::backend::SifSourceAssemblyRequestView;

template <class T>
tarn::backend::RequestBuffer<T> buffer(const std::vector<T>& v) {
    return {v.data(), v.size()};
}

// Two samples of two bands in one instance. Buffers are named after the view's
// fields in messages, which the Python request cannot reach with a short
// source: its shape check runs first.
TEST(SifSourceAssemblyRequestView, BuffersAreNamedAfterTheViewFields) {
    const std::vector<float> xyz{0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f}, source{1, 2, 3, 4}, short_source{1, 2, 3},
        lo{0, 0, 0}, hi{1, 1, 1};
    const std::vector<int32_t> ids{0, 0}, grid{2, 2, 2};
    SifSourceAssemblyRequestView v;
    v.n_instances = 1;
    v.n_samples = 2;
    v.n_bands = 2;
    v.cell_stride = 8;
    v.theta_bins = v.phi_bins = 2;
    v.positions = v.normals = buffer(xyz);
    v.instance_ids = buffer(ids);
    v.grid_dims = buffer(grid);
    v.source_band_major = v.direct_source_band_major = buffer(source);
    v.bounds_min = buffer(lo);
    v.bounds_max = buffer(hi);
    EXPECT_EQ(tarn::test::failure([&] { v.validate(); }), "");
    v.source_band_major = buffer(short_source);
    EXPECT_EQ(tarn::test::failure([&] { v.validate(); }), "source_band_major buffer length mismatch");
    v.source_band_major = buffer(source);
    v.direct_source_band_major = buffer(short_source);
    EXPECT_EQ(tarn::test::failure([&] { v.validate(); }), "direct_source_band_major buffer length mismatch");
}

}  // namespace
