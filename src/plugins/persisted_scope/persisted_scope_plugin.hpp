// The plugin "persisted-scope": keeps the file-access scope's run-time changes in ".persisted-scope",
// re-applies them at start and writes the file again whenever a path is allowed. Every failure is ignored.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "plugins/persisted_scope/scope_file.hpp"
#include "shell/fs_scope.hpp"
#include "shell/plugin.hpp"

namespace ardenfell::persisted_scope {

inline constexpr const char* kScopeFileName = ".persisted-scope";

class PersistedScopePlugin : public shell::Plugin {
  public:
    std::string name() const override { return "persisted-scope"; }
    Result<void> setup(shell::App& app) override;
};

// The steps of the set-up, on a given scope and file.
// Forbids the file itself: its path as a pattern, and its resolved form when that differs.
void forbid_own_file(shell::FsScope& scope, const std::filesystem::path& file);
// Allows (or forbids) one saved, un-escaped text: a recursive folder when it ends with "**", a folder when it
// ends with "*" (a last component of "*" or "**" is dropped), a single file otherwise.
void apply_text(shell::FsScope& scope, const std::string& text, bool allow);
// Reads the file when it exists and re-applies it, then writes it back once.
void restore_scope(shell::FsScope& scope, const std::filesystem::path& file);
// Writes every allowed and forbidden pattern of the scope (failures ignored).
void save_scope(const shell::FsScope& scope, const std::filesystem::path& file);

std::unique_ptr<shell::Plugin> make_plugin();

}  // namespace ardenfell::persisted_scope
