// The update check: endpoints in order, the manifest, the version order and the platform entry.
#include <nlohmann/json.hpp>

#include "updater/http_client.hpp"
#include "updater/manifest.hpp"
#include "updater/updater.hpp"
#include "updater/url_text.hpp"
#include "updater/version.hpp"

namespace ardenfell::updater {
namespace {

// What fetch learned: the transport outcome, the status seen by on_head (0 if no head arrived),
// and the body up to the manifest limit.
struct Answer {
    HttpOutcome outcome;
    long status = 0;
    std::string body;
    bool oversized = false;  // announced or sent beyond the manifest limit; the body was not read to its end
};

// Only a 2xx answer's body is read, and no further than the manifest limit: what the server sends beyond it
// is never held.
Answer fetch(const std::string& url, const Settings& settings) {
    Answer answer;
    // Asks for JSON, follows at most 10 redirects, and uses the configured CA file (empty means
    // the system store).
    HttpRequest request{url, {"Accept: application/json"}, 10, settings.ca_file};
    answer.outcome = http_get(
        request,
        [&](const ResponseHead& head) {
            // The status is recorded before the range test so check_for_update can tell a non-2xx
            // answer from a transport failure; returning false stops the transfer.
            answer.status = head.status;
            if (answer.status < 200 || answer.status > 299)
                return false;
            if (head.content_length) {
                const auto announced = parse_content_length(*head.content_length);
                // A Content-Length that does not parse leaves oversized false; the chunk test
                // below still caps what is held.
                answer.oversized = announced && *announced > kManifestLimit;
            }
            return !answer.oversized;
        },
        [&](std::span<const std::uint8_t> chunk) {
            // body.size() never exceeds kManifestLimit, so the subtraction cannot wrap. Example:
            // limit 100, 90 held, chunk 20 stops without appending; a chunk of exactly 10 is
            // accepted.
            if (chunk.size() > kManifestLimit - answer.body.size()) {
                answer.oversized = true;
                return false;
            }
            answer.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
    return answer;
}

// A JSON parse error reported as a value rather than thrown: the parser's own text, as its exception says it.
class ParseErrorText : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::string text;

    // Every value event returns true so the pass runs on until the first parse error.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false ends the pass at the first error, so text holds that error's message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
        text = error.what();
        return false;
    }
};

Result<nlohmann::json> parse_json(const std::string& body) {
    // With exceptions off, a failed parse returns a discarded value instead of throwing.
    auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded())
        return json;
    // Only a body that is not JSON is read a second time, for the parser's description of the fault.
    ParseErrorText error;
    nlohmann::json::sax_parse(body, &error);
    return fail(error.text);
}

}  // namespace

// Before any request is made: a missing endpoint list means nothing to check, an empty one is an
// error, and the executable path must be obtainable and the current version must parse.
Result<CheckOutcome> check_for_update(const Settings& settings, Host& host) {
    if (!settings.endpoints)
        return CheckOutcome{NothingToCheck{}};
    if (settings.endpoints->empty()) {
        return fail("Unable to prepare the updater: Unable to check update, `url` is required.");
    }
    if (auto exe = host.executable_path(); !exe)
        return fail(io_error_text(exe.message()));

    auto current = parse_version(settings.current_version);
    if (!current)
        return fail(current.message());

    // Encoded once and filled into every endpoint.
    const std::string version_text = percent_encode_version(settings.current_version);
    std::optional<ReleaseManifest> manifest;
    // Holds the most recent recoverable endpoint failure; it is cleared only when a manifest
    // reads, right before the loop ends.
    std::optional<std::string> pending;
    for (const auto& endpoint : *settings.endpoints) {
        // The endpoint is percent-decoded before the placeholders are filled, so the encoded
        // version text is not decoded again.
        const std::string text =
            fill_placeholders(percent_decode_lossy(endpoint), version_text, settings.target, settings.arch);
        auto url = parse_absolute_url(text);
        // A URL that does not parse ends the whole check instead of moving to the next endpoint.
        if (!url)
            return fail(api_error_text(url.message()));

        const Answer answer = fetch(*url, settings);
        if (const auto* broken = std::get_if<HttpFailed>(&answer.outcome)) {
            // A client that could not be prepared is not specific to this endpoint, so the check
            // ends.
            if (broken->stage == HttpFailed::Stage::Preparing)
                return fail(api_error_text(broken->text));
            // A transport failure, before or during the body, is no answer: the next endpoint is tried.
            continue;
        }
        // A non-2xx answer leaves pending untouched, so an earlier endpoint's failure text
        // survives it.
        if (answer.status < 200 || answer.status > 299)
            continue;
        // 204 means up to date without a manifest, and it wins even over the oversized flag.
        if (answer.status == 204)
            return CheckOutcome{UpToDate{}};
        if (answer.oversized) {
            pending = "JSON error: " + oversized_manifest_text();
            continue;
        }
        // A body that is not JSON fails the whole check, unlike a manifest that does not read,
        // which only moves on.
        const auto json = parse_json(answer.body);
        if (!json)
            return fail(api_error_text("error decoding response body: " + json.message()));
        auto read = read_manifest(*json);
        if (!read) {
            pending = "JSON error: " + read.message();
            continue;
        }
        pending.reset();
        manifest = std::move(*read);
        break;
    }
    // A recoverable failure outranks the generic text. Example: endpoint 1 oversized, endpoint 2
    // answers 404, so the check fails with the oversized text.
    if (pending)
        return fail(*pending);
    // Reached when every endpoint failed in transport or answered outside 2xx.
    if (!manifest)
        return fail("Could not fetch a valid release JSON from the remote");

    UpdateRecord record;
    record.version = manifest->version.to_string();
    record.current_version = settings.current_version;
    record.notes = manifest->notes;
    // Only a strictly greater version counts; an equal one ends as up to date below.
    record.newer = compare(manifest->version, *current) > 0;
    if (manifest->platforms) {
        // Example: target "windows", arch "x86_64" gives the key "windows-x86_64".
        const std::string key = settings.target + "-" + settings.arch;
        const auto it = manifest->platforms->find(key);
        // This runs before the newer test, so a missing platform entry fails even when the
        // manifest version is not newer.
        if (it == manifest->platforms->end()) {
            return fail("the platform `" + key + "` was not found on the response `platforms` object");
        }
        record.download_url = it->second.url;
        record.signature = it->second.signature;
        record.with_elevated_task = it->second.with_elevated_task;
    } else {
        record.download_url = *manifest->url;
        record.signature = *manifest->signature;
        record.with_elevated_task = manifest->with_elevated_task;
    }

    // The record is built first and dropped here when the version is not newer.
    if (!record.newer)
        return CheckOutcome{UpToDate{}};
    return CheckOutcome{std::move(record)};
}

std::string question_title(const std::string& package_name) {
    // The trailing blank is part of the title.
    return "A new version of " + package_name + " is available! ";
}

std::string question_message(const std::string& package_name, const UpdateRecord& record) {
    // Absent notes leave the text ending after "Release Notes:\n".
    return package_name + " " + record.version + " is now available -- you have " + record.current_version +
           ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + record.notes.value_or("");
}

// Posts Failed for a check error and AlreadyUpToDate when up to date; NothingToCheck posts
// nothing, and with the dialog off an offer is neither asked about nor installed.
void run_update_task(const Settings& settings, Host& host) {
    const auto check = check_for_update(settings, host);
    if (!check) {
        host.post(Failed{check.message()});
        return;
    }
    if (std::holds_alternative<UpToDate>(*check))
        host.post(AlreadyUpToDate{});
    const auto* offer = std::get_if<UpdateRecord>(&*check);
    if (offer == nullptr || !settings.dialog)
        return;
    if (!host.ask(question_title(settings.package_name), question_message(settings.package_name, *offer)))
        return;  // No, or dismissed: nothing is posted; the offer comes again at the next start.
    // A successful install ends the process in start, so only failures get posted here.
    if (auto installed = install_update(settings, *offer, host); !installed) {
        host.post(Failed{installed.message()});
    }
}

}  // namespace ardenfell::updater
