/*
 * Turns a verified package into an installer file in a fresh directory under the temp root.
 * make_temp_dir creates that directory. prepare_installer chooses by leading bytes: an archive is
 * extracted with libzip and its first top-level .exe or .msi is used, while a bare executable or
 * MSI is written under a fixed name. Failures come back as texts, with OS errors carrying their
 * code.
 */
#include "updater/installer_files.hpp"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "common/owned.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "updater/http_client.hpp"
#include "updater/updater.hpp"

namespace ardenfell::updater {
namespace fs = std::filesystem;
using namespace std::string_view_literals;
namespace {

// Used both for an unknown package and for an archive with no installer at its top level.
const char* const kInvalidFormat = "invalid updater binary format";

// libzip's archive, its source until an archive takes it over, and an entry opened for reading.
using ZipArchive = Owned<zip_t, zip_discard>;
using ZipSource = Owned<zip_source_t, zip_source_free>;
using ZipFile = Owned<zip_file_t, zip_fclose>;

// Example: "No such file or directory (os error 2)", wrapped in backquotes.
std::string os_text(const std::error_code& ec) {
    return io_error_text(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

// A package counts as an archive when it begins with one of these four prefixes; anything else
// goes on to the checks after it in prepare_installer.
bool is_zip(std::span<const std::uint8_t> d) {
    const std::string_view head = strings::as_text(d);
    return head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv) ||
           head.starts_with("PK\x07\x08"sv) || head.starts_with("PK00PK\x03\x04"sv);
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> data) {
    // errno is cleared so a leftover value is not reported; EIO stands in when the failing call
    // left it zero.
    errno = 0;
    auto out = platform::AppendFile::create(path);
    if (!out)
        return fail(os_text(std::error_code(errno ? errno : EIO, std::generic_category())));
    errno = 0;
    if (!out->append({reinterpret_cast<const char*>(data.data()), data.size()}))
        return fail(os_text(std::error_code(errno ? errno : EIO, std::generic_category())));
    return {};
}

// On this platform a started installer file must be executable; only its owner may run it.
void make_executable(const fs::path& path) {
    std::error_code ec;
    // The error is ignored: a failure leaves the file's permissions as they were.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add, ec);
}

// An entry name that stays inside the extraction directory.
bool safe_entry_name(const std::string& name) {
    // Rejects empty names, a leading '/', any backslash and any ".." component: "a/../b.exe" is
    // refused, "a/b.exe" is accepted.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    for (const auto& part : fs::path(name)) {
        if (part == "..")
            return false;
    }
    return true;
}

std::string zip_text(zip_error_t* error) {
    return api_error_text(std::string("zip error: ") + zip_error_strerror(error));
}

Result<void> extract_zip(std::span<const std::uint8_t> package, const fs::path& dir) {
    zip_error_t error;
    zip_error_init(&error);
    // Free flag 0: libzip reads the package in place without owning it, so the bytes must outlive
    // the archive, which they do within this function.
    ZipSource source(zip_source_buffer_create(package.data(), package.size(), 0, &error));
    if (!source) {
        std::string text = zip_text(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    // If opening fails, the source is still held by ZipSource and freed on return.
    const ZipArchive owned(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!owned) {
        std::string text = zip_text(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    (void)source.release();  // the archive frees it now
    zip_error_fini(&error);
    zip_t* const archive = owned.get();

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (raw_name == nullptr)
            return fail(zip_text(zip_get_error(archive)));
        const std::string name(raw_name);
        if (!safe_entry_name(name))
            return fail(api_error_text("zip error: entry outside the archive: " + name));
        const fs::path target = dir / name;
        std::error_code ec;
        // A name ending in '/' is a directory entry and only creates the directory.
        if (name.back() == '/') {
            fs::create_directories(target, ec);
            if (ec)
                return fail(api_error_text("zip error: " + ec.message()));
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return fail(api_error_text("zip error: " + ec.message()));
        const ZipFile owned_file(zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0));
        if (!owned_file)
            return fail(zip_text(zip_get_error(archive)));
        zip_file_t* const file = owned_file.get();
        auto out = platform::AppendFile::create(target);
        if (!out)
            return fail(api_error_text("zip error: cannot create " + target.string()));
        char buffer[64 * 1024];
        zip_int64_t n;
        bool written = true;
        // Reads 64 KiB at a time; after a failed append, later appends are skipped but reading
        // goes on to the end.
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            written = written && out->append({buffer, static_cast<std::size_t>(n)}).ok();
        // A read error is reported before a write error.
        if (n < 0)
            return fail(zip_text(zip_file_get_error(file)));
        if (!written)
            return fail(api_error_text("zip error: cannot write " + target.string()));
    }
    return {};
}

}  // namespace

// Draws names ".tmp" plus 6 characters; an existing name makes create_directory return false with
// no error code, so another is drawn. Any other error fails at once, and after 16 taken names it
// fails with file_exists.
Result<fs::path> make_temp_dir(const fs::path& temp_root) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // 0..61 indexes the 62 letters and digits, never the terminating NUL.
    std::uniform_int_distribution<int> pick(0, 61);
    std::error_code ec;
    // A name already taken is drawn anew.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i)
            name += kChars[pick(device)];
        const fs::path dir = temp_root / name;
        if (fs::create_directory(dir, ec))
            return dir;
        if (ec)
            return fail(os_text(ec));
    }
    return fail(os_text(std::make_error_code(std::errc::file_exists)));
}

Result<InstallerFile> prepare_installer(std::span<const std::uint8_t> package, const fs::path& dir) {
    if (is_zip(package)) {
        if (auto ok = extract_zip(package, dir); !ok)
            return ok.error();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec)
            return fail(os_text(ec));
        // Only top-level entries are looked at, and the extension match is case-sensitive. The
        // first .exe or .msi the iterator yields wins, in whatever order the directory gives.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            const std::string ext = path.extension().string();
            if (ext == ".exe") {
                make_executable(path);
                return InstallerFile{InstallerKind::Nsis, path};
            }
            if (ext == ".msi")
                return InstallerFile{InstallerKind::Msi, path};
        }
        if (ec)
            return fail(os_text(ec));
        return fail(kInvalidFormat);
    }
    // A package starting with "MZ" is written as ".tmp.exe" and run as NSIS.
    if (strings::as_text(package).starts_with("MZ"sv)) {
        const fs::path path = dir / ".tmp.exe";
        if (auto ok = write_file(path, package); !ok)
            return ok.error();
        make_executable(path);
        return InstallerFile{InstallerKind::Nsis, path};
    }
    // A package with this fixed prefix is written as ".tmp.msi" and handed to msiexec.
    if (strings::as_text(package).starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
        const fs::path path = dir / ".tmp.msi";
        if (auto ok = write_file(path, package); !ok)
            return ok.error();
        return InstallerFile{InstallerKind::Msi, path};
    }
    return fail(kInvalidFormat);
}

}  // namespace ardenfell::updater
