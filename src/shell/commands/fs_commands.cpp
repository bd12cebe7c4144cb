// Directory listing and file reading (whole or a byte range) under the file-access scope. The disk work runs
// on a worker of the task runtime so the event loop never waits for it; the answer finds its way back through
// the responder.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "common/base64.hpp"
#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {
namespace {

namespace fs = std::filesystem;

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

// The most one read answers. Firmware images are far smaller and the interface reads in slices of 128 KiB;
// a read of more, or of a file without end, is refused rather than left to fill the memory.
constexpr std::uint64_t kMaxReadBytes = 32 * 1024 * 1024;

// A file opened for reading with close-on-exec ("e"), so no child started meanwhile inherits it.
using InFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

InFile open_for_reading(const fs::path& file) {
    return InFile(std::fopen(file.c_str(), "rbe"), &std::fclose);
}

// The bytes of a file from `offset`, at most `length` of them, and no more than the file held when the read
// began: a file that grows meanwhile is read to its old end. A file that states no size (those under /proc
// say 0, a pipe or a device cannot say) is read on in pieces until it ends. Either way an answer of more than
// kMaxReadBytes is refused. A failure carries the reason's text.
Result<std::string> read_range(std::FILE* in, std::uint64_t offset, std::uint64_t length) {
    std::uint64_t size = 0;
    if (::fseeko(in, 0, SEEK_END) == 0) {
        const off_t end = ::ftello(in);
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::rewind(in);  // back to the start, error and end flags cleared
    const bool sized = size > 0;
    const std::uint64_t wanted = sized ? (offset < size ? std::min(length, size - offset) : 0) : length;
    if (wanted > kMaxReadBytes && sized)
        return fail(std::generic_category().message(EFBIG));
    // A position the file cannot reach holds nothing; a file that cannot seek is read from its start.
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > 0 && ::fseeko(in, static_cast<off_t>(std::min(offset, kMaxOffset)), SEEK_SET) != 0)
        return std::string();
    // One byte past the maximum tells a file without end from one that ends right at it.
    const std::uint64_t limit = std::min(wanted, kMaxReadBytes + 1);
    std::string bytes(sized ? limit : 0, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    char piece[64 * 1024];
    while (!sized && !std::feof(in) && !std::ferror(in) && bytes.size() < limit) {
        const std::size_t want = std::min<std::uint64_t>(sizeof piece, limit - bytes.size());
        bytes.append(piece, std::fread(piece, 1, want, in));
    }
    if (std::ferror(in))
        return fail(std::generic_category().message(EIO));
    if (bytes.size() > kMaxReadBytes)
        return fail(std::generic_category().message(EFBIG));
    return bytes;
}

// An optional byte count or position: absent (or null) gives `fallback`.
Result<std::uint64_t> byte_arg(const Invoke& call, const char* name, std::uint64_t fallback) {
    auto value = call.args.value(name, Json());
    if (value.is_null())
        return fallback;
    if (!value.is_number_unsigned())
        return fail(
            invalid_args("shell:fs|read_file", std::string(name) + " must be a whole number of 0 or more"));
    return value.get<std::uint64_t>();
}

}  // namespace

void fs_read_dir(AppImpl& app, Invoke call) {
    auto path = resolve_path(app, call, "shell:fs|read_dir");
    if (!path)
        return call.responder.reject(Json(path.message()));
    const bool recursive =
        call.args.value("recursive", Json(false)).is_boolean() && call.args["recursive"].get<bool>();
    // The scope belongs to the application, which is never destroyed (how the process ends: runtime.hpp).
    app.runtime().spawn([&scope = app.fs_scope(), dir = *path, recursive, responder = call.responder] {
        std::error_code ec;
        std::set<fs::path> chain{fs::canonical(dir, ec)};
        auto entries = list(scope, dir, recursive, chain);
        if (!entries)
            return responder.reject(Json(entries.message()));
        responder.resolve(*entries);
    });
}

// Answers the base64 of the file's bytes from `offset` (default 0), at most `length` of them (default: to the
// end); fewer when the file ends sooner, none at or past its end.
void fs_read_file(AppImpl& app, Invoke call) {
    auto path = resolve_path(app, call, "shell:fs|read_file");
    if (!path)
        return call.responder.reject(Json(path.message()));
    auto offset = byte_arg(call, "offset", 0);
    if (!offset)
        return call.responder.reject(Json(offset.message()));
    auto length = byte_arg(call, "length", std::numeric_limits<std::uint64_t>::max());
    if (!length)
        return call.responder.reject(Json(length.message()));
    app.runtime().spawn([file = *path, offset = *offset, length = *length, responder = call.responder] {
        std::error_code ec;
        if (fs::is_directory(file, ec)) {
            return responder.reject(Json("failed to read file " + file.string() + ": " +
                                         std::generic_category().message(EISDIR)));
        }
        InFile in = open_for_reading(file);
        if (!in)
            return responder.reject(
                Json("failed to open file " + file.string() + ": " + std::generic_category().message(errno)));
        auto bytes = read_range(in.get(), offset, length);
        if (!bytes)
            return responder.reject(Json("failed to read file " + file.string() + ": " + bytes.message()));
        Json encoded = base64_encode(*bytes);
        *bytes = std::string();
        responder.resolve(encoded);
    });
}

}  // namespace ardenfell::shell::commands
