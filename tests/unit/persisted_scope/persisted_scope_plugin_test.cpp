/*
 * Checks how the persisted-scope plugin keeps a filesystem scope across starts. The fixture points
 * XDG_DATA_HOME at a scratch folder and gives the plugin a FakeApp whose scope allows "**". Setup
 * reads .persisted-scope in the app's identifier folder, applies the saved patterns and forbids
 * that file itself. Later allow calls on the scope save its patterns back to the file, but forbid
 * calls alone do not. Each case prepares the file before setup, because setup is where the file is
 * read.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "plugins/persisted_scope/persisted_scope_plugin.hpp"
#include "plugins/persisted_scope/scope_file.hpp"
#include "support/env_guard.hpp"
#include "support/fake_app.hpp"
#include "support/scratch_files.hpp"
#include "support/unreadable_files.hpp"
#include "support/watchdog.hpp"

namespace ardenfell::persisted_scope {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::FakeApp;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

class PersistedScopeTest : public ::testing::Test {
  protected:
    // The plugin works on whatever scope app.scope points at, so tests that need an empty or fresh
    // scope repoint it before calling setup.
    PersistedScopeTest() { app.scope = &scope; }

    fs::path folder() const { return data.path() / app.config().identifier; }
    fs::path file() const { return folder() / ".persisted-scope"; }

    Scope file_scope() const {
        const std::string bytes = read_file(file());
        std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        // A file that does not decode yields a scope whose only pattern is "<unreadable>", so a
        // comparison fails with a visible value instead of throwing.
        return decode_scope(raw).value_or(Scope{{"<unreadable>"}, {}});
    }

    ScratchDir data;
    // Declared after data, so the scratch path already exists when the variable is set from it.
    EnvGuard xdg{"XDG_DATA_HOME", data.path().string()};
    shell::FsScope scope{{"**"}, {}};
    FakeApp app;
    PersistedScopePlugin plugin;
};

TEST_F(PersistedScopeTest, WithoutAFileItForbidsItsOwnFileAndWritesNothing) {
    ASSERT_TRUE(plugin.setup(app).ok());
    EXPECT_FALSE(scope.is_allowed(file()));
    EXPECT_TRUE(scope.is_allowed(folder() / ".window-state"));
    EXPECT_FALSE(fs::exists(file()));
    // Forbidding alone never triggers a save, so the file still does not exist afterwards.
    scope.forbid("/elsewhere/**");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PersistedScopeTest, OwnFileIsForbiddenThroughALinkedFolderToo) {
    fs::create_directories(data.path() / "real");
    fs::create_symlink(data.path() / "real", data.path() / "link");
    // Overrides the fixture's value with the linked folder. The own-file rule must hold under both
    // the link path and the resolved real path.
    EnvGuard linked("XDG_DATA_HOME", (data.path() / "link").string());
    fs::create_directories(data.path() / "real" / app.config().identifier);
    ASSERT_TRUE(plugin.setup(app).ok());
    EXPECT_FALSE(scope.is_allowed(data.path() / "link" / app.config().identifier / ".persisted-scope"));
    EXPECT_FALSE(scope.is_allowed(data.path() / "real" / app.config().identifier / ".persisted-scope"));
}

TEST_F(PersistedScopeTest, SavedEscapedPatternsAreReappliedPlainAndTheFileRewritten) {
    const fs::path base = data.path() / "files";
    const std::string odd = (base / "a[1]").string();  // a folder whose name holds a bracket pair
    fs::create_directories(folder());
    // Escaped once and twice, the way the scope's own patterns look after passing through the file.
    const std::string once = "/a[[]1[]]";
    // once is "/a[1]" with each bracket written as a one-character class, [[] for [ and []] for ].
    // twice escapes that text a second time, and it must still unwind to the plain folder name.
    const std::string twice = "/a[[][[][]]1[[][]][]]";
    write_file(file(), encode_scope(Scope{{base.string() + once + "/**", base.string() + "/single[*]file"},
                                          {base.string() + twice + "/secret", base.string() + "/hidden/*"}}));
    // Starts from an empty scope, so every allowed path below comes only from the file.
    shell::FsScope narrow{{}, {}};
    app.scope = &narrow;
    ASSERT_TRUE(plugin.setup(app).ok());

    EXPECT_TRUE(narrow.is_allowed(odd));
    EXPECT_TRUE(narrow.is_allowed(odd + "/deep/down.txt"));
    // The forbid pattern was saved double-escaped, yet it still matches the plain folder.
    EXPECT_FALSE(narrow.is_allowed(odd + "/secret"));
    // [*] is a literal star, so only the name with a real * in it matches.
    EXPECT_TRUE(narrow.is_allowed(base / "single*file"));
    EXPECT_FALSE(narrow.is_allowed(base / "singleXfile"));
    // The brackets in the folder name are not read as a character class, so a1 stays outside.
    EXPECT_FALSE(narrow.is_allowed(base / "a1"));

    // The file is written again at once with what the scope now holds.
    const Scope written = file_scope();
    EXPECT_EQ(written.allowed_paths, narrow.allowed_patterns());
    EXPECT_EQ(written.forbidden_patterns, narrow.forbidden_patterns());
    const std::string escaped = base.string() + once;
    EXPECT_EQ(written.allowed_paths,
              (std::vector<std::string>{escaped, escaped + "/**", base.string() + "/single[*]file"}));

    // A second start reads its own file back and ends with the same scope and the same file.
    shell::FsScope again{{}, {}};
    app.scope = &again;
    PersistedScopePlugin second;
    ASSERT_TRUE(second.setup(app).ok());
    EXPECT_EQ(again.allowed_patterns(), narrow.allowed_patterns());
    EXPECT_EQ(again.forbidden_patterns(), narrow.forbidden_patterns());
    EXPECT_EQ(file_scope(), written);
}

TEST_F(PersistedScopeTest, MalformedFileIsTreatedAsEmptyAndRewritten) {
    fs::create_directories(folder());
    write_file(file(), "nonsense");
    // Setup still succeeds. The scope keeps its "**", and that replaces the nonsense in the file.
    ASSERT_TRUE(plugin.setup(app).ok());
    EXPECT_EQ(file_scope().allowed_paths, std::vector<std::string>{"**"});
    EXPECT_FALSE(scope.is_allowed(file()));
}

TEST_F(PersistedScopeTest, AFileThatCannotBeReadGivesAnEmptyScopeWithoutWaiting) {
    auto cases = testing::unreadable_files();
    cases.push_back({"a file far too large", [](const fs::path& f) {
                         // A single pattern two MiB long.
                         write_file(f, encode_scope(Scope{{std::string(2 * 1024 * 1024, 'x')}, {}}));
                     }});
    // Each case starts from a wiped folder, a fresh scope, and a fresh plugin that shadows the
    // fixture's. Setup must finish within five seconds.
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make(file());
        shell::FsScope fresh{{"**"}, {}};
        app.scope = &fresh;
        PersistedScopePlugin plugin;
        bool ok = false;
        ASSERT_TRUE(testing::finishes_within(std::chrono::seconds(5), [&] { ok = plugin.setup(app).ok(); }))
            << c.name << ": the set-up hangs";
        EXPECT_TRUE(ok) << c.name;
        // The scope is left as it was, with only the plugin's own file forbidden.
        EXPECT_EQ(fresh.allowed_patterns(), std::vector<std::string>{"**"}) << c.name;
        EXPECT_FALSE(fresh.is_allowed(file())) << c.name;
    }
}

TEST_F(PersistedScopeTest, ManyPatternsAreAppliedInTimeInProportionToTheirNumber) {
    fs::create_directories(folder());
    Scope many;
    // Counting from 100000 keeps all 65000 patterns distinct and of one length, so none collapse
    // into another.
    for (int i = 0; i < 65000; ++i)
        many.allowed_paths.push_back("/" + std::to_string(100000 + i));
    write_file(file(), encode_scope(many));
    shell::FsScope fresh{{}, {}};
    app.scope = &fresh;
    // The result of setup is ignored here; only the time limit and the counts below matter.
    ASSERT_TRUE(testing::finishes_within(std::chrono::seconds(5), [&] { (void)plugin.setup(app); }))
        << "65000 saved patterns delay the start";
    EXPECT_EQ(fresh.allowed_patterns().size(), many.allowed_paths.size());
    EXPECT_EQ(file_scope().allowed_paths.size(), many.allowed_paths.size());
}

TEST_F(PersistedScopeTest, SavesReplaceTheFileAndTheLastOneHasTheLatestScope) {
    ASSERT_TRUE(plugin.setup(app).ok());
    scope.allow("/first/**");
    // A reader that had the file open keeps what it opened: the new content comes as a new file.
    const int old = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const std::string before = read_file(file());
    scope.allow("/second/**");
    char buf[4096];
    const ssize_t got = ::pread(old, buf, sizeof buf, 0);
    ::close(old);
    // A failed pread (negative result) is treated as an empty read, which then fails the
    // comparison.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), before);

    // Allowed from several threads at once: whatever order the saves take, the file ends with everything.
    std::vector<std::thread> threads;
    // Eight threads times 25 allows add 200 patterns, each allow racing the others' saves.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
                scope.allow("/t" + std::to_string(t) + "/" + std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(file_scope().allowed_paths, scope.allowed_patterns());
}

TEST_F(PersistedScopeTest, AllowingAPathSavesForbiddingDoesNot) {
    ASSERT_TRUE(plugin.setup(app).ok());
    scope.forbid("/x/**");
    EXPECT_FALSE(fs::exists(file()));
    scope.allow("/y/**");
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(file_scope().allowed_paths, (std::vector<std::string>{"**", "/y/**"}));
    EXPECT_EQ(file_scope().forbidden_patterns.back(), "/x/**");
}

TEST_F(PersistedScopeTest, NoDataFolderDoesNothing) {
    // With neither variable set there is no data folder, and setup succeeds without forbidding
    // anything.
    EnvGuard no_xdg("XDG_DATA_HOME", std::nullopt);
    EnvGuard no_home("HOME", std::nullopt);
    ASSERT_TRUE(plugin.setup(app).ok());
    EXPECT_TRUE(scope.forbidden_patterns().empty());
}

}  // namespace
}  // namespace ardenfell::persisted_scope
