// A private network namespace for interoperation tests: loopback with multicast, extra addresses, and the
// calling thread moved inside (threads and processes it starts afterwards stay inside too).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace ardenfell::mdns::testing {

class NetNamespace {
  public:
    // Empty name when namespaces cannot be made here (not root, no ip netns).
    static std::string create() {
        std::random_device rd;
        const std::string name = "ardenfell-" + std::to_string(rd() % 1000000);
        if (geteuid() != 0 || std::system(("ip netns add " + name + " 2>/dev/null").c_str()) != 0) {
            return {};
        }
        const std::string ip = "ip -n " + name + " ";
        const bool ok =
            std::system((ip + "link set lo up").c_str()) == 0 &&
            std::system((ip + "link set lo multicast on").c_str()) == 0 &&
            std::system((ip + "route add 224.0.0.0/4 dev lo").c_str()) == 0 &&
            std::system((ip + "addr add 127.0.0.2/8 dev lo").c_str()) == 0 &&
            std::system((ip + "addr add 127.0.0.3/8 dev lo").c_str()) == 0 &&
            std::system((ip + "-6 addr add fd00::2/64 dev lo 2>/dev/null").c_str()) >= 0 &&
            std::system((ip + "-6 route add ff00::/8 dev lo table local 2>/dev/null").c_str()) >= 0;
        if (!ok) {
            std::system(("ip netns del " + name).c_str());
            return {};
        }
        return name;
    }

    explicit NetNamespace(std::string name) : name_(std::move(name)) {
        original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = original_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            close(target);
        }
    }
    ~NetNamespace() {
        if (entered_) {
            setns(original_, CLONE_NEWNET);
        }
        if (original_ >= 0) {
            close(original_);
        }
        std::system(("ip netns del " + name_).c_str());
    }
    bool entered() const { return entered_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    int original_ = -1;
    bool entered_ = false;
};

}  // namespace ardenfell::mdns::testing
