/*
 * Finds the log folder under the data folder and readies the log file in it: create the folder
 * chain, delete an old file over the size limit, then open it for appending. Each file-system step
 * uses the error_code overloads, so a failure comes back as an error naming the step, the path and
 * the system's message.
 */
#include "plugins/log/log_file.hpp"

#include <system_error>

namespace ardenfell::log {

namespace fs = std::filesystem;

namespace {
Error file_error(const std::string& what, const fs::path& path, const std::error_code& error) {
    return fail(what + " " + path.string() + ": " + error.message());
}
}  // namespace

Result<fs::path> log_folder(const std::optional<fs::path>& data_dir, const std::string& identifier) {
    if (!data_dir)
        return fail("app_log_dir is None");
    return *data_dir / identifier / "logs";
}

Result<platform::AppendFile> prepare_log_file(const fs::path& folder, const std::string& file_name) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return file_error("cannot create the log folder", folder, error);

    const fs::path path = folder / file_name;
    // With `error` set and the path reported missing, the path could not be examined at all. For
    // an existing file, 40001 bytes is deleted and 40000 is kept.
    if (fs::exists(path, error)) {
        auto size = fs::file_size(path, error);
        if (error)
            return file_error("cannot read the size of", path, error);
        if (size > kLargestKeptLogFile) {
            fs::remove(path, error);
            if (error)
                return file_error("cannot delete", path, error);
        }
    } else if (error) {
        return file_error("cannot examine", path, error);
    }

    // After a delete this opens a new, empty file.
    auto file = platform::AppendFile::open(path);
    if (!file)
        return fail("cannot open " + path.string() + ": " + file.message());
    return std::move(file.value());
}

}  // namespace ardenfell::log
