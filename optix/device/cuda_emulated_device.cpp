// The device layer emulated on the host, for the test twin of the module and
// the C++ tests: device memory is host memory, kernels run item by item on
// the calling thread, and every call is checked and counted.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "common/scene/table_entry.h"
#include "optix/device/cuda_emulation.h"
#include "optix/device/kernel_launch.h"

namespace tarn::cuda {
namespace {

// What the emulation remembers of one live block: the size the caller asked for, which may be 0,
// and the device current on the allocating thread.
struct Allocation {
    std::size_t bytes = 0;
    int32_t device = 0;
};

// One injected failure, which fires once and then disarms itself. With countdown 3, the first two
// calls bring it to 2 and 1 and pass; the third brings it to 0 and fails; later calls see 0 and
// pass.
struct Failure {
    uint32_t countdown = 0;  // 0: not armed
    Status status = kSuccess;

    // Counts one call; true when the armed one has come.
    bool fires() {
        if (countdown == 0) return false;
        return --countdown == 0;
    }
};

// Everything the emulation shares between threads. The mutex is not recursive, so a function
// holding it must not call another one that locks it.
struct State {
    std::mutex mutex;
    std::vector<emulation::Device> devices{emulation::Device{}};
    // Starts above the 0 a fresh thread carries in CurrentDevice, so a thread that never chose a
    // device does not match and falls back to device 0.
    uint64_t generation = 1;
    // Keyed by base address. The std::less ordering is defined even for pointers into unrelated
    // blocks, which the lookup in holding() depends on.
    std::map<const char*, Allocation, std::less<>> allocations;
    emulation::Counters counters;
    std::vector<emulation::Launch> launches;
    Failure allocation, copy, launch, synchronize, stream, memory_info;
    Status last_error = kSuccess;
};

State& state() {
    static State s;
    return s;
}

// The current device of this thread, 0 until set (and after a reset).
struct CurrentDevice {
    uint64_t generation = 0;
    int32_t device = 0;
};
// Stays outside State because each thread has its own choice. The stored generation lets reset()
// outdate the choices of threads it cannot reach.
thread_local CurrentDevice current;

int32_t current_device(const State& s) { return current.generation == s.generation ? current.device : 0; }

// The allocation that holds [pointer, pointer + bytes), or nullptr.
const Allocation* holding(const State& s, const void* pointer, std::size_t bytes) {
    const char* p = static_cast<const char*>(pointer);
    // The first base above p; the entry before it is the only block that can contain p, since
    // blocks do not overlap.
    auto it = s.allocations.upper_bound(p);
    if (it == s.allocations.begin()) return nullptr;
    --it;
    const std::size_t offset = static_cast<std::size_t>(p - it->first);
    // The offset is checked first so that the subtraction cannot wrap. In a 16-byte block at
    // offset 8, 8 bytes fit and 9 do not. Zero bytes are accepted even at the block's end address.
    if (offset > it->second.bytes || bytes > it->second.bytes - offset) return nullptr;
    return &it->second;
}

// Shared by the three copy directions. Only device_side is checked against the allocations, as the
// other end may be plain host memory. The caller passes the counter by reference, and it is raised
// here under the lock, after a successful copy only.
Status copy(void* destination, const void* source, std::size_t bytes, const void* device_side, uint64_t& counter) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An injected failure comes before the range check, so it moves no bytes and counts neither as
    // an overrun nor as a copy.
    if (s.copy.fires()) return s.copy.status;
    if (holding(s, device_side, bytes) == nullptr) {
        ++s.counters.overruns;
        return emulation::kInvalidValue;
    }
    if (bytes > 0) std::memcpy(destination, source, bytes);
    ++counter;
    return kSuccess;
}

}  // namespace

Status set_device(int32_t device) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!table_has_entry(device, s.devices.size())) return emulation::kInvalidDevice;
    // Stamped with the present generation, so the choice holds for this thread until the next
    // reset().
    current = {s.generation, device};
    return kSuccess;
}

Status get_device(int32_t* device) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    *device = current_device(s);
    return kSuccess;
}

Status get_device_properties(DeviceProperties* properties, int32_t device) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!table_has_entry(device, s.devices.size())) return emulation::kInvalidDevice;
    const emulation::Device& d = s.devices[static_cast<std::size_t>(device)];
    *properties = {d.name, d.total_memory, d.major, d.minor};
    return kSuccess;
}

bool emulated() noexcept { return true; }

Status memory_info(std::size_t* free_bytes, std::size_t* total_bytes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.memory_info.fires()) return s.memory_info.status;
    // The index is in range: set_device() admits existing devices only, a choice made before a
    // reset() is ignored, and the device list is never empty. The sizes reported are the
    // configured ones; allocations do not lower the free figure.
    const emulation::Device& d = s.devices[static_cast<std::size_t>(current_device(s))];
    *free_bytes = d.free_memory;
    *total_bytes = d.total_memory;
    return kSuccess;
}

Status stream_create(Stream* stream) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stream.fires()) return s.stream.status;
    *stream = new char;  // a distinct handle
    ++s.counters.streams_live;
    return kSuccess;
}

Status stream_destroy(Stream stream) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The handle was made with new char, so it has to be deleted as a char. It must come from
    // stream_create() and be destroyed once.
    delete static_cast<char*>(stream);
    --s.counters.streams_live;
    return kSuccess;
}

Status allocate(void** pointer, std::size_t bytes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An injected failure returns before anything is allocated or recorded and leaves *pointer
    // untouched.
    if (s.allocation.fires()) return s.allocation.status;
    // At least one byte is requested, so that an empty allocation still gets an address of its own
    // to serve as a key. The recorded size stays 0, and any copy of one byte or more into it is
    // refused.
    char* p = static_cast<char*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    if (p == nullptr) return emulation::kMemoryAllocation;
    s.allocations[p] = {bytes, current_device(s)};
    ++s.counters.allocations;
    *pointer = p;
    return kSuccess;
}

Status release(void* pointer) {
    // Releasing null succeeds and is not counted as a release.
    if (pointer == nullptr) return kSuccess;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the exact base address matches. A pointer into the middle of a block, or one released
    // before, is counted as a bad release and nothing is freed.
    const auto it = s.allocations.find(static_cast<const char*>(pointer));
    if (it == s.allocations.end()) {
        ++s.counters.bad_releases;
        return emulation::kInvalidValue;
    }
    s.allocations.erase(it);
    std::free(pointer);
    ++s.counters.releases;
    return kSuccess;
}

Status copy_to_device(void* device, const void* host, std::size_t bytes) {
    // Taking the reference to the counter needs no lock: State lives as long as the process, and
    // copy() changes the value under the mutex.
    return copy(device, host, bytes, device, state().counters.copies_to_device);
}

Status copy_to_host(void* host, const void* device, std::size_t bytes) {
    return copy(host, device, bytes, device, state().counters.copies_to_host);
}

Status copy_on_device(void* destination, const void* source, std::size_t bytes) {
    {
        // The source is checked here because copy() checks the destination alone. The inner scope
        // gives up the mutex before copy() locks it again; holding it across that call would
        // deadlock.
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (bytes > 0 && holding(s, source, bytes) == nullptr) {
            ++s.counters.overruns;
            return emulation::kInvalidValue;
        }
    }
    return copy(destination, source, bytes, destination, state().counters.copies_on_device);
}

// Checked like a copy, and a range outside every allocation counts as an overrun, but a successful
// fill raises no counter.
Status fill_zero(void* device, std::size_t bytes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (holding(s, device, bytes) == nullptr) {
        ++s.counters.overruns;
        return emulation::kInvalidValue;
    }
    if (bytes > 0) std::memset(device, 0, bytes);
    return kSuccess;
}

Status synchronize() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // There is no work to wait for, as launch() returns after its last item; the call exists to
    // report an armed failure.
    return s.synchronize.fires() ? s.synchronize.status : kSuccess;
}

// The emulation runs a launch on the calling thread: it has ended by the
// time anyone asks.
Status stream_done(Stream, bool* done) {
    *done = true;
    return kSuccess;
}

// The emulated device reads host memory as it is.
Status allocate_mapped(void** host, void** device, std::size_t bytes) {
    *host = *device = std::calloc(bytes > 0 ? bytes : 1, 1);
    // Mapped memory is not entered in the allocation table: it is absent from the live count, and
    // an armed allocation failure does not touch it. At least one byte is requested, so a null
    // result means failure even for an empty request.
    return *host != nullptr ? kSuccess : emulation::kMemoryAllocation;
}

Status release_mapped(void* host) {
    std::free(host);
    return kSuccess;
}

Status last_error() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Reading clears the error, so a second call in a row returns success.
    return std::exchange(s.last_error, kSuccess);
}

const char* error_string(Status status) {
    switch (status) {
        case kSuccess: return "no error";
        case emulation::kInvalidValue: return "invalid argument";
        case emulation::kMemoryAllocation: return "out of memory";
        case emulation::kInvalidDevice: return "invalid device ordinal";
        case emulation::kLaunchFailure: return "unspecified launch failure";
        // Tests may inject any status number, so codes outside the list still need a text.
        default: return "unrecognized error code";
    }
}

// Sorts by key in place and carries the payloads along. Equal keys keep their input order: keys 2,
// 1, 2 with payloads 7, 8, 9 become 1, 2, 2 with 8, 7, 9.
Status sort_pairs(uint32_t* keys, uint32_t* payloads, uint32_t count) {
    if (count > kMaxSortPairs) return emulation::kInvalidValue;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Both arrays must lie inside live allocations for the full count; an empty sort skips the
        // check, so its pointers may be null.
        if (count > 0 && (holding(s, keys, count * sizeof(uint32_t)) == nullptr ||
                          holding(s, payloads, count * sizeof(uint32_t)) == nullptr)) {
            ++s.counters.overruns;
            return emulation::kInvalidValue;
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs(count);
    for (uint32_t i = 0; i < count; ++i) pairs[i] = {keys[i], payloads[i]};
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < count; ++i) {
        keys[i] = pairs[i].first;
        payloads[i] = pairs[i].second;
    }
    return kSuccess;
}

namespace emulation {

void reset(std::vector<Device> devices) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& [pointer, allocation] : s.allocations) std::free(const_cast<char*>(pointer));
    s.allocations.clear();
    // An empty list is replaced by one default device, which keeps device 0 valid for threads that
    // have chosen none.
    s.devices = devices.empty() ? std::vector<Device>{Device{}} : std::move(devices);
    // Outdates the device choice of every thread at once, without access to their thread-local
    // values.
    ++s.generation;
    s.counters = {};
    s.launches.clear();
    s.allocation = s.copy = s.launch = s.synchronize = s.stream = s.memory_info = Failure{};
    s.last_error = kSuccess;
}

namespace {

// The member pointer selects which failure to arm. Arming again replaces a pending one, and k = 0
// disarms it. After fail_copy(2, status), the next copy passes and the one after it returns the
// status.
void arm(Failure State::*failure, uint32_t k, Status status) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.*failure = {k, status};
}

}  // namespace

void fail_allocation(uint32_t k, Status status) { arm(&State::allocation, k, status); }
void fail_copy(uint32_t k, Status status) { arm(&State::copy, k, status); }
void fail_launch(uint32_t k, Status status) { arm(&State::launch, k, status); }
void fail_synchronize(uint32_t k, Status status) { arm(&State::synchronize, k, status); }
// Armed with 1, so the very next stream creation fails and later ones succeed.
void fail_stream_creation(Status status) { arm(&State::stream, 1, status); }
void fail_memory_info(Status status) { arm(&State::memory_info, 1, status); }

Counters counters() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counters;
}

std::size_t live_allocations() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.allocations.size();
}

int32_t allocation_device(const void* pointer) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.allocations.find(static_cast<const char*>(pointer));
    // Looks up base addresses only, so a pointer into the middle of a live block also gives -1.
    return it == s.allocations.end() ? -1 : it->second.device;
}

std::vector<Launch> launches() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.launches;
}

Status launch(const char* name, uint32_t items, uint32_t threads_per_block, Stream stream,
              const std::function<void(uint32_t)>& body) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // An empty launch is neither recorded nor counted towards an armed failure.
        if (items == 0) return kSuccess;
        // Recorded before the failure is tested, so a launch that fails by injection still appears
        // in launches().
        s.launches.push_back({name, items, threads_per_block, block_count(items, threads_per_block), stream});
        // The launch reports its failure itself, as the real entry does
        // through the last error it reads.
        if (s.launch.fires()) return s.launch.status;
    }
    // Runs after the lock is released, so that a kernel body may itself call the device layer.
    // Items run in ascending order, and the launch is complete on return.
    for (uint32_t i = 0; i < items; ++i) body(i);
    return kSuccess;
}

}  // namespace emulation
}  // namespace tarn::cuda

// The same controls as C functions, for tests that drive the module's twin
// from Python through ctypes.
#define TARN_EMULATION_EXPORT extern "C" __attribute__((visibility("default")))

TARN_EMULATION_EXPORT void tarn_cuda_emulation_reset(int device_count, unsigned long long total_memory) {
    tarn::cuda::emulation::Device device;
    device.total_memory = total_memory;
    // Makes equal copies of one device; a count of zero or less gives a single device.
    tarn::cuda::emulation::reset(std::vector<tarn::cuda::emulation::Device>(
        static_cast<std::size_t>(device_count > 0 ? device_count : 1), device));
}

TARN_EMULATION_EXPORT void tarn_cuda_emulation_fail_allocation(unsigned k, int status) {
    tarn::cuda::emulation::fail_allocation(k, status);
}

TARN_EMULATION_EXPORT void tarn_cuda_emulation_fail_memory_info(int status) {
    tarn::cuda::emulation::fail_memory_info(status);
}

TARN_EMULATION_EXPORT void tarn_cuda_emulation_fail_stream_creation(int status) {
    tarn::cuda::emulation::fail_stream_creation(status);
}

// Items per batch of every kernel entry (0: the twin's own), so that small
// requests exercise the batching.
TARN_EMULATION_EXPORT void tarn_cuda_emulation_set_kernel_batch_items(unsigned items) {
    tarn::cuda::set_kernel_batch_items_for_test(items);
}

TARN_EMULATION_EXPORT int tarn_cuda_emulation_current_device() {
    // Preset to a value that is no device index; get_device() overwrites it.
    int32_t device = -1;
    tarn::cuda::get_device(&device);
    return device;
}

TARN_EMULATION_EXPORT int tarn_cuda_emulation_set_device(int device) { return tarn::cuda::set_device(device); }

TARN_EMULATION_EXPORT unsigned long long tarn_cuda_emulation_live_streams() {
    return tarn::cuda::emulation::counters().streams_live;
}

TARN_EMULATION_EXPORT unsigned long long tarn_cuda_emulation_live_allocations() {
    return tarn::cuda::emulation::live_allocations();
}
