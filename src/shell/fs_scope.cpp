/*
 * Decides whether a file path lies inside the file-access scope by glob-matching it against
 * run-time-extensible pattern lists. A path is first brought to an absolute form with its existing
 * part resolved. It is then tested against every forbidden pattern before any allowed one, so a
 * forbid always wins and a path matching nothing is refused. One mutex guards the two lists and
 * the listeners. allow and forbid copy the listeners under it and call them only after releasing
 * it.
 */
#include "shell/fs_scope.hpp"

#include <system_error>

namespace ardenfell::shell {
namespace {

// Matches a "[...]" class at pattern[pi] against c. Gives the index after the class, or npos when the class
// is not closed (then "[" is taken literally).
std::size_t match_class(std::string_view pattern, std::size_t pi, char c, bool& matched) {
    // The class starts after "[", and a leading "!" or "^" inverts it.
    std::size_t i = pi + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool hit = false;
    bool first = true;
    // The first member may be "]" itself, so "[]a]" matches "]" or "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char lo = pattern[i];
        // A range needs a character after "-" that is not "]". So "[a-]" holds the two members "a"
        // and "-", and "[a-c]" holds "a" through "c".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            char hi = pattern[i + 2];
            if (lo <= c && c <= hi)
                hit = true;
            i += 3;
        } else {
            if (lo == c)
                hit = true;
            ++i;
        }
    }
    if (i >= pattern.size())
        return std::string_view::npos;
    // A class never matches "/", so, like "?", it stays inside one path segment.
    matched = (hit != negate) && c != '/';
    return i + 1;
}

bool match_from(std::string_view p, std::size_t pi, std::string_view s, std::size_t si) {
    while (pi < p.size()) {
        char pc = p[pi];
        if (pc == '*') {
            // A single "*" stops at "/", while "**" may cross it. Each possible end of the run is
            // tried, shortest first: "*.txt" against "a.txt" tries the rest at "a.txt", then
            // ".txt", which matches.
            bool across = pi + 1 < p.size() && p[pi + 1] == '*';
            std::size_t next = pi + (across ? 2 : 1);
            // "**/" also matches no folder at all.
            if (across && next < p.size() && p[next] == '/' && match_from(p, next + 1, s, si))
                return true;
            for (std::size_t k = si;; ++k) {
                if (match_from(p, next, s, k))
                    return true;
                if (k >= s.size() || (!across && s[k] == '/'))
                    return false;
            }
        }
        // From here on, each pattern character needs one path character.
        if (si >= s.size())
            return false;
        if (pc == '?') {
            if (s[si] == '/')
                return false;
            ++pi;
            ++si;
            continue;
        }
        if (pc == '[') {
            bool matched = false;
            std::size_t after = match_class(p, pi, s[si], matched);
            // An unclosed "[" falls through and must equal the path character literally.
            if (after != std::string_view::npos) {
                if (!matched)
                    return false;
                pi = after;
                ++si;
                continue;
            }
        }
        if (pc != s[si])
            return false;
        ++pi;
        ++si;
    }
    // The whole path must be consumed, so a pattern matching only a prefix fails: "/a" does not
    // match "/a/b".
    return si == s.size();
}

// The form a path is checked in: absolute, with "." and ".." and symbolic links of its existing part
// resolved.
std::string checked_form(const std::filesystem::path& path) {
    std::error_code ec;
    // weakly_canonical resolves the existing part and normalises the rest, so a file not yet
    // created can still be checked. On any error the path is only normalised lexically, and a
    // relative path then stays relative.
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return path.lexically_normal().generic_string();
    return canonical.generic_string();
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view path) {
    return match_from(pattern, 0, path, 0);
}

FsScope::FsScope(std::vector<std::string> allowed, std::vector<std::string> forbidden)
    : allowed_(std::move(allowed)), forbidden_(std::move(forbidden)) {}

bool FsScope::is_allowed(const std::filesystem::path& path) const {
    // The form is computed before locking, so the filesystem access never runs under the mutex.
    const std::string form = checked_form(path);
    std::lock_guard lock(mutex_);
    for (const auto& pattern : forbidden_) {
        if (glob_matches(pattern, form))
            return false;
    }
    for (const auto& pattern : allowed_) {
        if (glob_matches(pattern, form))
            return true;
    }
    return false;
}

void FsScope::allow(const std::string& pattern) {
    std::vector<std::function<void(const ScopeEvent&)>> listeners;
    {
        std::lock_guard lock(mutex_);
        allowed_.push_back(pattern);
        // Listeners are copied under the lock and called outside it, so a listener can call back
        // into the scope without deadlocking on the non-recursive mutex.
        listeners = listeners_;
    }
    for (const auto& listener : listeners)
        listener(ScopeEvent{ScopeEventKind::PathAllowed, pattern});
}

void FsScope::forbid(const std::string& pattern) {
    std::vector<std::function<void(const ScopeEvent&)>> listeners;
    {
        std::lock_guard lock(mutex_);
        forbidden_.push_back(pattern);
        listeners = listeners_;
    }
    for (const auto& listener : listeners)
        listener(ScopeEvent{ScopeEventKind::PathForbidden, pattern});
}

std::vector<std::string> FsScope::allowed_patterns() const {
    std::lock_guard lock(mutex_);
    return allowed_;
}

std::vector<std::string> FsScope::forbidden_patterns() const {
    std::lock_guard lock(mutex_);
    return forbidden_;
}

void FsScope::listen(std::function<void(const ScopeEvent&)> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

}  // namespace ardenfell::shell
