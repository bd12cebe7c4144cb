/*
 * Writes the two pattern lists of a Scope in the file's little-endian layout and reads them back.
 * Decoding fails as a whole when either list cannot be read, giving nothing rather than a partial
 * scope.
 */
#include "plugins/persisted_scope/scope_file.hpp"

#include "common/le_bytes.hpp"

namespace ardenfell::persisted_scope {

namespace {

void put_texts(std::string& out, const std::vector<std::string>& texts) {
    // An empty list is just a zero count, so an empty scope encodes as two zero u64 counts.
    le_bytes::put_u64(out, texts.size());
    for (const auto& text : texts)
        le_bytes::put_text(out, text);
}

bool read_texts(le_bytes::Reader& in, std::vector<std::string>& out) {
    std::uint64_t count;
    if (!in.u64(count))
        return false;
    // The count comes from the file: nothing is reserved for it, a wrong one runs out of bytes.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string text;
        if (!in.text(text))
            return false;
        out.push_back(std::move(text));
    }
    return true;
}

}  // namespace

std::string encode_scope(const Scope& scope) {
    std::string out;
    put_texts(out, scope.allowed_paths);
    put_texts(out, scope.forbidden_patterns);
    return out;
}

std::optional<Scope> decode_scope(std::span<const std::uint8_t> bytes) {
    le_bytes::Reader in(bytes);
    Scope scope;
    // The lists are read in the order encode_scope writes them: allowed, then forbidden.
    if (!read_texts(in, scope.allowed_paths) || !read_texts(in, scope.forbidden_patterns))
        return std::nullopt;
    return scope;
}

}  // namespace ardenfell::persisted_scope
