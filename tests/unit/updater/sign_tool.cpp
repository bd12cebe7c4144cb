// Test tooling: makes update key pairs and signs packages the way the release tooling does.
//   update_sign_tool keygen SECRET_OUT PUBLIC_B64_OUT
//   update_sign_tool sign SECRET PACKAGE [--legacy] [--comment TEXT]   (prints the manifest's signature text)
//   update_sign_tool zip OUT NAME FILE [NAME FILE ...]                   (an archive of those entries)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/signing.hpp"
#include "support/zip_maker.hpp"

using namespace ardenfell::updater::testing;

// Dispatches on the first argument and the argument count. Input that matches no form prints the
// usage and exits with 2.
int main(int argc, char** argv) {
    // Drops the program name so that args[0] is the subcommand.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "keygen") {
        const SecretKey key = generate_key();
        // Writes the secret document and the one-line base64 public key to the two files, and
        // prints the public document to standard output.
        std::ofstream(args[1]) << secret_document(key);
        std::ofstream(args[2]) << public_key_base64(key) << "\n";
        std::cout << public_document(key);
        return 0;
    }
    if (args.size() >= 3 && args[0] == "sign") {
        // Signs the prehashed way by default, and --legacy switches to the plain way. A --comment
        // with no text after it is ignored, as is any other unknown argument.
        bool prehashed = true;
        std::string comment = "timestamp:1780000000\tfile:package";
        for (std::size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--legacy") {
                prehashed = false;
            } else if (args[i] == "--comment" && i + 1 < args.size()) {
                comment = args[++i];
            }
        }
        // Reads the whole package as bytes. A file that cannot be opened gives an empty package
        // rather than an error.
        std::ifstream in(args[2], std::ios::binary);
        const std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>());
        std::cout << sign_base64(load_secret(args[1]), package, prehashed, comment) << "\n";
        return 0;
    }
    // Needs OUT plus at least one NAME FILE pair, so the count including "zip" is even and at
    // least four. For example, "zip out.zip a.txt a.txt" gives four.
    if (args.size() >= 4 && args.size() % 2 == 0 && args[0] == "zip") {
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
            std::ifstream in(args[i + 1], std::ios::binary);
            entries.emplace_back(
                args[i], std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
        const auto zip = make_zip(entries);
        std::ofstream(args[1], std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), zip.size());
        return 0;
    }
    std::cerr << "usage: update_sign_tool keygen SECRET_OUT PUBLIC_B64_OUT | sign SECRET PACKAGE [--legacy] "
                 "[--comment TEXT] | zip OUT NAME FILE...\n";
    return 2;
}
