// The updater's events and their text form, as the run-event handler writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ardenfell::updater {

struct AlreadyUpToDate {};
struct DownloadProgress {
    std::size_t chunk_length = 0;
    std::optional<std::uint64_t> content_length;
};
struct Downloaded {};
struct Failed {
    std::string text;
};

using Event = std::variant<AlreadyUpToDate, DownloadProgress, Downloaded, Failed>;

// "AlreadyUpToDate", "DownloadProgress { chunk_length: 16384, content_length: Some(2097152) }", "Downloaded",
// or the failure's text.
std::string text_form(const Event& event);
inline bool is_error(const Event& event) {
    return std::holds_alternative<Failed>(event);
}

}  // namespace ardenfell::updater
