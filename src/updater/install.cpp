// The installation of an accepted update: download into memory, verify, and only then write and start.
#include <vector>

#include "updater/command_line.hpp"
#include "updater/http_client.hpp"
#include "updater/http_status.hpp"
#include "updater/installer_files.hpp"
#include "updater/signature.hpp"
#include "updater/updater.hpp"

namespace ardenfell::updater {
namespace fs = std::filesystem;
namespace {

// Buffers the whole package in memory, with the record's headers plus an octet-stream Accept, and
// follows at most 5 redirects.
Result<std::vector<std::uint8_t>> download(const Settings& settings, const UpdateRecord& record, Host& host) {
    HttpRequest request{record.download_url, record.headers, 5, settings.ca_file};
    request.headers.push_back("Accept: application/octet-stream");

    std::vector<std::uint8_t> buffer;
    std::optional<std::uint64_t> content_length;
    long bad_status = 0;
    const auto outcome = http_get(
        request,
        [&](const ResponseHead& head) {
            // A non-2xx status stops the transfer; bad_status is tested first below because that
            // stop yields HttpStopped, not a failure.
            if (head.status < 200 || head.status > 299) {
                bad_status = head.status;
                return false;
            }
            if (head.content_length)
                content_length = parse_content_length(*head.content_length);
            return true;
        },
        [&](std::span<const std::uint8_t> chunk) {
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            // One progress event per chunk, carrying the chunk size and the announced total.
            host.post(DownloadProgress{chunk.size(), content_length});
            return true;
        });
    if (bad_status != 0) {
        // Example: status 404 gives "Network error: Download request failed with status: 404 "
        // followed by the reason phrase.
        return fail("Network error: Download request failed with status: " + std::to_string(bad_status) +
                    " " + std::string(reason_phrase(bad_status)));
    }
    // Past the status test, the outcome can only be completed or failed, since on_chunk never asks
    // to stop.
    if (const auto* failed = std::get_if<HttpFailed>(&outcome))
        return fail(api_error_text(failed->text));
    host.post(Downloaded{});
    return buffer;
}

// The file name of the executable, for the elevated-task variant; nothing when it cannot be had.
std::optional<std::string> executable_file_name(Host& host) {
    auto exe = host.executable_path();
    if (!exe)
        return std::nullopt;
    const std::string name = exe->filename().string();
    if (name.empty())
        return std::nullopt;
    return name;
}

// Every ".exe" is removed: "app.exe" gives "Update app - Skip UAC", and "a.exe.exe" gives "Update
// a - Skip UAC".
std::string task_name(std::string file_name) {
    std::size_t pos;
    while ((pos = file_name.find(".exe")) != std::string::npos)
        file_name.erase(pos, 4);
    return "Update " + file_name + " - Skip UAC";
}

// The Windows path of msiexec under SYSTEMROOT, as this platform's file system spells it.
std::string local_program_path(std::string file) {
    // Example: "C:\Windows\System32\msiexec.exe" becomes "C:/Windows/System32/msiexec.exe".
    for (auto& c : file) {
        if (c == '\\')
            c = '/';
    }
    return file;
}

Result<void> start(Host& host, const CommandLine& command) {
    // Starts the installer with the argument vector, not the joined text.
    auto started = host.start_process(local_program_path(command.file), command.arguments);
    if (!started)
        return fail(io_error_text(started.message()));
    // The process ends once the installer has started; the return below is reached only if
    // exit_process returns.
    host.exit_process();
    return {};
}

}  // namespace

// The order is download, verify, then temp directory and installer file; the host's own program
// arguments are passed on to the installer.
Result<void> install_update(const Settings& settings, const UpdateRecord& record, Host& host) {
    auto package = download(settings, record, host);
    if (!package)
        return package.error();

    // Nothing reaches the disk before the package verifies.
    if (auto verified = verify_package(*package, record.signature, settings.public_key); !verified) {
        return verified.error();
    }

    auto dir = make_temp_dir(host.temp_dir());
    if (!dir)
        return dir.error();
    auto installer = prepare_installer(*package, *dir);
    if (!installer)
        return installer.error();
    package->clear();

    const auto args = host.program_args();
    // An NSIS installer starts directly; the elevated-task flag is not used for it.
    if (installer->kind == InstallerKind::Nsis) {
        return start(
            host, nsis_command_line(installer->path, settings.install_mode, args, settings.installer_args));
    }

    fs::path msi = installer->path;
    // The task route is used only when the executable's file name is known and the scheduled task
    // query exits with 0; otherwise msiexec is started as usual.
    if (record.with_elevated_task) {
        if (auto exe_name = executable_file_name(host)) {
            const std::string task = task_name(*exe_name);
            auto query = host.run_process("schtasks", {"/QUERY", "/TN", task}, true);
            if (query && *query == 0) {
                // Example: executable "app.exe" moves the package to temp_dir/app.msi.
                fs::path moved = host.temp_dir() / fs::path(*exe_name).replace_extension("msi");
                std::error_code ec;
                // A failed move fails the install rather than falling back.
                fs::rename(msi, moved, ec);
                if (ec) {
                    return fail(
                        io_error_text(ec.message() + " (os error " + std::to_string(ec.value()) + ")"));
                }
                msi = moved;
                auto run = host.run_process("schtasks", {"/RUN", "/TN", task}, false);
                if (!run)
                    return fail(io_error_text(run.message()));
                // A task run that exits nonzero falls through to msiexec, which then uses the
                // moved package.
                if (*run == 0) {
                    host.exit_process();
                    return {};
                }
            }
        }
    }
    // Without SYSTEMROOT, msiexec.exe is left to the search path.
    return start(host, msi_command_line(msi, host.env_var("SYSTEMROOT"), settings.install_mode, args,
                                        settings.installer_args));
}

}  // namespace ardenfell::updater
