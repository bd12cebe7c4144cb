// The plugin "persisted-scope": keeps the file-access scope's run-time changes in ".persisted-scope",
// re-applies them at start and writes the file again whenever a path is allowed. Every failure is ignored.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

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

// Adds patterns the scope does not hold yet, so re-applying the file at every start does not pile up copies.
// What the scope holds is looked up once, so adding many patterns takes time in proportion to their number.
class ScopeAdditions {
  public:
    explicit ScopeAdditions(shell::FsScope& scope);
    void add(const std::string& pattern, bool allow);
    shell::FsScope& scope() { return scope_; }

  private:
    shell::FsScope& scope_;
    std::unordered_set<std::string> allowed_;
    std::unordered_set<std::string> forbidden_;
};

// The steps of the set-up, on a given scope and file.
// Forbids the file itself: its path as a pattern, and its resolved form when that differs.
void forbid_own_file(ScopeAdditions& scope, const std::filesystem::path& file);
// Allows (or forbids) one saved, un-escaped text: a recursive folder when it ends with "**", a folder when it
// ends with "*" (a last component of "*" or "**" is dropped), a single file otherwise.
void apply_text(ScopeAdditions& scope, const std::string& text, bool allow);
// Reads the file when it exists and re-applies it, then writes it back once. A file that is no regular
// file, cannot be read or is far too large counts as empty.
void restore_scope(ScopeAdditions& scope, const std::filesystem::path& file);
// Replaces the file with every allowed and forbidden pattern of the scope (failures ignored).
void save_scope(const shell::FsScope& scope, const std::filesystem::path& file);

std::unique_ptr<shell::Plugin> make_plugin();

}  // namespace ardenfell::persisted_scope
