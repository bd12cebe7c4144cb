// The page side of the command bridge: one script, made per window from the embedded template.
#pragma once

#include <string>

#include "shell/origin.hpp"

namespace ardenfell::shell::bridge {

// The name of the WebKit script message handler the page script posts to.
inline constexpr const char* kMessageHandlerName = "ardenfell";

// The script with the invoke key, the window's label and the application's origin filled in.
std::string page_script(const std::string& key, const std::string& label, const Origin& base);

}  // namespace ardenfell::shell::bridge
