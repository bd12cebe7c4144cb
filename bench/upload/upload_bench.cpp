// Drives the upload plugin as the interface's "Update All" does: one image to every device, in slices of
// twenty started together, each slice waited for. Prints the wall time and the process's peak resident size.
//
//   upload_bench IMAGE BATCH PORT...
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/upload/upload_plugin.hpp"
#include "support/fake_window.hpp"
#include "support/proc_status.hpp"

namespace {

using ardenfell::shell::Invoke;
using ardenfell::shell::Json;
using ardenfell::shell::Responder;
using ardenfell::testing::status_kb;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: upload_bench IMAGE BATCH PORT...\n";
        return 2;
    }
    const std::string image = argv[1];
    const std::size_t batch = std::stoul(argv[2]);
    std::vector<std::string> urls;
    // Each port becomes a firmware endpoint on loopback, in the order given.
    for (int i = 3; i < argc; ++i)
        urls.push_back("http://127.0.0.1:" + std::string(argv[i]) + "/api/firmware");

    // The application's shared runtime, as in the program.
    ardenfell::upload::UploadPlugin plugin;
    // The fake window stands in for the interface and counts what the plugin emits; that count is
    // printed as events.
    auto window = std::make_shared<ardenfell::testing::FakeWindow>("main", false);
    // The resident size before any upload is printed beside the peak (VmHWM), so the growth the
    // uploads cause can be read off.
    const long rss_before_kb = status_kb("VmRSS");

    std::mutex mutex;
    std::condition_variable ended;
    std::size_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t first = 0; first < urls.size(); first += batch) {
        // The last slice can be shorter: with 45 ports and a batch of 20, the slices are 20, 20
        // and 5.
        const std::size_t slice = std::min(batch, urls.size() - first);
        // open counts this slice's uploads that have not answered yet; every responder decrements
        // it under the mutex.
        std::size_t open = slice;
        for (std::size_t i = first; i < first + slice; ++i) {
            // The responder captures mutex, open and failures by reference; the wait below keeps
            // this slice going until each of its responders has run.
            Responder responder([&](bool ok, const Json& payload) {
                std::lock_guard lock(mutex);
                if (!ok) {
                    ++failures;
                    std::cerr << "upload failed: " << payload.dump() << '\n';
                }
                --open;
                ended.notify_all();
            });
            // The id is the port's index across all slices, so no two uploads share one.
            Json args{{"id", static_cast<std::uint32_t>(i)},
                      {"url", urls[i]},
                      {"filePath", image},
                      {"headers", {{"Content-Type", "application/octet-stream"}}}};
            plugin.handle(Invoke{"upload", window, std::move(args), responder});
        }
        std::unique_lock lock(mutex);
        // The predicate covers uploads that answered before the wait began and spurious wake-ups.
        ended.wait(lock, [&] { return open == 0; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::cout << "seconds=" << seconds << " peak_kb=" << status_kb("VmHWM")
              << " rss_before_kb=" << rss_before_kb << " events=" << window->count()
              << " failures=" << failures << std::endl;
    // The exit status is 1 if any upload failed, whatever the timing.
    return failures == 0 ? 0 : 1;
}
