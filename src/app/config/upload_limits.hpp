// The limits of every firmware upload, compiled in.
#pragma once

#include "plugins/upload/transfer_limits.hpp"

namespace ardenfell::app {

upload::TransferLimits upload_limits();

}  // namespace ardenfell::app
