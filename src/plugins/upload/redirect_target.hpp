// Where a redirect leads, and whether it stays on the device's own address (scheme, host and port): an upload
// follows a redirect only there, so the image never goes to another machine.
#pragma once

#include <string>
#include <string_view>

namespace ardenfell::upload {

struct RedirectTarget {
    std::string url;  // resolved against the current address; the Location text itself when it cannot be
    bool same_address = false;
};

RedirectTarget resolve_redirect(const std::string& current_url, std::string_view location);

}  // namespace ardenfell::upload
