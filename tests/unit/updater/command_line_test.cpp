/*
 * Checks the installer command-line builders and escape_launch_arg. nsis_command_line and
 * msi_command_line each return the file to start, one parameters string, and the argument list an
 * installer reads back out of that string. The install mode picks the switches; program arguments
 * follow /ARGS or go into the launch property; the extra installer arguments come last.
 * escape_launch_arg quotes each program argument so it survives inside the MSI property value.
 */
#include <gtest/gtest.h>

#include "updater/command_line.hpp"

using namespace ardenfell::updater;

namespace {
// Stands in for the configured installer arguments, which are appended to every command line.
const std::vector<std::string> kExtra = {"/R", "/S"};
}

TEST(CommandLineTest, NsisWithoutAndWithProgramArguments) {
    auto c = nsis_command_line("/tmp/.tmpAbc123/.tmp.exe", "passive", {}, kExtra);
    EXPECT_EQ(c.file, "/tmp/.tmpAbc123/.tmp.exe");
    // Passive mode adds /P /R /NS before /UPDATE; with no program arguments, /ARGS is followed
    // directly by the extras.
    EXPECT_EQ(c.parameters, "/P /R /NS /UPDATE /ARGS /R /S");
    c = nsis_command_line("x.exe", "passive", {"--flag=a b", "two"}, kExtra);
    EXPECT_EQ(c.parameters, "/P /R /NS /UPDATE /ARGS --flag=a b two /R /S");
    // Quiet mode swaps /P for /S; basicUi adds no mode switches at all.
    EXPECT_EQ(nsis_command_line("x.exe", "quiet", {}, kExtra).parameters, "/S /R /NS /UPDATE /ARGS /R /S");
    EXPECT_EQ(nsis_command_line("x.exe", "basicUi", {}, kExtra).parameters, "/UPDATE /ARGS /R /S");
}

TEST(CommandLineTest, MsiFromSystemRootOrSearchPath) {
    auto c = msi_command_line("/tmp/.tmpAbc123/app.msi", std::nullopt, "passive", {}, kExtra);
    // With no system root, the bare msiexec.exe is left to the search path.
    EXPECT_EQ(c.file, "msiexec.exe");
    EXPECT_EQ(
        c.parameters,
        "/i \"/tmp/.tmpAbc123/app.msi\" /passive /promptrestart /R /S AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    c = msi_command_line("C:\\Temp\\a.msi", std::string("C:\\Windows"), "passive", {"--flag=a b"}, kExtra);
    // A system root gives the System32 path, joined with backslashes.
    EXPECT_EQ(c.file, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(c.parameters,
              "/i \"C:\\Temp\\a.msi\" /passive /promptrestart /R /S AUTOLAUNCHAPP=True "
              "LAUNCHAPPARGS=\"--flag=\"\"a b\"\"\"");
    EXPECT_EQ(msi_command_line("a.msi", std::nullopt, "quiet", {}, kExtra).parameters.substr(0, 17),
              "/i \"a.msi\" /quiet");
}

TEST(CommandLineTest, LaunchArgumentEscaping) {
    struct Case {
        const char* arg;
        const char* escaped;
    };
    // Rules shown: an empty argument becomes a doubled pair of quotes; arguments without spaces
    // pass unchanged; an argument with a space is quoted whole, or only after its first "=" when
    // it starts with "-"; each embedded quote is doubled twice.
    const Case cases[] = {
        {"", "\"\"\"\""},
        {"plain", "plain"},
        {"--flag=value", "--flag=value"},
        {"--flag=a b", "--flag=\"\"a b\"\""},
        {"-x=a=b c", "-x=\"\"a=b c\"\""},
        {"two words", "\"\"two words\"\""},
        {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
        {"--q=\"x\"", "--q=\"\"\"\"\"\"x\"\"\"\"\"\""},
        {"a=b c", "\"\"a=b c\"\""},  // only an argument starting with "-" keeps its name outside the quotes
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_launch_arg(c.arg), c.escaped) << c.arg;
    auto line = msi_command_line("a.msi", std::nullopt, "passive", {"", "x y"}, kExtra);
    // Escaped arguments are joined by a single space inside the property.
    EXPECT_NE(line.parameters.find("LAUNCHAPPARGS=\"\"\"\"\" \"\"x y\"\"\""), std::string::npos)
        << line.parameters;
}

TEST(CommandLineTest, ArgumentsAreWhatTheInstallerReadsOutOfTheText) {
    // The quotes around the path and the property value delimit; a doubled quote in the value is one quote.
    struct Case {
        std::vector<std::string> program_args;
        std::string launch;
    };
    const Case cases[] = {
        {{}, "LAUNCHAPPARGS="},
        {{"--flag=a b"}, "LAUNCHAPPARGS=--flag=\"a b\""},
        {{"", "x y", "plain"}, "LAUNCHAPPARGS=\"\" \"x y\" plain"},
        {{"say \"hi\""}, "LAUNCHAPPARGS=\"say \"\"hi\"\"\""},
    };
    for (const auto& c : cases) {
        // An MSI path with a space: the parameters quote it, and the arguments give it back
        // unquoted.
        const auto line = msi_command_line("/tmp/a b/x.msi", std::nullopt, "passive", c.program_args, kExtra);
        const std::vector<std::string> expected = {
            "/i", "/tmp/a b/x.msi", "/passive", "/promptrestart", "/R", "/S", "AUTOLAUNCHAPP=True", c.launch};
        EXPECT_EQ(line.arguments, expected) << line.parameters;
    }
    // NSIS switches carry no quotes; the program's own arguments go over as they came.
    EXPECT_EQ(
        nsis_command_line("x.exe", "passive", {"--flag=a b", "two"}, kExtra).arguments,
        (std::vector<std::string>{"/P", "/R", "/NS", "/UPDATE", "/ARGS", "--flag=a b", "two", "/R", "/S"}));
}
