#include "shell/invoke_key.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace ardenfell::shell {
namespace {

std::string make_key() {
    // "/dev/urandom" names the kernel's generator explicitly; the default token may pick a CPU instruction.
    std::random_device source("/dev/urandom");
    std::string key;
    for (int i = 0; i < 8; ++i) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(source()));
        key += buf;
    }
    return key;
}

}  // namespace

const std::string& invoke_key() {
    static const std::string key = make_key();
    return key;
}

}  // namespace ardenfell::shell
