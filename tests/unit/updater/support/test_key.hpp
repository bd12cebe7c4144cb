// The project's test update key (tests/fixtures/update-key).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "support/signing.hpp"

namespace ardenfell::updater::testing {

// ARDENFELL_TEST_KEY_DIR must be defined as a macro when this is compiled.
inline SecretKey test_secret() {
    return load_secret(std::string(ARDENFELL_TEST_KEY_DIR) + "/secret.key");
}

// Returns the first line only, or an empty string if the file cannot be opened.
inline std::string test_public_base64() {
    std::ifstream in(std::string(ARDENFELL_TEST_KEY_DIR) + "/public.key.b64");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace ardenfell::updater::testing
