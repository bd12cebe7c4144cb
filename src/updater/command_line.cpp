/*
 * Builds the installer command lines for NSIS and for msiexec from the install mode, the program's
 * own arguments and the extra installer arguments. Each CommandLine carries the parameter text and
 * an argument vector. For NSIS the two hold the same items. For MSI the text quotes the package
 * path and the LAUNCHAPPARGS value, while the vector holds what msiexec reads out of those quotes.
 * escape_launch_arg prepares each program argument for that property before it is joined.
 */
#include "updater/command_line.hpp"

#include "common/text.hpp"

namespace ardenfell::updater {
namespace {

// "quiet" gives the silent set and the three basic-UI spellings give no switches; every other
// mode, unknown or empty ones included, falls to the passive set.
std::vector<std::string> nsis_switches(std::string_view mode) {
    if (mode == "quiet")
        return {"/S", "/R", "/NS"};
    if (mode == "basicUi" || mode == "basic_ui" || mode == "basic UI")
        return {};
    return {"/P", "/R", "/NS"};  // passive
}

// Same mode mapping as nsis_switches: an unrecognized mode gets "/passive".
std::string msiexec_switch(std::string_view mode) {
    if (mode == "quiet")
        return "/quiet";
    if (mode == "basicUi" || mode == "basic_ui" || mode == "basic UI")
        return "/qb+";
    return "/passive";
}

}  // namespace

CommandLine nsis_command_line(const std::filesystem::path& installer, std::string_view install_mode,
                              const std::vector<std::string>& program_args,
                              const std::vector<std::string>& installer_args) {
    // Example: mode "quiet", program args {"--x"}, no installer args gives the text "/S /R /NS
    // /UPDATE /ARGS --x", and the argument vector holds the same six items.
    std::vector<std::string> params = nsis_switches(install_mode);
    params.push_back("/UPDATE");
    params.push_back("/ARGS");
    params.insert(params.end(), program_args.begin(), program_args.end());
    params.insert(params.end(), installer_args.begin(), installer_args.end());
    return {installer.string(), strings::join(params, " "), params};
}

// Example traces: "" gives four quote characters; "abc" stays as is. "a b" gives ""a b"" (two
// quotes on each side). "--name=a b" wraps only the part after the first '=', giving --name=""a
// b"". Each quote inside the argument first becomes four quotes.
std::string escape_launch_arg(std::string_view arg) {
    if (arg.empty())
        return "\"\"\"\"";
    if (arg.find_first_of(" \"") == std::string_view::npos)
        return std::string(arg);
    std::string text(arg);
    strings::replace_all(text, "\"", "\"\"\"\"");
    const auto eq = text.find('=');
    // The '=' is searched after the quote replacement, so a '=' that came from the argument is
    // still the first one found.
    if (!text.empty() && text.front() == '-' && eq != std::string::npos) {
        return text.substr(0, eq) + "=\"\"" + text.substr(eq + 1) + "\"\"";
    }
    return "\"\"" + text + "\"\"";
}

CommandLine msi_command_line(const std::filesystem::path& msi, const std::optional<std::string>& system_root,
                             std::string_view install_mode, const std::vector<std::string>& program_args,
                             const std::vector<std::string>& installer_args) {
    // Without a system root, the bare name is left for the search path to resolve.
    const std::string file = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
    std::vector<std::string> escaped;
    escaped.reserve(program_args.size());
    for (const auto& a : program_args)
        escaped.push_back(escape_launch_arg(a));
    const std::string launch_args = strings::join(escaped, " ");
    // The text quotes the path and the property value. msiexec reads those quotes as delimiters, and a
    // doubled quote inside the value as one quote; the arguments hold what it reads.
    std::string launch_value = launch_args;
    // Every doubled quote collapses to one, so ""a b"" in the text is read by msiexec as "a b".
    // That reading is what the argument vector holds.
    strings::replace_all(launch_value, "\"\"", "\"");

    // Index 1 holds the unquoted package path and the last item is LAUNCHAPPARGS; the text variant
    // below overwrites exactly these two positions.
    std::vector<std::string> arguments = {"/i", msi.string(), msiexec_switch(install_mode), "/promptrestart"};
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    arguments.push_back("AUTOLAUNCHAPP=True");
    arguments.push_back("LAUNCHAPPARGS=" + launch_value);
    std::vector<std::string> params = arguments;
    params[1] = "\"" + msi.string() + "\"";
    // The text keeps the escaped form inside quotes, e.g. LAUNCHAPPARGS="""a b""", while the
    // vector holds LAUNCHAPPARGS="a b".
    params.back() = "LAUNCHAPPARGS=\"" + launch_args + "\"";
    return {file, strings::join(params, " "), std::move(arguments)};
}

}  // namespace ardenfell::updater
