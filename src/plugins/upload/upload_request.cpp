/*
 * Turns the JSON arguments of the upload command into an UploadRequest by checking the keys in a
 * fixed order (id, url, filePath, headers) and returning the first failure as an error. Each
 * header name is checked character by character against the HTTP token set, and each value is
 * checked for line breaks and NUL before the header is kept.
 */
#include "plugins/upload/upload_request.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace ardenfell::upload {
namespace {

// The id must fit in 32 bits: 4294967295 passes, while 4294967296 and -1 fail.
constexpr std::int64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

Error invalid(std::string_view key, std::string_view expected) {
    return fail("invalid argument `" + std::string(key) + "` of command upload: expected " +
                std::string(expected));
}

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // Letters, digits and this punctuation together make up the characters that an HTTP token
    // allows.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

bool is_header_value(std::string_view value) {
    // The view is built with an explicit length of 3 so that the NUL is part of the set; a plain
    // literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<UploadRequest> parse_upload_request(const shell::Json& args) {
    UploadRequest request;

    const auto id = args.find("id");
    // Unsigned and signed JSON integers are read separately so that a negative number is never
    // read as uint64. Floats, strings and every other type fail.
    const bool id_fits =
        id != args.end() &&
        (id->is_number_unsigned()  ? id->get<std::uint64_t>() <= kMaxId
         : id->is_number_integer() ? id->get<std::int64_t>() >= 0 && id->get<std::int64_t>() <= kMaxId
                                   : false);
    if (!id_fits)
        return invalid("id", "an unsigned 32-bit number");
    // This line is reached only when id_fits holds, so the value is within range for the 32-bit
    // read.
    request.id = id->get<std::uint32_t>();

    const auto url = args.find("url");
    if (url == args.end() || !url->is_string())
        return invalid("url", "a text");
    request.url = url->get<std::string>();

    const auto file_path = args.find("filePath");
    if (file_path == args.end() || !file_path->is_string())
        return invalid("filePath", "a text");
    request.file_path = file_path->get<std::string>();

    const auto headers = args.find("headers");
    // A null headers value counts as absent and leaves the list empty.
    if (headers != args.end() && !headers->is_null()) {
        if (!headers->is_object())
            return invalid("headers", "an object of texts");
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return invalid("headers", "an object of texts");
            if (!is_header_name(name))
                return fail("invalid header name: " + name);
            const auto& text = value.get_ref<const std::string&>();
            if (!is_header_value(text))
                return fail("invalid header value for " + name);
            // Any bad entry rejects the whole request, so no partial header list is ever returned.
            request.headers.emplace_back(name, text);
        }
    }
    return request;
}

}  // namespace ardenfell::upload
