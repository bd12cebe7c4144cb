/*
 * Reads a release manifest from parsed JSON into a ReleaseManifest, checking each field's type and
 * reporting problems in the JSON reader's wording ("invalid type: ..., expected ...", "missing
 * field ..."). read_manifest walks the top-level fields in a fixed order: version or name, notes,
 * pub_date, platforms, url, signature, with_elevated_task. It returns at the first error, so a
 * manifest with several faults reports only the earliest in that order. Platform entries go
 * through read_entry, and every URL must parse as absolute while the text as written is what gets
 * stored.
 */
#include "updater/manifest.hpp"

#include "updater/rfc3339.hpp"
#include "updater/url_text.hpp"

namespace ardenfell::updater {
namespace {

using Json = nlohmann::json;

// What a value is, for the wrong-type text.
std::string describe(const Json& v) {
    // Numbers and strings are shown through dump, so strings keep their JSON quotes and escapes: 3
    // gives "integer `3`" and "x" gives `string "x"`.
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case Json::value_t::string:
            return "string " + v.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Error wrong_type(const Json& v, const std::string& expected) {
    return fail("invalid type: " + describe(v) + ", expected " + expected);
}

// The pointer points into `obj` and is valid only while `obj` lives; callers pass objects and get
// nullptr for an absent key.
const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A string or null member; absent and null both give nothing.
Result<std::optional<std::string>> optional_string(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (v == nullptr || v->is_null())
        return std::optional<std::string>();
    if (!v->is_string())
        return wrong_type(*v, "a string");
    return std::optional<std::string>(v->get<std::string>());
}

// An absent key gives false, but unlike optional_string a null is refused with "invalid type:
// null, expected a boolean".
Result<bool> flag(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (v == nullptr)
        return false;
    if (!v->is_boolean())
        return wrong_type(*v, "a boolean");
    return v->get<bool>();
}

// The normalised form from parse_absolute_url is only a check and is dropped, so the manifest
// keeps the server's own spelling of the URL.
Result<std::string> url_field(const std::string& text) {
    auto url = parse_absolute_url(text);
    if (!url)
        return url.error();
    return text;
}

// `url` is checked before `signature`, so an entry lacking both reports the missing `url`; a null
// `url` is a wrong type, not a missing field.
Result<PlatformEntry> read_entry(const Json& v) {
    if (!v.is_object())
        return wrong_type(v, "a platform entry object");
    PlatformEntry entry;
    const Json* url = member(v, "url");
    if (url == nullptr)
        return fail("missing field `url`");
    if (!url->is_string())
        return wrong_type(*url, "a string");
    auto checked = url_field(url->get<std::string>());
    if (!checked)
        return checked.error();
    entry.url = *checked;
    const Json* sig = member(v, "signature");
    if (sig == nullptr)
        return fail("missing field `signature`");
    if (!sig->is_string())
        return wrong_type(*sig, "a string");
    entry.signature = sig->get<std::string>();
    auto elevated = flag(v, "with_elevated_task");
    if (!elevated)
        return elevated.error();
    entry.with_elevated_task = *elevated;
    return entry;
}

}  // namespace

// With kManifestLimit at 256 * 1024 this reads "the release manifest is larger than 262144 bytes".
std::string oversized_manifest_text() {
    return "the release manifest is larger than " + std::to_string(kManifestLimit) + " bytes";
}

Result<ReleaseManifest> read_manifest(const Json& value) {
    if (!value.is_object())
        return wrong_type(value, "a release manifest object");
    ReleaseManifest m;

    // "name" is accepted in place of "version", but not beside it.
    const Json* version = member(value, "version");
    const Json* name = member(value, "name");
    // "name" is an alias, so having both is reported as a duplicate `version`, matching the
    // reader's text for a repeated key.
    if (version && name)
        return fail("duplicate field `version`");
    if (!version)
        version = name;
    if (!version)
        return fail("missing field `version`");
    if (!version->is_string())
        return wrong_type(*version, "a string");
    std::string_view text = version->get_ref<const std::string&>();
    // Any number of leading 'v's goes, so "vv1.2.0" reaches parse_version as "1.2.0".
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    auto parsed = parse_version(text);
    if (!parsed)
        return parsed.error();
    m.version = std::move(*parsed);

    auto notes = optional_string(value, "notes");
    if (!notes)
        return notes.error();
    m.notes = std::move(*notes);

    auto pub_date = optional_string(value, "pub_date");
    if (!pub_date)
        return pub_date.error();
    if (*pub_date) {
        // A pub_date is validated only when present; the reason is appended, e.g. "invalid value
        // for `pub_date`: trailing input".
        if (auto ok = check_rfc3339(**pub_date); !ok)
            return fail("invalid value for `pub_date`: " + ok.message());
        m.pub_date = std::move(*pub_date);
    }

    // A null `platforms` counts as absent, which leaves m.platforms empty and makes the top-level
    // url and signature required below.
    if (const Json* platforms = member(value, "platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object())
            return wrong_type(*platforms, "a map");
        std::map<std::string, PlatformEntry> entries;
        for (auto it = platforms->begin(); it != platforms->end(); ++it) {
            auto entry = read_entry(it.value());
            if (!entry)
                return entry.error();
            // Entries are read in the object's iteration order and the first bad one ends the
            // whole read.
            entries.emplace(it.key(), std::move(*entry));
        }
        m.platforms = std::move(entries);
    }

    auto url = optional_string(value, "url");
    if (!url)
        return url.error();
    if (*url) {
        auto checked = url_field(**url);
        if (!checked)
            return checked.error();
    }
    auto signature = optional_string(value, "signature");
    if (!signature)
        return signature.error();
    // The top-level signature and flag are type-checked even when `platforms` is present, so a
    // wrong type there fails a static manifest too.
    auto elevated = flag(value, "with_elevated_task");
    if (!elevated)
        return elevated.error();

    // Only the dynamic form (no platforms map) requires both top-level fields; with a map, each
    // stays optional and is stored as found.
    if (!m.platforms) {
        if (!*url)
            return fail("the `url` field was not set on the updater response");
        if (!*signature)
            return fail("the `signature` field was not set on the updater response");
    }
    m.url = std::move(*url);
    m.signature = std::move(*signature);
    m.with_elevated_task = *elevated;
    return m;
}

}  // namespace ardenfell::updater
