/*
 * Tests glob_matches on its own, then FsScope, which judges a path against a list of allowed
 * patterns and a list of forbidden ones. A path passes when an allowed pattern matches it and no
 * forbidden pattern does. Dot segments and symbolic links are resolved before matching. Each call
 * to allow or forbid adds a pattern and sends one event to the listener.
 */
#include "shell/fs_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ardenfell::shell {
namespace {

namespace fs = std::filesystem;

// The matching is case sensitive and covers the whole path, so a trailing slash or a longer folder
// name makes the match fail.
TEST(GlobMatches, Patterns) {
    struct Case {
        std::string pattern, path;
        bool matches;
    };
    // "/a/?" against "/a//" fails: "?" stands for one character but not for a slash.
    const std::vector<Case> cases = {
        {"**", "/etc/passwd", true},
        {"**", "/", true},
        {"**", "", true},
        {"/home/u/**", "/home/u/a/b/c.bin", true},
        {"/home/u/**", "/home/u", false},
        {"/home/u/**", "/home/user/a", false},
        {"/home/u/*", "/home/u/a", true},
        {"/home/u/*", "/home/u/a/b", false},          // "*" stays within one segment
        {"/home/u/**/*.bin", "/home/u/x.bin", true},  // "**/" may stand for no folder
        {"/home/u/**/*.bin", "/home/u/a/b/x.bin", true},
        {"/home/u/**/*.bin", "/home/u/a/b/x.txt", false},
        {"/a/?.txt", "/a/b.txt", true},
        {"/a/?.txt", "/a/bb.txt", false},
        {"/a/?", "/a//", false},
        {"/a/[bc].txt", "/a/c.txt", true},
        {"/a/[!bc].txt", "/a/c.txt", false},
        {"/a/[!bc].txt", "/a/d.txt", true},
        {"/a/[a-c]", "/a/b", true},
        {"/a/[[]x]", "/a/[x]", true},  // a bracketed bracket is the plain character
        {"/a/[*]", "/a/*", true},
        {"/a/[*]", "/a/b", false},
        {"/a/[", "/a/[", true},  // an unclosed class is literal
        {"/a/b", "/a/b", true},
        {"/a/b", "/a/B", false},
        {"/a/b", "/a/b/", false},
    };
    // The pattern and path are printed on failure, so a broken case can be found in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
    }
}

// Each fixture makes its own folder named after the process id, so runs in parallel processes do
// not share files.
class FsScopeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("shell-scope-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "data");
        std::ofstream(root_ / "data" / ".persisted-scope") << "x";
        std::ofstream(root_ / "data" / "other") << "x";
        // The scope resolves links before it matches. The temporary folder may itself sit behind a
        // link, so patterns built from root_ must use the resolved form or they would never match.
        root_ = fs::canonical(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// "**" alone lets any absolute path through, including files outside root_.
TEST_F(FsScopeTest, AllowsEverythingButForbiddenPatterns) {
    FsScope scope({"**"}, {});
    EXPECT_TRUE(scope.is_allowed(root_ / "data" / ".persisted-scope"));
    EXPECT_TRUE(scope.is_allowed("/etc/hostname"));

    // Events are recorded only from the moment the listener is registered, so the constructor's
    // patterns produce none.
    std::vector<ScopeEvent> events;
    scope.listen([&](const ScopeEvent& event) { events.push_back(event); });
    scope.forbid((root_ / "data" / ".persisted-scope").string());

    EXPECT_FALSE(scope.is_allowed(root_ / "data" / ".persisted-scope"));
    EXPECT_TRUE(scope.is_allowed(root_ / "data" / "other"));
    // Another spelling of the same file is the same file.
    EXPECT_FALSE(scope.is_allowed(root_ / "data" / "." / ".." / "data" / ".persisted-scope"));
    // The lookups between the two calls add no events; only forbid does.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ScopeEventKind::PathForbidden);

    scope.allow((root_ / "extra" / "**").string());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, ScopeEventKind::PathAllowed);
    // The count is two: the constructor's "**" and the added "extra" pattern. The forbidden list
    // holds just the one pattern added by forbid.
    EXPECT_EQ(scope.allowed_patterns().size(), 2u);
    EXPECT_EQ(scope.forbidden_patterns().size(), 1u);
}

TEST_F(FsScopeTest, ResolvesSymbolicLinksBeforeMatching) {
    fs::create_directory_symlink(root_ / "data", root_ / "link");
    // The pattern names data, but the path below goes through link. It is refused only because the
    // link is resolved to data before matching.
    FsScope scope({"**"}, {(root_ / "data" / "**").string()});
    EXPECT_FALSE(scope.is_allowed(root_ / "link" / "other"));
    // "elsewhere" does not exist and is still judged, and allowed.
    EXPECT_TRUE(scope.is_allowed(root_ / "elsewhere"));
}

TEST_F(FsScopeTest, NothingAllowedWithoutAnAllowedPattern) {
    FsScope scope({}, {});
    EXPECT_FALSE(scope.is_allowed(root_ / "data" / "other"));
    // With no allowed pattern nothing passes. A narrow pattern lets through only what it matches.
    FsScope narrow({(root_ / "data" / "*").string()}, {});
    EXPECT_TRUE(narrow.is_allowed(root_ / "data" / "other"));
    // "data2" is not under "data/", so "*" has no segment to match.
    EXPECT_FALSE(narrow.is_allowed(root_ / "data2"));
}

}  // namespace
}  // namespace ardenfell::shell
