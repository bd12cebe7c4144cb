// The start-up check of the compiled values, with each value made faulty in turn.
#include <gtest/gtest.h>

#include <functional>

#include "app/config/compiled_config.hpp"
#include "app/config/config_check.hpp"

namespace ardenfell::app {
namespace {

// Runs check_compiled_config on the compiled values, which must pass. It then runs it on copies
// with one value spoiled at a time, and each copy must fail with an exact message. The message
// quotes the value and then gives the error text of the parser that rejected it, such as the
// version parser's "unexpected end of input while parsing minor version number".
TEST(CompiledConfigCheck, TheCompiledValuesPass) {
    const auto checked = check_compiled_config(compiled_config(), compiled_updater_settings());
    EXPECT_TRUE(checked) << checked.message();
}

TEST(CompiledConfigCheck, EachFaultyValueStopsWithItsMessage) {
    struct Case {
        std::function<void(shell::Config&, updater::Settings&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](shell::Config& c, updater::Settings&) { c.version = "2026.24"; },
         "the compiled version `2026.24` is not a semantic version: unexpected end of input while parsing "
         "minor version number"},
        {[](shell::Config& c, updater::Settings&) { c.version = "v2026.24.0"; },
         "the compiled version `v2026.24.0` is not a semantic version: unexpected character 'v' while "
         "parsing major version number"},
        {[](shell::Config&, updater::Settings& u) { u.endpoints->push_back("updates.example/check"); },
         "the compiled update endpoint `updates.example/check` is not a URL: invalid URL: Bad scheme"},
        {[](shell::Config&, updater::Settings& u) { u.endpoints = {{"https://exa mple/api"}}; },
         "the compiled update endpoint `https://exa mple/api` is not a URL: invalid URL: Bad hostname"},
        {[](shell::Config& c, updater::Settings&) {
             // Only the second pattern is faulty, and the message quotes just that entry, so each
             // scope entry is checked on its own.
             c.security.http_scope = {"http://*/", "http//*"};
         },
         "the compiled HTTP scope `http//*` is not a URL pattern: invalid URL: Bad scheme"},
        {[](shell::Config& c, updater::Settings&) { c.dev_url = "http://"; },
         "the compiled development address `http://` is not a URL: invalid URL: No host part in the URL"},
        {[](shell::Config& c, updater::Settings&) {
             c.security.shell_open_pattern = "^((mailto:\\w+)|(tel:\\w+).+";
         },
         "the compiled shell-open pattern `^((mailto:\\w+)|(tel:\\w+).+` is not a regular expression: "
         "Mismatched '(' and ')' in regular expression"},
    };
    for (const auto& c : cases) {
        // Fresh copies are made for each case, so one spoiled value never carries over into the
        // next.
        shell::Config config = compiled_config();
        updater::Settings updater = compiled_updater_settings();
        c.spoil(config, updater);
        const auto checked = check_compiled_config(config, updater);
        // ASSERT ends the whole test at the first case that passes the check, so later cases run
        // only while earlier ones fail as expected.
        ASSERT_FALSE(checked) << c.message;
        EXPECT_EQ(checked.message(), c.message);
    }
}

}  // namespace
}  // namespace ardenfell::app
