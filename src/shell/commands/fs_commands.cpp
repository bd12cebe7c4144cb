// Directory listing and whole-file reading under the file-access scope. The disk work runs on a worker of the
// task runtime so the event loop never waits for it; the answer finds its way back through the responder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::vector<char>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n =
            (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// The path a call names: relative to the resource directory when `base` is "resource".
Result<fs::path> resolve_path(AppImpl& app, const Invoke& call, const std::string& command) {
    auto path = call.args.value("path", Json());
    if (!path.is_string())
        return fail(invalid_args(command, "path must be a text"));
    fs::path resolved = path.get<std::string>();
    auto base = call.args.value("base", Json());
    if (base.is_string() && base.get<std::string>() == "resource") {
        resolved = app.resource_dir() / resolved;
    } else if (!base.is_null()) {
        return fail(invalid_args(command, "unknown base directory " + base.dump()));
    }
    if (!app.fs_scope().is_allowed(resolved)) {
        return fail("path not allowed on the configured scope: " + resolved.string());
    }
    return resolved;
}

Result<Json> list(const FsScope& scope, const fs::path& dir, bool recursive, std::set<fs::path>& chain) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return fail("failed to read directory " + dir.string() + ": " + ec.message());
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fail("failed to read directory " + dir.string() + ": " + ec.message());
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });

    Json out = Json::array();
    for (const auto& entry : entries) {
        if (!scope.is_allowed(entry.path()))
            continue;
        Json item = {{"name", entry.path().filename().string()}, {"path", entry.path().string()}};
        if (recursive && entry.is_directory(ec)) {
            // A link back up the tree would never end; such a folder is listed without its children.
            fs::path real = fs::canonical(entry.path(), ec);
            if (!ec && chain.insert(real).second) {
                auto children = list(scope, entry.path(), true, chain);
                chain.erase(real);
                if (!children)
                    return children;
                item["children"] = std::move(*children);
            } else {
                item["children"] = Json::array();
            }
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

void fs_read_dir(AppImpl& app, Invoke call) {
    auto path = resolve_path(app, call, "shell:fs|read_dir");
    if (!path)
        return call.responder.reject(Json(path.message()));
    const bool recursive =
        call.args.value("recursive", Json(false)).is_boolean() && call.args["recursive"].get<bool>();
    app.runtime().spawn([&scope = app.fs_scope(), dir = *path, recursive, responder = call.responder] {
        std::error_code ec;
        std::set<fs::path> chain{fs::canonical(dir, ec)};
        auto entries = list(scope, dir, recursive, chain);
        if (!entries)
            return responder.reject(Json(entries.message()));
        responder.resolve(*entries);
    });
}

void fs_read_file(AppImpl& app, Invoke call) {
    auto path = resolve_path(app, call, "shell:fs|read_file");
    if (!path)
        return call.responder.reject(Json(path.message()));
    app.runtime().spawn([file = *path, responder = call.responder] {
        std::error_code ec;
        if (fs::is_directory(file, ec)) {
            return responder.reject(
                Json("failed to read file " + file.string() + ": " + std::strerror(EISDIR)));
        }
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return responder.reject(
                Json("failed to open file " + file.string() + ": " + std::strerror(errno)));
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return responder.reject(Json("failed to read file " + file.string()));
        responder.resolve(Json(base64(bytes)));
    });
}

}  // namespace ardenfell::shell::commands
