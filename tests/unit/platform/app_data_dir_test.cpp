// Where per-user state goes: the base directory rules for XDG_DATA_HOME, and the fallback below HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "support/env_guard.hpp"

namespace ardenfell::platform {
namespace {

using testing::EnvGuard;

TEST(AppDataDir, FollowsTheBaseDirectoryRules) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/srv/data", "/home/u", "/srv/data"},
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        // A relative value is ignored, whatever it looks like.
        {"data", "/home/u", "/home/u/.local/share"},
        {"./data", "/home/u", "/home/u/.local/share"},
        {"../data", "/home/u", "/home/u/.local/share"},
        {"~/data", "/home/u", "/home/u/.local/share"},
        {"data", std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_DATA_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        const auto dir = app_data_dir();
        EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected)
            << "XDG_DATA_HOME=" << c.xdg.value_or("(unset)") << " HOME=" << c.home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace ardenfell::platform
