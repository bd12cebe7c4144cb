// A large image must stream through the host: the process's peak memory may not grow with the image.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "plugins/upload/upload_plugin.hpp"
#include "support/fake_window.hpp"
#include "support/proc_status.hpp"
#include "support/recording_server.hpp"
#include "support/thread_runtime.hpp"

namespace ardenfell::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ardenfell::testing::status_kb;

// Starts the high-water mark afresh from the current resident size.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(UploadMemory, APeakOfAFewMegabytesWhileTwoHundredMegabytesAreSent) {
    constexpr std::uint64_t kImageSize = 200ull * 1024 * 1024;
    const fs::path image =
        fs::temp_directory_path() / ("upload-memory-" + std::to_string(::getpid()) + ".bin");
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, kImageSize);  // sparse: costs no disk

    testing::RecordingServer device({.keep_bodies = false});
    testing::ThreadRuntime runtime;
    UploadPlugin plugin(&runtime);
    auto window = std::make_shared<ardenfell::testing::FakeWindow>("main", false);

    // Warm up the client (library state, first connection) so that only the large upload is measured.
    auto run = [&](std::uint32_t id) {
        std::promise<bool> done;
        auto answer = done.get_future();
        plugin.handle(
            shell::Invoke{"upload", window,
                          shell::Json{{"id", id},
                                      {"url", device.url()},
                                      {"filePath", image.string()},
                                      {"headers", shell::Json::object()}},
                          shell::Responder([&done](bool ok, const shell::Json&) { done.set_value(ok); })});
        return answer.wait_for(60s) == std::future_status::ready && answer.get();
    };
    fs::resize_file(image, 1024 * 1024);
    ASSERT_TRUE(run(1));
    fs::resize_file(image, kImageSize);

    if (!reset_peak())
        GTEST_SKIP() << "this kernel cannot reset the peak resident size";
    const long before_kb = status_kb("VmRSS");
    ASSERT_TRUE(run(2));
    const long peak_kb = status_kb("VmHWM");
    fs::remove(image);

    RecordProperty("resident_kb_before", std::to_string(before_kb));
    RecordProperty("resident_kb_peak", std::to_string(peak_kb));
    ASSERT_GT(before_kb, 0);
    ASSERT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb - before_kb, 16 * 1024)
        << "resident size rose from " << before_kb << " kB to " << peak_kb << " kB while the image was sent";
}

}  // namespace
}  // namespace ardenfell::upload
