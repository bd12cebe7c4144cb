// Simulated devices for the upload benchmark: firmware endpoints on 127.0.0.1, one port each, that read and
// drop every image and answer 200. Prints the ports on one line, serves until its standard input closes, then
// prints how many complete images arrived.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_server.hpp"

using ardenfell::upload::testing::RecordingServer;
using ardenfell::upload::testing::ServerOptions;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    std::vector<std::unique_ptr<RecordingServer>> devices;
    for (int i = 0; i < count; ++i)
        devices.push_back(std::make_unique<RecordingServer>(ServerOptions{.keep_bodies = false}));
    for (const auto& device : devices)
        std::cout << device->port() << ' ';
    std::cout << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
        if (line != "count")
            continue;
        // Complete images received so far, and their bytes.
        std::size_t complete = 0;
        std::uint64_t bytes = 0;
        for (const auto& device : devices)
            for (const auto& request : device->requests())
                if (request.complete) {
                    ++complete;
                    bytes += request.body_bytes;
                }
        std::cout << complete << ' ' << bytes << std::endl;
    }
    return 0;
}
