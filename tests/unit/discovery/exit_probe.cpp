// Ends the process normally while a discovery call browses on the process-wide daemon, as the program does
// when its window closes. Runs in a network namespace of its own whose only interface, the loopback, is down,
// so its daemon reaches nothing. Prints "browsing" once the call browses, "answered" if the call is answered,
// and at the very end "exit: answered" or "exit: not answered" and how many mDNS sockets are still open, as
// "exit: N sockets". Exit status 77: no namespace could be made.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/discovery/browse_command.hpp"
#include "plugins/log/sink.hpp"
#include "support/fake_window.hpp"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> answered{false};
std::atomic<bool> browsing{false};

void say(std::string_view text) {
    [[maybe_unused]] auto written = write(STDOUT_FILENO, text.data(), text.size());
}

// UDP sockets of this namespace bound to port 5353 (hexadecimal 14E9 in /proc/net/udp and udp6).
int mdns_sockets() {
    int count = 0;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            const auto local = line.find(':', line.find(':') + 1);
            count += local != std::string::npos && line.compare(local, 6, ":14E9 ") == 0;
        }
    }
    return count;
}

// Built before every other static object of the process and so destroyed after all of them: whatever the
// end of the process set loose has a moment to show here.
struct LastWord {
    ~LastWord() {
        for (int i = 0; i < 100 && !answered; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        say(answered ? "exit: answered\n" : "exit: not answered\n");
        say("exit: " + std::to_string(mdns_sockets()) + " sockets\n");
    }
};
__attribute__((init_priority(101))) LastWord last_word;

// Learns from the command's own debug lines that its browse runs.
struct BrowseWatch : ardenfell::log::Sink {
    void write(const ardenfell::log::Record& record, const std::string&) override {
        if (record.message.starts_with("MDNS unhandled event: SearchStarted")) {
            browsing = true;
        }
    }
};

}  // namespace

int main() {
    using namespace ardenfell;
    if (unshare(CLONE_NEWNET) != 0) {
        return 77;
    }
    auto logger = std::make_shared<log::Logger>();
    logger->filter = log::LevelFilter::Debug;
    logger->sinks.push_back(std::make_unique<BrowseWatch>());
    log::install(logger);

    shell::Invoke call{"mdns_browse", std::make_shared<testing::FakeWindow>(), shell::Json::object(),
                       shell::Responder([](bool, const shell::Json&) {
                           answered = true;
                           say("answered\n");
                       })};
    // As the dispatcher starts it: on a thread of its own, never joined.
    std::thread([call = std::move(call)]() mutable {
        app::discovery::mdns_browse_invoke(std::move(call));
    }).detach();
    for (int i = 0; i < 500 && !browsing; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (!browsing) {
        say("the browse did not start\n");
        return 1;
    }
    say("browsing\n");
    log::install(nullptr);
    return 0;
}
