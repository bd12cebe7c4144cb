/*
 * Answers the page's version call with the version text from the configuration.
 */
#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {

void app_version(AppImpl& app, Invoke call) {
    call.responder.resolve(Json(app.config().version));
}

}  // namespace ardenfell::shell::commands
