#include "plugins/persisted_scope/persisted_scope_plugin.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "plugins/persisted_scope/patterns.hpp"
#include "shell/app.hpp"

namespace ardenfell::persisted_scope {

namespace fs = std::filesystem;

namespace {

// The largest file read back. The program writes a few dozen bytes per pattern and normally no file at all;
// anything larger was not written by it and counts as unreadable.
constexpr std::size_t kLargestScopeFile = 1024 * 1024;

std::vector<std::string> unique(std::vector<std::string> texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());  // never moves, so the views into it stay valid
    std::unordered_set<std::string_view> seen;
    for (auto& text : texts) {
        if (seen.contains(text))
            continue;
        out.push_back(std::move(text));
        seen.insert(out.back());
    }
    return out;
}

// Saves from several threads never interleave, and the later save always writes the later copy.
std::mutex save_mutex;

}  // namespace

ScopeAdditions::ScopeAdditions(shell::FsScope& scope) : scope_(scope) {
    for (auto& pattern : scope.allowed_patterns())
        allowed_.insert(std::move(pattern));
    for (auto& pattern : scope.forbidden_patterns())
        forbidden_.insert(std::move(pattern));
}

void ScopeAdditions::add(const std::string& pattern, bool allow) {
    if (pattern.empty() || !(allow ? allowed_ : forbidden_).insert(pattern).second)
        return;
    if (allow)
        scope_.allow(pattern);
    else
        scope_.forbid(pattern);
}

void forbid_own_file(ScopeAdditions& scope, const fs::path& file) {
    scope.add(escape_pattern(file.generic_string()), false);
    // The scope checks paths in their resolved form; the file usually does not exist yet, so the folders
    // above it are resolved.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (!error && resolved != file)
        scope.add(escape_pattern(resolved.generic_string()), false);
}

void apply_text(ScopeAdditions& scope, const std::string& text, bool allow) {
    const bool recursive = text.ends_with("**");
    const bool folder = recursive || text.ends_with("*");
    if (!folder) {
        scope.add(escape_pattern(text), allow);
        return;
    }
    fs::path path(text);
    if (path.filename() == "*" || path.filename() == "**")
        path = path.parent_path();
    const std::string base = escape_pattern(path.generic_string());
    scope.add(base, allow);
    const std::string wildcard = recursive ? "**" : "*";
    scope.add(base.empty() || base.ends_with('/') ? base + wildcard : base + "/" + wildcard, allow);
}

void restore_scope(ScopeAdditions& scope, const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error))
        return;
    // A folder, a FIFO, a file that cannot be read or one far too large: an empty scope, and never a wait.
    Scope saved;
    if (auto bytes = platform::read_regular_file(file, kLargestScopeFile))
        saved = decode_scope(*bytes).value_or(Scope{});
    for (const auto& text : saved.allowed_paths)
        apply_text(scope, unescape_pattern(text), true);
    for (const auto& text : saved.forbidden_patterns)
        apply_text(scope, unescape_pattern(text), false);
    save_scope(scope.scope(), file);
}

void save_scope(const shell::FsScope& scope, const fs::path& file) {
    std::lock_guard lock(save_mutex);
    // Taken under the lock: of two saves, the one that writes last has the later copy.
    const Scope current{unique(scope.allowed_patterns()), unique(scope.forbidden_patterns())};
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return;
    // As with the folder: a failed write leaves the last saved file whole, the scope in memory still holds
    // for this run, and the next grant writes the whole scope again.
    (void)platform::replace_file(file, encode_scope(current));
}

Result<void> PersistedScopePlugin::setup(shell::App& app) {
    auto data = platform::app_data_dir();
    if (!data)
        return {};
    const fs::path file = *data / app.config().identifier / kScopeFileName;
    shell::FsScope& scope = app.fs_scope();
    ScopeAdditions additions(scope);
    forbid_own_file(additions, file);
    restore_scope(additions, file);
    shell::FsScope* target = &scope;
    scope.listen([target, file](const shell::ScopeEvent& event) {
        if (event.kind == shell::ScopeEventKind::PathAllowed)
            save_scope(*target, file);
    });
    return {};
}

std::unique_ptr<shell::Plugin> make_plugin() {
    return std::make_unique<PersistedScopePlugin>();
}

}  // namespace ardenfell::persisted_scope
