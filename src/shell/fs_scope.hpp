// The file-access scope of the built-in file commands: allowed and forbidden glob patterns, changeable at run
// time, with listeners. A path is allowed when it matches an allowed pattern and no forbidden one.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ardenfell::shell {

enum class ScopeEventKind { PathAllowed, PathForbidden };
struct ScopeEvent {
    ScopeEventKind kind;
    std::filesystem::path path;
};

class FsScope {
  public:
    FsScope(std::vector<std::string> allowed, std::vector<std::string> forbidden);

    bool is_allowed(const std::filesystem::path& path) const;

    // Patterns are globs: "*" within one path segment, "**" across segments, "?" one character,
    // "[...]" a character class.
    void allow(const std::string& pattern);   // notifies PathAllowed
    void forbid(const std::string& pattern);  // notifies PathForbidden

    std::vector<std::string> allowed_patterns() const;
    std::vector<std::string> forbidden_patterns() const;

    void listen(std::function<void(const ScopeEvent&)> listener);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> allowed_;
    std::vector<std::string> forbidden_;
    std::vector<std::function<void(const ScopeEvent&)>> listeners_;
};

// Glob matching as the scope uses it; exposed for tests.
bool glob_matches(std::string_view pattern, std::string_view path);

}  // namespace ardenfell::shell
