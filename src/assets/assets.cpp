/*
 * Finds a key by binary search over the sorted table and expands its brotli stream into a buffer
 * of the recorded size.
 */
#include "assets/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace ardenfell::assets {

std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) {
    const auto entries = table();
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& entry, std::string_view k) { return entry.key < k; });
    if (it == entries.end() || it->key != key)
        return std::nullopt;

    std::vector<std::uint8_t> out(it->expanded_size);
    std::size_t out_size = out.size();
    const auto status = BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &out_size, out.data());
    // A failed decode and a length other than expanded_size both give nothing.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->expanded_size)
        return std::nullopt;
    return out;
}

}  // namespace ardenfell::assets
