// The arguments of the page command "plugin:upload|upload", read and checked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "shell/json.hpp"

namespace ardenfell::upload {

struct UploadRequest {
    std::uint32_t id = 0;  // names the upload in its progress events
    std::string url;
    std::string file_path;
    std::vector<std::pair<std::string, std::string>> headers;  // in name order
};

// Reads `id`, `url`, `filePath` and `headers` (an object of texts; absent or null means none). Header names
// must be HTTP tokens and values must not hold line breaks, so a value can never add a header of its own.
Result<UploadRequest> parse_upload_request(const shell::Json& args);

}  // namespace ardenfell::upload
