/*
 * Writes name/content pairs into a ZIP archive held in an in-memory buffer source and returns the
 * archive's bytes.
 */
#include "zip_maker.hpp"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ardenfell::updater::testing {

std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("zip_open_from_source");
    // The extra reference keeps the buffer source alive after zip_close, which would otherwise
    // free it together with the archive.
    zip_source_keep(target);
    for (const auto& [name, content] : entries) {
        // Each copy goes to libzip with freep set to 1, so libzip frees it. ZIP_FL_OVERWRITE lets
        // a repeated name replace the earlier entry.
        void* copy = malloc(content.size() + 1);
        memcpy(copy, content.data(), content.size());
        zip_source_t* s = zip_source_buffer(archive, copy, content.size(), 1);
        if (zip_file_add(archive, name.c_str(), s, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add");
    }
    if (zip_close(archive) < 0)
        throw std::runtime_error("zip_close");
    // After the close, the source holds the written archive. Its size comes from seeking to the
    // end, and then the whole archive is read back from the start.
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

}  // namespace ardenfell::updater::testing
