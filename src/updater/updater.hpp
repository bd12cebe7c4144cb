// The self-updater's task: check the release server, ask the user, download, verify, prepare and start the
// installer. Everything outside the process (events, the question, process start and exit) goes through a
// Host, so tests can watch and fake it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "updater/events.hpp"

namespace ardenfell::updater {

struct Settings {
    bool active = true;
    bool dialog = true;
    std::optional<std::vector<std::string>> endpoints;  // URL texts, placeholder braces percent-encoded
    std::string public_key;                             // base64 key document
    std::string install_mode = "passive";
    std::vector<std::string> installer_args;
    std::string ca_file;  // empty: the system's trust store
    std::string package_name;
    std::string current_version;
    std::string target = "windows";
    std::string arch = "x86_64";
};

// What a successful check yields and the installation works from.
struct UpdateRecord {
    std::string version;          // offered, normal text form
    std::string current_version;  // running, as configured
    std::string download_url;
    std::optional<std::string> notes;
    std::string signature;
    bool with_elevated_task = false;
    bool newer = false;
    std::vector<std::string> headers;  // for the download: none
};

class Host {
  public:
    virtual ~Host() = default;

    // Thread-safe: hands `event` to the event loop.
    virtual void post(Event event) = 0;
    // Blocks until the user answers; dismissing counts as No.
    virtual bool ask(const std::string& title, const std::string& message) = 0;
    // Ends the process with exit code 0 (never returns in the program; a test host records it and returns).
    virtual void exit_process() = 0;

    // Operating-system services; the defaults use src/platform.
    virtual Result<std::filesystem::path> executable_path();
    virtual std::vector<std::string> program_args();
    virtual std::filesystem::path temp_dir();
    virtual std::optional<std::string> env_var(const char* name);
    virtual Result<void> start_process(const std::string& program, const std::vector<std::string>& args);
    // Runs a program to its end; gives its exit code.
    virtual Result<int> run_process(const std::string& program, const std::vector<std::string>& args,
                                    bool capture_output);
};

// What a check that did not fail found: no endpoints to ask (the updater says nothing), the running version
// is current, or the update offered.
struct NothingToCheck {};
struct UpToDate {};
using CheckOutcome = std::variant<NothingToCheck, UpToDate, UpdateRecord>;

// The check on its own (no events posted).
Result<CheckOutcome> check_for_update(const Settings& settings, Host& host);

// The installation of an accepted update; gives the failure (the process has ended on success in the
// program).
Result<void> install_update(const Settings& settings, const UpdateRecord& record, Host& host);

// One whole check task: check, post AlreadyUpToDate or Error, ask, install.
void run_update_task(const Settings& settings, Host& host);

// The question's title and message.
std::string question_title(const std::string& package_name);
std::string question_message(const std::string& package_name, const UpdateRecord& record);

// The I/O error text: the description in backquotes.
std::string io_error_text(const std::string& description);

}  // namespace ardenfell::updater
