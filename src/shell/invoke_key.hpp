// The per-process secret that only the injected page script knows; every bridge message must carry it.
#pragma once

#include <string>

namespace ardenfell::shell {

// 32 random bytes from the operating system's cryptographic source, as 64 hexadecimal digits. The same for
// the whole process.
const std::string& invoke_key();

}  // namespace ardenfell::shell
