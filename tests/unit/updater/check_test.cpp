// The check task against a local HTTPS server: the request, every outcome and failure text, the question.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "updater/http_client.hpp"
#include "updater/manifest.hpp"

using namespace ardenfell::updater;
using ardenfell::Result;
using namespace ardenfell::updater::testing;
namespace fs = std::filesystem;

namespace {

// Endpoint template with three placeholder segments. settings_for appends it to each host, and the
// check task fills the segments in, giving the path kRequestPath expects.
const std::string kPath =
    "/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
    "%7B%7Bcurrent_version%7D%7D";
// The path the server must receive: the placeholders become windows, x86_64 and kCurrent, with the
// version's plus sign sent as %2B.
const std::string kRequestPath =
    "/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/windows/x86_64/2026.24.0%2B27278842238";
// The running version. Manifests that are not newer count as up to date, so "2026.24.0" and
// "v2026.24.0" both give AlreadyUpToDate, while build 27278842239 is offered.
const std::string kCurrent = "2026.24.0+27278842238";

// An empty last member means no chunks, so the body goes out whole. The status defaults to 200.
Response json(const std::string& body, int status = 200) {
    return Response{status, {{"Content-Type", "application/json"}}, body, {}};
}

// `extra` is spliced in before the closing brace, so it must begin with a comma, as the pub_date
// case does.
std::string dynamic_manifest(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version + R"(","url":"https://localhost/p.zip","signature":"c2ln")" + extra +
           "}";
}

class CheckTest : public ::testing::Test {
  protected:
    // One certificate per suite, in a directory named by the process id, so concurrent runs of the
    // binary do not share files.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("updater-check-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        cert_ = make_test_certificate(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // An empty `hosts` gives an endpoint list that is present but empty, which differs from a
    // reset list. The public key is a placeholder because the check never verifies a signature.
    Settings settings_for(const std::vector<std::string>& hosts) {
        Settings s;
        // emplace makes the list present even with no hosts; SettingsThatStopTheCheck needs that
        // to get the "`url` is required" text.
        s.endpoints.emplace();
        for (const auto& h : hosts)
            s.endpoints->push_back("https://" + h + kPath);
        s.ca_file = cert_.cert_file.string();
        // A package name with a non-ASCII sign, which the question texts must carry unchanged.
        s.package_name = "Ardenfell\u2122 Control Center";
        s.current_version = kCurrent;
        s.public_key = "unused";
        return s;
    }

    // One check task against a server answering every request with `response`.
    std::vector<std::string> run_against(const Response& response) {
        // The server lives only for this call and answers the same response to every request.
        HttpsServer server(cert_, [response](const Request&) { return response; });
        run_update_task(settings_for({server.host()}), host_);
        // host_ accumulates events across runs, so callers reset it or clear its events before
        // reusing it.
        return host_.texts();
    }

    static fs::path dir_;
    static TestCertificate cert_;
    FakeHost host_;
};

fs::path CheckTest::dir_;
TestCertificate CheckTest::cert_;

}  // namespace

TEST_F(CheckTest, RequestCarriesTheFilledPathAndHeaders) {
    HttpsServer server(cert_, [](const Request&) { return Response{204, {}, "", {}}; });
    run_update_task(settings_for({server.host()}), host_);
    // The 204 answer has no body, yet exactly one request is made and no question is asked.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kRequestPath);
    EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.at("user-agent"), kUserAgent);
    // An empty 204 answer reads as up to date, not as an error.
    EXPECT_EQ(host_.texts(), std::vector<std::string>{"AlreadyUpToDate"});
    EXPECT_TRUE(host_.questions.empty());
}

TEST_F(CheckTest, UnreachableAndNon2xxGiveTheFetchText) {
    const std::string text = "Could not fetch a valid release JSON from the remote";
    // Nothing listens on this port, so the connection itself fails.
    run_update_task(settings_for({"localhost:" + std::to_string(unused_port())}), host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{text});
    for (int status : {500, 404}) {
        host_.events.clear();
        // Both statuses give the fetch text even though the body is a valid newer manifest, so the
        // status is judged before the body.
        EXPECT_EQ(run_against(json(dynamic_manifest("9.9.9"), status)), std::vector<std::string>{text})
            << status;
    }
    // A certificate the client does not trust is no answer either.
    host_.events.clear();
    // The server presents cert_, but the client trusts only a separately made certificate, so the
    // TLS handshake fails.
    HttpsServer server(cert_, [](const Request&) { return json(dynamic_manifest("9.9.9")); });
    auto s = settings_for({server.host()});
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    s.ca_file = make_test_certificate(other).cert_file.string();
    run_update_task(s, host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{text});
}

TEST_F(CheckTest, HtmlAnswerGivesTheApiErrorAtOnce) {
    HttpsServer html(cert_, [](const Request&) {
        return Response{200, {{"Content-Type", "text/html"}}, "<!doctype html><p>hello</p>", {}};
    });
    HttpsServer good(cert_, [](const Request&) { return json(dynamic_manifest("2026.25.0")); });
    // The HTML endpoint comes first. Its decoding failure ends the task at once, unlike fetch
    // failures, which move on to the next endpoint.
    run_update_task(settings_for({html.host(), good.host()}), host_);
    const auto texts = host_.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Updater API error: error decoding response body: ")) << texts[0];
    EXPECT_TRUE(good.requests().empty());  // later endpoints are not tried
    host_.events.clear();
    // A 200 answer with no content type and an empty body also gives the API error.
    EXPECT_TRUE(run_against(Response{200, {}, "", {}}).at(0).starts_with("Updater API error: "));
}

TEST_F(CheckTest, BodyThatIsNotJsonGivesTheParsersOwnText) {
    // Each body fails to parse: empty, markup, a truncated object, trailing content, a string
    // holding a byte that is not valid UTF-8, and a trailing comma.
    for (const std::string body : {"", "<!doctype html>", "{\"version\":", "{} {}", "\"\xff\"", "[1,]"}) {
        std::string parser_text;
        try {
            // Reached only if a body unexpectedly parses. Otherwise the catch captures the
            // parser's own message, so the expected text follows the library's wording rather than
            // a copy of it.
            ADD_FAILURE() << body << " parses as " << nlohmann::json::parse(body).dump();
        } catch (const nlohmann::json::parse_error& e) {
            parser_text = e.what();
        }
        // Resetting host_ clears the events and questions of the previous body.
        host_ = {};
        EXPECT_EQ(run_against(json(body)),
                  std::vector<std::string>{"Updater API error: error decoding response body: " + parser_text})
            << body;
    }
}

TEST_F(CheckTest, ManifestOutcomes) {
    struct Case {
        std::string body;
        std::vector<std::string> events;
        // Whether exactly one question was put to the host.
        bool asked;
    };
    const std::string json_error = "JSON error: ";
    // In order: three up-to-date versions; a higher build and a higher minor version, both asked;
    // "name" standing in for "version"; both fields at once; a platforms map lacking
    // windows-x86_64; a missing url; and a pub_date that is only a date.
    const Case cases[] = {
        {dynamic_manifest(kCurrent), {"AlreadyUpToDate"}, false},
        {dynamic_manifest("2026.24.0"), {"AlreadyUpToDate"}, false},
        {dynamic_manifest("v2026.24.0"), {"AlreadyUpToDate"}, false},
        {dynamic_manifest("2026.24.0+27278842239"), {}, true},
        {dynamic_manifest("2026.25.0"), {}, true},
        {R"({"name":"2026.25.0","url":"https://localhost/p.zip","signature":"c2ln"})", {}, true},
        {R"({"version":"2026.25.0","name":"2026.25.0","url":"https://localhost/p.zip","signature":"s"})",
         {json_error + "duplicate field `version`"},
         false},
        {R"({"version":")" + kCurrent +
             R"(","platforms":{"linux-x86_64":{"url":"https://localhost/l","signature":"s"},
            "darwin-aarch64":{"url":"https://localhost/d","signature":"s"}}})",
         {"the platform `windows-x86_64` was not found on the response `platforms` object"},
         false},
        {R"({"version":"2026.25.0","signature":"s"})",
         {json_error + "the `url` field was not set on the updater response"},
         false},
        {dynamic_manifest("2026.25.0", R"(,"pub_date":"2026-06-01")"),
         {json_error + "invalid value for `pub_date`: premature end of input"},
         false},
    };
    for (const auto& c : cases) {
        host_ = {};
        // Both the posted events and the question count are checked per body.
        EXPECT_EQ(run_against(json(c.body)), c.events) << c.body;
        EXPECT_EQ(host_.questions.size(), c.asked ? 1u : 0u) << c.body;
    }
}

TEST_F(CheckTest, AnswerBeyondTheManifestLimitIsRefusedAsAnInvalidManifest) {
    // A manifest of exactly the limit, its notes padded, is read and offered.
    const std::string head =
        R"({"version":"2026.25.0","url":"https://localhost/p.zip","signature":"c2ln","notes":")";
    // The 2 accounts for the closing quote and brace, so the manifest totals exactly
    // kManifestLimit bytes.
    const std::string notes(kManifestLimit - head.size() - 2, 'n');
    const std::string at_limit = head + notes + "\"}";
    // Guards the arithmetic above; a wrong padding would make the boundary case meaningless.
    ASSERT_EQ(at_limit.size(), kManifestLimit);
    // No event is posted: the manifest at the limit is accepted and offered as a question.
    EXPECT_EQ(run_against(json(at_limit)), std::vector<std::string>{});
    ASSERT_EQ(host_.questions.size(), 1u);
    // The notes reach the question whole, after the Release Notes header.
    EXPECT_TRUE(host_.questions[0].second.ends_with("\nRelease Notes:\n" + notes));

    // One byte more, with its length announced or sent in chunks, is refused as an invalid manifest.
    const std::string over = head + std::string(kManifestLimit - head.size() - 1, 'n') + "\"}";
    const std::string refused = "JSON error: the release manifest is larger than 262144 bytes";
    std::vector<std::string> chunks;
    // Pieces of 10000 bytes, the last one shorter. A response with chunks and an empty body
    // carries no announced length, so the limit must hold while reading, not only from the header.
    for (std::size_t at = 0; at < over.size(); at += 10000)
        chunks.push_back(over.substr(at, 10000));
    for (const Response& response : {json(over), Response{200, {}, "", chunks}}) {
        host_ = {};
        EXPECT_EQ(run_against(response), std::vector<std::string>{refused});
        EXPECT_TRUE(host_.questions.empty());
    }

    // Like any invalid manifest it stays pending, and a later endpoint's manifest takes its place.
    HttpsServer big(cert_, [&](const Request&) { return json(over); });
    HttpsServer good(cert_, [](const Request&) { return json(dynamic_manifest("2026.24.0")); });
    host_ = {};
    // The oversized manifest comes first. Its refusal stays pending, and the good endpoint's
    // up-to-date answer replaces it.
    run_update_task(settings_for({big.host(), good.host()}), host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{"AlreadyUpToDate"});
}

TEST_F(CheckTest, QuestionTextsAndNoEndsSilently) {
    const std::string notes = "Fixes \"quoted\" things.\nSecond line.";
    HttpsServer server(cert_, [&](const Request&) {
        // The version carries a "v" prefix that the question text drops. The escaped notes decode
        // to `notes`.
        return json(R"({"version":"v2026.24.0+27278842239","notes":"Fixes \"quoted\" things.\nSecond line.",
                        "url":"https://localhost/p.zip","signature":"c2ln"})");
    });
    // The host answers No to the question.
    host_.answer = false;
    run_update_task(settings_for({server.host()}), host_);
    ASSERT_EQ(host_.questions.size(), 1u);
    // The title ends with a space.
    EXPECT_EQ(host_.questions[0].first, "A new version of Ardenfell\u2122 Control Center is available! ");
    EXPECT_EQ(host_.questions[0].second,
              "Ardenfell\u2122 Control Center 2026.24.0+27278842239 is now available -- you have "
              "2026.24.0+27278842238.\n\nWould you like to install it now?\n\nRelease Notes:\n" +
                  notes);
    // No: nothing posted, nothing downloaded.
    EXPECT_TRUE(host_.events.empty());
    // Only the manifest request was made; No means no download request follows.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CheckTest, EndpointsInOrderWithPendingFailureAndRedirects) {
    // `bad` lacks a url and `down` answers 503 with an empty body.
    HttpsServer bad(cert_, [](const Request&) { return json(R"({"version":"1.0.0"})"); });
    HttpsServer down(cert_, [](const Request&) { return json("", 503); });
    // A failed manifest stays pending through endpoints that do not answer.
    run_update_task(settings_for({bad.host(), down.host()}), host_);
    // Only the pending manifest failure is posted; down's fetch failure adds no text of its own.
    EXPECT_EQ(host_.texts(),
              std::vector<std::string>{"JSON error: the `url` field was not set on the updater response"});

    // ...and a later good manifest drops it.
    HttpsServer good(cert_, [](const Request&) { return json(dynamic_manifest("2026.24.0")); });
    host_ = {};
    run_update_task(settings_for({bad.host(), good.host()}), host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{"AlreadyUpToDate"});

    // Redirects are followed.
    HttpsServer redirect(cert_, [&](const Request&) {
        // A redirect to a different path on `good`, which must then receive "/moved".
        return Response{302, {{"Location", "https://" + good.host() + "/moved"}}, "", {}};
    });
    host_ = {};
    run_update_task(settings_for({redirect.host()}), host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{"AlreadyUpToDate"});
    // back() is used because `good` also served the earlier run.
    EXPECT_EQ(good.requests().back().target, "/moved");
}

TEST_F(CheckTest, SettingsThatStopTheCheck) {
    // An empty endpoint list, not an absent one.
    Settings s = settings_for({});
    run_update_task(s, host_);
    EXPECT_EQ(host_.texts(),
              std::vector<std::string>{
                  "Unable to prepare the updater: Unable to check update, `url` is required."});
    host_ = {};
    // With no endpoint list at all, the task posts nothing.
    s.endpoints.reset();
    run_update_task(s, host_);
    EXPECT_TRUE(host_.events.empty());

    host_ = {};
    // An executable-path error on the host ends the check with that text in backticks; nothing
    // from localhost:1 appears.
    host_.exe_error = "No such file or directory (os error 2)";
    run_update_task(settings_for({"localhost:1"}), host_);
    EXPECT_EQ(host_.texts(), std::vector<std::string>{"`No such file or directory (os error 2)`"});

    host_ = {};
    s = settings_for({});
    // A space in the host and a negative port make the URL unparsable, and that gives exactly one
    // event.
    s.endpoints->push_back("https://local host:-1/%7B%7Btarget%7D%7D");
    run_update_task(s, host_);
    ASSERT_EQ(host_.events.size(), 1u);
    EXPECT_TRUE(host_.texts()[0].starts_with("Updater API error: invalid URL")) << host_.texts()[0];
}
