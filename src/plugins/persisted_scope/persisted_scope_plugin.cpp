#include "plugins/persisted_scope/persisted_scope_plugin.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.hpp"
#include "plugins/persisted_scope/patterns.hpp"
#include "shell/app.hpp"

namespace ardenfell::persisted_scope {

namespace fs = std::filesystem;

namespace {

// Adds a pattern the scope does not hold yet, so re-applying the file at every start does not pile up copies.
void add(shell::FsScope& scope, const std::string& pattern, bool allow) {
    if (pattern.empty())
        return;
    const auto present = allow ? scope.allowed_patterns() : scope.forbidden_patterns();
    if (std::find(present.begin(), present.end(), pattern) != present.end())
        return;
    if (allow)
        scope.allow(pattern);
    else
        scope.forbid(pattern);
}

std::vector<std::string> unique(std::vector<std::string> texts) {
    std::vector<std::string> out;
    for (auto& text : texts) {
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(std::move(text));
    }
    return out;
}

// Saves from several threads never interleave in the file.
std::mutex save_mutex;

}  // namespace

void forbid_own_file(shell::FsScope& scope, const fs::path& file) {
    add(scope, escape_pattern(file.generic_string()), false);
    // The scope checks paths in their resolved form; the file usually does not exist yet, so the folders
    // above it are resolved.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (!error && resolved != file)
        add(scope, escape_pattern(resolved.generic_string()), false);
}

void apply_text(shell::FsScope& scope, const std::string& text, bool allow) {
    const bool recursive = text.ends_with("**");
    const bool folder = recursive || text.ends_with("*");
    if (!folder) {
        add(scope, escape_pattern(text), allow);
        return;
    }
    fs::path path(text);
    if (path.filename() == "*" || path.filename() == "**")
        path = path.parent_path();
    const std::string base = escape_pattern(path.generic_string());
    add(scope, base, allow);
    const std::string wildcard = recursive ? "**" : "*";
    add(scope, base.empty() || base.ends_with('/') ? base + wildcard : base + "/" + wildcard, allow);
}

void restore_scope(shell::FsScope& scope, const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error))
        return;
    Scope saved;
    if (std::ifstream in{file, std::ios::binary}) {
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        saved = decode_scope(bytes).value_or(Scope{});
    }
    for (const auto& text : saved.allowed_paths)
        apply_text(scope, unescape_pattern(text), true);
    for (const auto& text : saved.forbidden_patterns)
        apply_text(scope, unescape_pattern(text), false);
    save_scope(scope, file);
}

void save_scope(const shell::FsScope& scope, const fs::path& file) {
    const Scope current{unique(scope.allowed_patterns()), unique(scope.forbidden_patterns())};
    const std::string bytes = encode_scope(current);
    std::lock_guard lock(save_mutex);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Result<void> PersistedScopePlugin::setup(shell::App& app) {
    auto data = platform::app_data_dir();
    if (!data)
        return {};
    const fs::path file = *data / app.config().identifier / kScopeFileName;
    shell::FsScope& scope = app.fs_scope();
    forbid_own_file(scope, file);
    restore_scope(scope, file);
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
