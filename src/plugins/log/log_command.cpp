/*
 * Checks the JSON arguments of the `log` command and builds a Record from them, looking at level,
 * message, location, file, line and keyValues in that order. The first key that fails ends the
 * parse with an error naming that key; nothing partly filled is returned. Only level and message
 * are required; every other key may be absent or null.
 */
#include "plugins/log/log_command.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace ardenfell::log {

namespace {

using shell::Json;

// For example, "invalid args `line` for command `log`: expected an unsigned 32-bit integer, got
// string".
Error argument_error(std::string_view name, std::string_view reason) {
    return fail("invalid args `" + std::string(name) + "` for command `log`: " + std::string(reason));
}

// Numbers carry their value in the text, as in "integer 7" or "number 2.5"; other values give only
// their JSON type name.
std::string type_name(const Json& value) {
    if (value.is_number_integer())
        return "integer " + value.dump();
    if (value.is_number())
        return "number " + value.dump();
    return std::string(value.type_name());
}

const Json* find(const Json& args, const char* name) {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

// An optional text: absent and null give nothing.
Result<std::optional<std::string>> optional_text(const Json& args, const char* name) {
    const Json* value = find(args, name);
    if (!value || value->is_null())
        return std::optional<std::string>{};
    if (!value->is_string())
        return argument_error(name, "expected a string, got " + type_name(*value));
    return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace

Result<Record> parse_log_call(const Json& args) {
    // A non-object is reported under the key "level", the first one required.
    if (!args.is_object())
        return argument_error("level", "the arguments are not an object");
    Record record;

    const Json* level = find(args, "level");
    if (!level || level->is_null())
        return argument_error("level", "missing required key level");
    // Only the integers 1 to 5 pass; 2.0 is a float and fails. A large unsigned value is also
    // compared as unsigned, so it never depends on how it reads as a signed number.
    if (!level->is_number_integer() || level->get<std::int64_t>() < 1 || level->get<std::int64_t>() > 5 ||
        (level->is_number_unsigned() && level->get<std::uint64_t>() > 5))
        return argument_error("level", "expected one of 1, 2, 3, 4, 5, got " + type_name(*level));
    record.level = static_cast<Level>(level->get<int>());

    const Json* message = find(args, "message");
    if (!message || message->is_null())
        return argument_error("message", "missing required key message");
    if (!message->is_string())
        return argument_error("message", "expected a string, got " + type_name(*message));
    record.message = message->get<std::string>();

    auto location = optional_text(args, "location");
    if (!location)
        return location.error();
    // With location absent or null, the target is "webview".
    record.target = location->value_or("webview");

    auto file = optional_text(args, "file");
    if (!file)
        return file.error();
    record.file = *file;

    if (const Json* line = find(args, "line"); line && !line->is_null()) {
        // A negative value fails before it is read as unsigned; 4294967295 passes, and both
        // 4294967296 and -1 fail.
        if (!line->is_number_integer() || (!line->is_number_unsigned() && line->get<std::int64_t>() < 0) ||
            line->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return argument_error("line", "expected an unsigned 32-bit integer, got " + type_name(*line));
        record.line = line->get<std::uint32_t>();
    }

    if (const Json* pairs = find(args, "keyValues"); pairs && !pairs->is_null()) {
        if (!pairs->is_object())
            return argument_error("keyValues", "expected a map of strings, got " + type_name(*pairs));
        for (const auto& [key, value] : pairs->items()) {
            // One value that is not a string fails the whole call, not only its own pair.
            if (!value.is_string())
                return argument_error("keyValues",
                                      "expected a string for key " + key + ", got " + type_name(value));
            record.key_values[key] = value.get<std::string>();
        }
    }
    return record;
}

}  // namespace ardenfell::log
