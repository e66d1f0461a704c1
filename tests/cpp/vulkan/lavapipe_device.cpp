/*
 * Gives each test suite one Vulkan context and fails a test if the Khronos validation layer
 * reported anything while it ran. A settings file points the layer's log at a FIFO, a reader
 * thread gathers what arrives into a shared buffer under a mutex, and each take cuts out the text
 * before a marker. The layer finds its settings through an environment variable, so suite setup
 * takes messages once, creating the pipe, before it opens the context. Suite teardown destroys the
 * context before its last check, so complaints about destruction count too.
 */
#include "lavapipe_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace vulkan_test {
namespace {

namespace fs = std::filesystem;

// The layer reopens (and would truncate) its log file with every instance,
// so the log is a FIFO that a thread of ours keeps draining. A marker we
// write ourselves tells when everything written before it has been read.
class ValidationPipe {
public:
    ValidationPipe() {
        // The process id keeps test processes running at the same time out of each other's FIFO.
        directory_ = fs::temp_directory_path() / ("tarn-validation-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        const fs::path fifo = directory_ / "validation.fifo";
        ::mkfifo(fifo.c_str(), 0600);
        // Read and write: opening never blocks and reads never see end of file.
        fd_ = ::open(fifo.c_str(), O_RDWR);
        std::ofstream(directory_ / "vk_layer_settings.txt")
            << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
            << "khronos_validation.report_flags = error,warn\n"
            << "khronos_validation.log_filename = " << fifo.string() << "\n";
        ::setenv("VK_LAYER_SETTINGS_PATH", (directory_ / "vk_layer_settings.txt").c_str(), 1);
        // Started last, once the descriptor it reads from is open.
        reader_ = std::thread([this] { drain(); });
    }
    ~ValidationPipe() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        // The reader may be blocked in read, where it cannot see the flag; the marker wakes it.
        // The descriptor is closed only after the join.
        write_marker();
        reader_.join();
        ::close(fd_);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    std::string take() {
        write_marker();
        std::unique_lock<std::mutex> lock(mutex_);
        // The whole buffer is searched because a marker may arrive split over two reads.
        changed_.wait(lock, [this] { return text_.find(kMarker) != std::string::npos; });
        std::string said = text_.substr(0, text_.find(kMarker));
        // Text after the marker stays for the next take.
        text_.erase(0, text_.find(kMarker) + kMarker.size());
        return said;
    }

private:
    static inline const std::string kMarker = "\n<tarn validation marker>\n";

    void write_marker() { [[maybe_unused]] auto n = ::write(fd_, kMarker.data(), kMarker.size()); }

    void drain() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
            // Locked only after read returns, so a waiting reader never holds up take.
            std::lock_guard<std::mutex> lock(mutex_);
            if (n > 0) text_.append(chunk, static_cast<std::size_t>(n));
            changed_.notify_all();
            if (stopping_ && text_.find(kMarker) != std::string::npos) return;
        }
    }

    fs::path directory_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace

std::string take_validation_messages() {
    static ValidationPipe pipe;
    return pipe.take();
}

std::unique_ptr<tarn::vulkan::VulkanContext> LavapipeTest::context_;

void LavapipeTest::SetUpTestSuite() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    ASSERT_TRUE(layers != nullptr && std::string(layers).find("VK_LAYER_KHRONOS_validation") != std::string::npos)
        << "run the Vulkan tests through `make test`: the Khronos validation layer must be enabled";
    take_validation_messages();
    if (!context_) context_ = std::make_unique<tarn::vulkan::VulkanContext>(0, "");
}

void LavapipeTest::TearDownTestSuite() {
    context_.reset();
    EXPECT_EQ(take_validation_messages(), "");
}

// A fatal failure here makes GoogleTest skip the test body, which would otherwise use a null
// context.
void LavapipeTest::SetUp() { ASSERT_TRUE(context_ != nullptr) << "no Vulkan context could be opened"; }

void LavapipeTest::TearDown() { EXPECT_EQ(take_validation_messages(), ""); }

}  // namespace vulkan_test
