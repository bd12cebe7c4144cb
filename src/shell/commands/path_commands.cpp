/*
 * Built-in path commands. path_join joins a list of text pieces with std::filesystem rules,
 * normalises the result lexically and answers with that text. path_resource_dir answers with the
 * app's resource folder.
 */
#include <filesystem>

#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {

void path_join(AppImpl&, Invoke call) {
    auto paths = call.args.find("paths");
    if (paths == call.args.end() || !paths->is_array()) {
        return call.responder.reject(Json(invalid_args("shell:path|join", "paths must be a list of texts")));
    }
    std::filesystem::path joined;
    for (const auto& piece : *paths) {
        if (!piece.is_string()) {
            return call.responder.reject(
                Json(invalid_args("shell:path|join", "paths must be a list of texts")));
        }
        // An absolute piece replaces everything joined before it, as std::filesystem's /= does.
        joined /= piece.get<std::string>();
    }
    // Trailing slashes are cut, but a lone "/" is kept. For example, ["a","b/"] normalises to
    // "a/b/" and is answered as "a/b". An empty list normalises to "" and is answered as ".".
    std::string text = joined.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    call.responder.resolve(Json(text.empty() ? std::string(".") : text));
}

void path_resource_dir(AppImpl& app, Invoke call) {
    call.responder.resolve(Json(app.resource_dir().string()));
}

}  // namespace ardenfell::shell::commands
