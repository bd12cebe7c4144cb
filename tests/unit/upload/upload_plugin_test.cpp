// The upload command against a recording HTTP server on the loopback interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "common/utf8.hpp"
#include "plugins/upload/transfer.hpp"
#include "plugins/upload/upload_plugin.hpp"
#include "support/fake_window.hpp"
#include "support/recording_server.hpp"
#include "support/stalled_listener.hpp"
#include "support/thread_runtime.hpp"
#include "support/watchdog.hpp"

namespace ardenfell::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ardenfell::testing::FakeWindow;
using shell::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::ServerOptions;
using testing::StalledListener;
using ::testing::StartsWith;

// Drives the upload command through UploadPlugin as the page would: a shell::Invoke carries a
// FakeWindow, JSON arguments and a Responder, and RecordingServer instances on the loopback
// interface play the device, recording each request and replying as each test sets. The UploadTest
// fixture writes image files into a per-process temporary folder and turns the Responder's single
// call into a future of Outcome, so a test can start many uploads and wait on them, or run one and
// wait up to 30 s. Progress reports are read back from the window's events, and what went over the
// wire from the server's recorded requests. Parameterised suites cover reply statuses and devices
// that stall under one-second limits; other tests cover argument checks, concurrency, bounded
// answers and redirects.
struct Outcome {
    bool ok = false;
    Json payload;
};

// Deterministic content: the same seed always yields the same bytes, each the low 8 bits of one
// generator draw, so a received body can be compared with the file it came from.
std::string random_bytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

class UploadTest : public ::testing::Test {
  protected:
    // The folder is named by process id only, so every test in the process uses the same path; the
    // destructor removes it and the next test's constructor creates it again.
    UploadTest() : folder_(fs::temp_directory_path() / ("upload-test-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
    }
    ~UploadTest() override { fs::remove_all(folder_); }

    // The temporary stream truncates any earlier file of the same name and is closed at the end of
    // the statement, so the bytes are on disk before the path is returned.
    fs::path write_file(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The arguments the page sends; the single Content-Type header is what most tests expect to
    // see on the wire, and tests change or drop fields from this object.
    static Json args(std::uint32_t id, const std::string& url, const fs::path& file) {
        return Json{{"id", id},
                    {"url", url},
                    {"filePath", file.string()},
                    {"headers", {{"Content-Type", "application/octet-stream"}}}};
    }

    // Starts the command as the page would; the answer arrives through the future.
    std::future<Outcome> start(Json arguments, std::string command = "upload") {
        // Held by shared_ptr so the promise lives as long as any copy of the responder, after
        // start has returned; a second set_value would throw std::future_error, so the responder
        // must be called at most once.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto answer = promise->get_future();
        shell::Responder responder([promise](bool ok, const Json& payload) {
            promise->set_value(Outcome{ok, payload});
        });
        // handle is expected to return before the upload ends; the concurrency test further down
        // only passes if it does.
        plugin_->handle(shell::Invoke{std::move(command), window_, std::move(arguments), responder});
        return answer;
    }

    // Blocks for at most 30 s, so a hung upload fails the test instead of stalling the whole run.
    Outcome run(Json arguments, std::string command = "upload") {
        auto answer = start(std::move(arguments), std::move(command));
        if (answer.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the upload was never answered";
            // The placeholder payload makes the caller's payload checks fail as well, rather than
            // compare against an empty Json.
            return Outcome{false, "never answered"};
        }
        return answer.get();
    }

    // The plugin starts with the released program's limits.
    void use_limits(TransferLimits limits) { plugin_ = std::make_unique<UploadPlugin>(&runtime_, limits); }

    // Built before the other members, by the fixture constructor's initialiser.
    fs::path folder_;
    // Declared before plugin_, so it is destroyed after it: the plugin goes first, then the
    // runtime's destructor joins every thread it started, the engine's included.
    testing::ThreadRuntime runtime_;
    // Starts with the default limits; use_limits swaps in a new plugin on the same runtime.
    std::unique_ptr<UploadPlugin> plugin_ = std::make_unique<UploadPlugin>(&runtime_);
    // Collects every event the plugin emits, which tests read through events() and count().
    std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
};

TEST_F(UploadTest, SendsTheFileByteForByteWithItsLengthAndTheGivenHeaders) {
    // The reply body becomes the success payload, checked below as "accepted".
    RecordingServer device({.respond = [](const RecordedRequest&) { return Reply{200, "accepted"}; }});
    // Over a megabyte, where libcurl would otherwise ask for "100-continue"; the last chunk is a short one.
    const std::string image = random_bytes(2 * 1024 * 1024 + 17);
    // An id above the largest 32-bit signed value, which the command must still take as a valid
    // unsigned id.
    Json arguments = args(4'000'000'000u, device.url(), write_file("image.bin", image));
    // A header of the caller's own naming, which must reach the device unchanged.
    arguments["headers"]["X-Device-Key"] = "k1";

    const Outcome outcome = run(arguments);

    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.payload, "accepted");
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    // device.url() without a path points at /api/firmware, as this request line shows.
    EXPECT_EQ(request.request_line, "POST /api/firmware HTTP/1.1");
    // Exactly these headers: no chunked coding, no Expect, no form content type, no user agent.
    std::vector<std::pair<std::string, std::string>> sorted = request.headers;
    // Sorting by name, then value, makes the comparison independent of the order in which the
    // client wrote its headers.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_THAT(
        sorted,
        ElementsAre(Pair("Accept", "*/*"), Pair("Content-Length", std::to_string(image.size())),
                    Pair("Content-Type", "application/octet-stream"),
                    Pair("Host", "127.0.0.1:" + std::to_string(device.port())), Pair("X-Device-Key", "k1")));
    // complete says the whole announced body arrived before the connection ended.
    EXPECT_TRUE(request.complete);
    // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of bytes.
    EXPECT_TRUE(request.body == image) << "the body differs from the file";
}

// On a fast link the chunks come far quicker than a page can show them: the reports are thinned out to one
// per tick, each carrying the bytes taken since the one before; the last one reaches the image's length,
// and all of them are out before the answer.
TEST_F(UploadTest, ReportsTheChunksTakenWithARunningTotalAtAPaceThePageCanTake) {
    RecordingServer device;
    const std::string image = random_bytes(4 * 1024 * 1024 + 1000);
    const fs::path file = write_file("image.bin", image);
    std::promise<std::size_t> reported_by_the_answer;
    auto answered = reported_by_the_answer.get_future();
    // The count taken at the moment of the answer is compared below with the count after a pause;
    // any difference is a report emitted after the answer.
    shell::Responder responder([&](bool ok, const Json&) {
        EXPECT_TRUE(ok);
        reported_by_the_answer.set_value(window_->count());
    });
    const auto started = std::chrono::steady_clock::now();
    plugin_->handle(shell::Invoke{"upload", window_, args(42, device.url(), file), responder});
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::size_t before_the_answer = answered.get();
    // Gives any late report time to land in the window before the events are read.
    std::this_thread::sleep_for(100ms);

    const auto events = window_->events();
    EXPECT_EQ(events.size(), before_the_answer) << "a report came after the answer";
    // The first chunk and the last, and at most one more in each tick that began while the upload ran.
    ASSERT_GE(events.size(), 2u);
    // Integer division counts whole ticks; for example, an upload lasting 2.5 spacings allows 2 +
    // 3 = 5 reports: one per tick, plus the first, the last and a partly elapsed tick.
    EXPECT_LE(events.size(), 3 + static_cast<std::size_t>(took / kProgressSpacing))
        << "over " << took / 1ms << " ms";
    // Each report's progress is the bytes since the previous one and total is the running sum:
    // progress 65536 then 131072 must come with totals 65536 then 196608.
    std::uint64_t sum = 0;
    for (const auto& emitted : events) {
        EXPECT_EQ(emitted.event, "upload://progress");
        const Json payload = Json::parse(emitted.payload);
        EXPECT_EQ(payload["id"], 42);
        EXPECT_GT(payload["progress"].get<std::uint64_t>(), 0u);
        sum += payload["progress"].get<std::uint64_t>();
        EXPECT_EQ(payload["total"].get<std::uint64_t>(), sum);
    }
    // The deltas add up to the file's size exactly, so no chunk was counted twice or left out.
    EXPECT_EQ(sum, image.size());
    // The fields keep their order on the way to the page.
    EXPECT_THAT(events.front().payload, StartsWith("{\"id\":42,\"progress\":"));
}

// The checks on the other tests' reports require every progress value to be above zero; with no
// bytes to take, no report is emitted at all.
TEST_F(UploadTest, AnEmptyFileIsSentWithALengthOfZeroAndNoProgress) {
    RecordingServer device;
    const Outcome outcome = run(args(1, device.url(), write_file("empty.bin", "")));
    EXPECT_TRUE(outcome.ok);
    ASSERT_EQ(device.requests().size(), 1u);
    EXPECT_EQ(device.requests()[0].header("Content-Length"), "0");
    EXPECT_EQ(window_->count(), 0u);
}

// One reply from the device: the status and body it sends, and the ok flag and payload the page
// must receive.
struct StatusCase {
    int status;
    std::string body;
    bool ok;
    std::string answer;
};

// Lets gtest name a failing case by status and printable body instead of dumping the struct's raw
// bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status << " " << ::testing::PrintToString(c.body);
}

class UploadStatusTest : public UploadTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UploadStatusTest, TheStatusDecidesBetweenSuccessAndFailure) {
    const StatusCase& c = GetParam();
    RecordingServer device({.respond = [&](const RecordedRequest&) { return Reply{c.status, c.body}; }});
    // 70'000 random bytes, the same image for every status case.
    const Outcome outcome = run(args(9, device.url(), write_file("image.bin", random_bytes(70'000))));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.payload, c.answer);
}

// Any status from 200 to 299 succeeds with the body as the payload; others fail with "request
// failed with status code N: " and the body, kept even when the body is empty, as the 404 case
// shows, and 300 without a Location fails like 500.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadStatusTest,
    ::testing::Values(StatusCase{200, "done", true, "done"}, StatusCase{204, "", true, ""},
                      StatusCase{299, "fine", true, "fine"},
                      StatusCase{500, "busy", false, "request failed with status code 500: busy"},
                      StatusCase{404, "", false, "request failed with status code 404: "},
                      StatusCase{300, "choose", false, "request failed with status code 300: choose"},
                      // Device bytes that are not UTF-8 still reach the page as text.
                      StatusCase{200, "ok\xFF", true, "ok\xEF\xBF\xBD"},
                      StatusCase{503, "\xC3(", false, "request failed with status code 503: \xEF\xBF\xBD("}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        // The index is part of the name because a status can appear more than once, as 200 does
        // here.
        return "Status" + std::to_string(info.param.status) + "_" + std::to_string(info.index);
    });

TEST_F(UploadTest, AFileDeletedBeforeTheUploadFailsWithTheSystemsText) {
    RecordingServer device;
    const fs::path image = write_file("image.bin", random_bytes(1000));
    // Removed before the run, so the failure must come from opening the file, before any
    // connection is made.
    fs::remove(image);

    const Outcome outcome = run(args(3, device.url(), image));

    EXPECT_FALSE(outcome.ok);
    // The payload is the system's own text for a missing file, not a message of the plugin's.
    EXPECT_EQ(outcome.payload, std::generic_category().message(ENOENT));
    EXPECT_TRUE(device.requests().empty());
    EXPECT_EQ(window_->count(), 0u);
}

TEST_F(UploadTest, AConnectionBrokenMidBodyFailsWithTheClientsText) {
    // The server drops the connection after 256 KB of a 16 MB body, well before the client could
    // finish sending.
    RecordingServer device({.break_after = 256 * 1024});
    const Outcome outcome =
        run(args(5, device.url(), write_file("image.bin", random_bytes(16 * 1024 * 1024))));

    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.payload.is_string());
    // Stores the client's text in the test report, since its wording is not fixed by this test.
    RecordProperty("error", outcome.payload.get<std::string>());
    EXPECT_FALSE(outcome.payload.get<std::string>().empty());
    // The failure must come from the broken transfer, not be dressed up as an HTTP status.
    EXPECT_THAT(outcome.payload.get<std::string>(), Not(StartsWith("request failed with status code")));
    ASSERT_EQ(device.requests().size(), 1u);
    // The server saw the request start but never received its whole body.
    EXPECT_FALSE(device.requests()[0].complete);
}

TEST_F(UploadTest, ARefusedConnectionFailsWithTheClientsText) {
    std::string url;
    {
        // The server lives only inside this block, so by the time the upload runs it no longer
        // serves its port.
        RecordingServer gone;
        url = gone.url();
    }
    const Outcome outcome = run(args(6, url, write_file("image.bin", "abc")));
    EXPECT_FALSE(outcome.ok);
    RecordProperty("error", outcome.payload.get<std::string>());
    // "onnect" matches the client's text whether it writes "Connect" or "connect".
    EXPECT_THAT(outcome.payload.get<std::string>(), HasSubstr("onnect"));
}

TEST_F(UploadTest, OnlyHttpAddressesAreServed) {
    const fs::path image = write_file("image.bin", "abc");
    const fs::path target = folder_ / "written-by-upload";
    const Outcome outcome = run(args(6, "file://" + target.string(), image));
    EXPECT_FALSE(outcome.ok);
    // dump() is used because the payload is not checked to be a string here.
    RecordProperty("error", outcome.payload.dump());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(UploadTest, ARedirectThatKeepsTheMethodSendsTheWholeBodyAgain) {
    // The first request, to /old, is answered with 307 and a Location on the same server; the
    // second gets 200.
    RecordingServer device({.respond = [](const RecordedRequest& request) {
        if (request.request_line.starts_with("POST /old"))
            return Reply{307, "", {{"Location", "/api/firmware"}}};
        return Reply{200, "moved and done"};
    }});
    const std::string image = random_bytes(200'000);
    const Outcome outcome = run(args(8, device.url("/old"), write_file("image.bin", image)));

    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.payload, "moved and done");
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].request_line, "POST /api/firmware HTTP/1.1");
    // The repeated POST carries the whole image again, byte for byte.
    EXPECT_TRUE(requests[1].body == image);
}

// A named malformed argument set and the prefix its failure text must start with.
struct ArgumentCase {
    std::string name;
    Json arguments;
    std::string error;
};

TEST_F(UploadTest, MalformedArgumentsAreRefusedBeforeAnythingIsSent) {
    RecordingServer device;
    const std::string url = device.url();
    const std::string file = write_file("image.bin", "abc").string();
    // The first case checks the full text, naming the command; the rest check only the start,
    // which names the argument.
    const std::vector<ArgumentCase> cases = {
        {"no id", Json{{"url", url}, {"filePath", file}}, "invalid argument `id` of command upload"},
        {"negative id", Json{{"id", -1}, {"url", url}, {"filePath", file}}, "invalid argument `id`"},
        {"id too large", Json{{"id", 4294967296ull}, {"url", url}, {"filePath", file}},
         "invalid argument `id`"},
        {"id as text", Json{{"id", "1"}, {"url", url}, {"filePath", file}}, "invalid argument `id`"},
        {"no url", Json{{"id", 1}, {"filePath", file}}, "invalid argument `url`"},
        {"no file", Json{{"id", 1}, {"url", url}}, "invalid argument `filePath`"},
        {"header number", Json{{"id", 1}, {"url", url}, {"filePath", file}, {"headers", {{"A", 1}}}},
         "invalid argument `headers`"},
        {"header line break",
         Json{{"id", 1}, {"url", url}, {"filePath", file}, {"headers", {{"A", "x\r\nInjected: 1"}}}},
         "invalid header value for A"},
        {"header name", Json{{"id", 1}, {"url", url}, {"filePath", file}, {"headers", {{"A B", "x"}}}},
         "invalid header name: A B"},
    };
    // All cases run against one server, and the check after the loop proves none of them got as
    // far as sending.
    for (const auto& c : cases) {
        const Outcome outcome = run(c.arguments);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_THAT(outcome.payload.get<std::string>(), StartsWith(c.error)) << c.name;
    }
    // Nothing reached the device for any of the nine cases.
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(UploadTest, HeadersMayBeLeftOut) {
    RecordingServer device;
    const Outcome outcome =
        run(Json{{"id", 1}, {"url", device.url()}, {"filePath", write_file("image.bin", "abc").string()}});
    EXPECT_TRUE(outcome.ok);
    ASSERT_EQ(device.requests().size(), 1u);
    // Without a headers field no Content-Type is sent at all, unlike with the fixture's default
    // arguments.
    EXPECT_EQ(device.requests()[0].header("Content-Type"), std::nullopt);
}

TEST_F(UploadTest, OtherCommandsAreNotFound) {
    // Any command name but "upload" is answered with "command <name> not found".
    const Outcome outcome = run(Json::object(), "download");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.payload, "command download not found");
}

// Every device holds its answer until all of them have received their whole image: this only succeeds when
// the uploads really run side by side and the command returns without waiting for its upload.
TEST_F(UploadTest, TwentyFiveUploadsRunAtOnce) {
    constexpr std::size_t kUploads = 25;
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t bodies = 0;
    std::vector<std::unique_ptr<RecordingServer>> devices;
    for (std::size_t i = 0; i < kUploads; ++i)
        devices.push_back(
            std::make_unique<RecordingServer>(ServerOptions{.respond = [&](const RecordedRequest&) {
                std::unique_lock lock(mutex);
                ++bodies;
                arrived.notify_all();
                // wait_for releases the lock while waiting, so the other handlers can add to the
                // counter; run one at a time, the first upload would wait the full 20 s alone and
                // fail with 500 "alone".
                const bool all = arrived.wait_for(lock, 20s, [&] { return bodies == kUploads; });
                return Reply{all ? 200 : 500, all ? "ok" : "alone"};
            }}));
    // One file is shared by all 25 uploads; each reads its own copy of the bytes.
    const fs::path image = write_file("image.bin", random_bytes(512 * 1024));

    std::vector<std::future<Outcome>> answers;
    for (std::size_t i = 0; i < kUploads; ++i)
        answers.push_back(start(args(static_cast<std::uint32_t>(i), devices[i]->url(), image)));

    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        const Outcome outcome = answer.get();
        EXPECT_TRUE(outcome.ok) << outcome.payload;
    }
    // Events of concurrent uploads interleave, but each upload's totals reach the image size.
    std::vector<std::uint64_t> totals(kUploads, 0);
    for (const auto& emitted : window_->events()) {
        const Json payload = Json::parse(emitted.payload);
        // A report's id picks the upload it belongs to; its progress values are summed per upload.
        totals[payload["id"].get<std::size_t>()] += payload["progress"].get<std::uint64_t>();
    }
    for (std::uint64_t total : totals)
        EXPECT_EQ(total, 512u * 1024u);
}

// The engine never waits for its thread: one that goes while an upload runs leaves the upload to its thread,
// which drops it, leaving its call unanswered, and ends by itself at once (the test's runtime waits for
// that).
TEST_F(UploadTest, AnEngineThatGoesMidUploadLeavesItsThreadToDropTheUploadAndEnd) {
    // The server never replies, so the upload stays in flight for as long as the test needs.
    RecordingServer device({.respond = [](const RecordedRequest&) { return Reply{.hold = true}; }});
    // A runtime of its own, not the fixture's, so that its destructor, which joins every thread,
    // can be timed below.
    auto runtime = std::make_shared<testing::ThreadRuntime>();
    plugin_ = std::make_unique<UploadPlugin>(runtime.get());
    auto answer = start(args(1, device.url(), write_file("image.bin", random_bytes(64 * 1024))));
    // Waits until the request has reached the server, so the plugin goes while its upload is under
    // way.
    ASSERT_TRUE(device.wait_for_requests(1, 10s));

    // Destroying the plugin must return without waiting for the upload's thread.
    plugin_.reset();
    // The runtime waits for every thread it started, the engine's among them.
    ASSERT_TRUE(ardenfell::testing::finishes_within(5000ms, [runtime = std::move(runtime)]() mutable {
        runtime.reset();
    })) << "the engine's thread went on without its engine";
    // The future is ready because the promise was destroyed unset, which stores a broken_promise
    // error.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    // The throw shows the responder was dropped without being called, rather than answered with a
    // failure.
    EXPECT_THROW(answer.get(), std::future_error) << "the dropped upload was answered";
}

// ---- Devices that stop on the way: each upload ends, as a failure with its reason
// ---------------------------

// A device as a test builds it: something that serves, and the address of its firmware endpoint.
struct StallCase {
    // Used as the test's name suffix and in printed failures.
    std::string name;
    // Builds the device, writes its address into url and returns it type-erased, so the test keeps
    // it alive until its end whatever its type.
    std::function<std::shared_ptr<void>(std::string& url)> device;
    // Sized per case: the cases where the device stops reading need more than the socket buffers
    // on both ends hold.
    std::size_t image_bytes;
    std::string reason;  // the start of the failure text
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts a recording server with the given options and reports its default address through url.
std::shared_ptr<void> recording(std::string& url, ServerOptions options) {
    auto server = std::make_shared<RecordingServer>(std::move(options));
    url = server->url();
    return server;
}

// An answer whose chunks come every 50 ms and never end.
Reply endless_chunks() {
    // The first call ends the header block with chunked coding; each later call waits 50 ms and
    // sends a two-byte chunk, and no call ever returns an empty optional.
    return Reply{.status = 200, .raw = [first = true]() mutable -> std::optional<std::string> {
                     if (std::exchange(first, false))
                         return "Transfer-Encoding: chunked\r\n\r\n";
                     std::this_thread::sleep_for(50ms);
                     return "2\r\nok\r\n";
                 }};
}

class UploadLimitTest : public UploadTest, public ::testing::WithParamInterface<StallCase> {
  protected:
    // One-second limits for connecting, for a send that makes no headway and for waiting on the
    // answer, so every case ends within seconds.
    UploadLimitTest() { use_limits({.connect = 1000ms, .send_stall = 1000ms, .answer = 1000ms}); }
};

TEST_P(UploadLimitTest, IsGivenUpWithItsReason) {
    const StallCase& c = GetParam();
    std::string url;
    // Kept for the whole test so the device keeps serving until the outcome is in.
    const auto device = c.device(url);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = run(args(11, url, write_file("image.bin", random_bytes(c.image_bytes))));
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.payload.is_string());
    EXPECT_THAT(outcome.payload.get<std::string>(), StartsWith(c.reason));
    RecordProperty("error", outcome.payload.get<std::string>());
    // With one-second limits every case must end well within 10 s.
    EXPECT_LT(took, 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UploadLimitTest,
    ::testing::Values(
        StallCase{"NeverAcceptsTheConnection",
                  [](std::string& url) {
                      auto listener = std::make_shared<StalledListener>();
                      url = listener->url();
                      return listener;
                  },
                  1000, "no connection to the device within 1 s"},
        // Larger than what the socket buffers on both ends take in without the device reading.
        StallCase{"NeverReads", [](std::string& url) { return recording(url, {.stop_reading_after = 0}); },
                  32 * 1024 * 1024, "the device stopped taking the image: "},
        StallCase{"StopsReadingHalfWay",
                  [](std::string& url) { return recording(url, {.stop_reading_after = 1024 * 1024}); },
                  32 * 1024 * 1024, "the device stopped taking the image: "},
        StallCase{"ReadsTheImageAndNeverAnswers",
                  [](std::string& url) {
                      // The device reads the whole 1 MB image and then holds its answer.
                      return recording(
                          url, {.respond = [](const RecordedRequest&) { return Reply{.hold = true}; }});
                  },
                  1024 * 1024, "the device did not answer within 1 s of taking the whole image"},
        StallCase{"AnswersInChunksThatNeverEnd",
                  [](std::string& url) {
                      // Data keeps coming, but an answer that never ends within 1 s of the whole
                      // image counts as no answer.
                      return recording(url,
                                       {.respond = [](const RecordedRequest&) { return endless_chunks(); }});
                  },
                  1024 * 1024, "the device did not answer within 1 s of taking the whole image"},
        StallCase{
            "Answers200HalfWayThenStopsReading",
            [](std::string& url) {
                // The device reads 1 MB, answers 200 and stops reading; with 32 MB to send, the
                // 200 arrives while the image is still going out, and the reason's opening
                // parenthesis begins its details.
                return recording(url, {.stop_reading_after = 1024 * 1024, .early_reply = Reply{200, "ok"}});
            },
            32 * 1024 * 1024, "the device answered 200 before it had taken the whole image ("},
        // Whatever it does with the rest, it had decided before the image was there.
        StallCase{"Answers200EarlyThenDropsTheRest",
                  [](std::string& url) {
                      // After 192 KB of an 8 MB image the device answers 200, discards what
                      // remains and closes the connection.
                      return recording(url, {.stop_reading_after = 192 * 1024,
                                             .early_reply = Reply{200, "ok"},
                                             .drop_rest_and_close = true});
                  },
                  8 * 1024 * 1024, "the device answered 200 before it had taken the whole image ("}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

// The limits end stalls, not slow uploads: a device that takes its image in small steps over several times
// the limits, and answers a while after the last byte, still gets it whole.
TEST_F(UploadTest, ASlowDeviceThatKeepsTakingTheImageIsNotCutOff) {
    // The same one-second limits as the stall cases, so only progress keeps this upload alive.
    use_limits({.connect = 1000ms, .send_stall = 1000ms, .answer = 1000ms});
    // The reply comes 200 ms after the last byte, within the one-second answer limit.
    RecordingServer device({.respond =
                                [](const RecordedRequest&) {
                                    std::this_thread::sleep_for(200ms);
                                    return Reply{200, "flashed"};
                                },
                            .read_step = 32 * 1024,
                            .read_pause = 100ms});
    const std::string image = random_bytes(1536 * 1024);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = run(args(12, device.url(), write_file("image.bin", image)));

    EXPECT_TRUE(outcome.ok) << outcome.payload;
    EXPECT_EQ(outcome.payload, "flashed");
    // Proves the upload really lasted past four times the stall limit rather than finishing fast.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 4s);
    ASSERT_EQ(device.requests().size(), 1u);
    EXPECT_TRUE(device.requests()[0].body == image);
}

// ---- Answers: only their start is kept -------------------------------------------------------------------

TEST_F(UploadTest, OnlyTheFirstFourKilobytesOfAnAnswerAreKept) {
    // An 8 MB reply body, with a seed other than the image's.
    const std::string huge = random_bytes(8 * 1024 * 1024, 3);
    for (const int status : {200, 500}) {
        RecordingServer device({.respond = [&](const RecordedRequest&) { return Reply{status, huge}; }});
        const Outcome outcome = run(args(13, device.url(), write_file("image.bin", random_bytes(1000))));
        // The expected payload is the first 4096 bytes of the reply, turned into text by
        // utf8::lossy.
        const std::string kept = utf8::lossy(huge.substr(0, 4096));
        const std::string expected = status == 200 ? kept : "request failed with status code 500: " + kept;
        EXPECT_EQ(outcome.ok, status == 200);
        ASSERT_TRUE(outcome.payload.is_string());
        // Compared without printing: a failure would otherwise write megabytes.
        const std::string& text = outcome.payload.get_ref<const std::string&>();
        // The size check gives a short, readable message; the content check after it prints
        // nothing but the status.
        EXPECT_EQ(text.size(), expected.size()) << status;
        EXPECT_TRUE(text == expected) << status;
    }
}

// Under the released program's limits, so that only the bounds can end these answers in time.
TEST_F(UploadTest, AnAnswerWithoutEndIsCutAtItsBound) {
    // 64 KB of 'x', sent again on every call, so the body never ends.
    const std::string block(64 * 1024, 'x');
    const std::vector<std::pair<std::string, Reply>> floods = {
        {"a body", Reply{.status = 200,
                         .raw = [&, first = true]() mutable -> std::optional<std::string> {
                             return std::exchange(first, false) ? "Content-Type: text/plain\r\n\r\n" : block;
                         }}},
        {"header lines", Reply{.status = 200,
                               .raw = []() -> std::optional<std::string> {
                                   // Each call adds another header line of 1012 bytes, so the
                                   // header block never ends.
                                   return "X-Filler: " + std::string(1000, 'h') + "\r\n";
                               }}},
    };
    for (const auto& [name, reply] : floods) {
        RecordingServer device({.respond = [&](const RecordedRequest&) { return reply; }});
        const Outcome outcome = run(args(14, device.url(), write_file("image.bin", random_bytes(1000))));
        if (name == "a body") {
            EXPECT_TRUE(outcome.ok) << name;
            // A 200 whose body never ends still succeeds, with only its first 4096 bytes as the
            // payload.
            EXPECT_TRUE(outcome.payload == block.substr(0, 4096)) << name;
        } else {
            EXPECT_FALSE(outcome.ok) << name;
            // At 1012 bytes a line, the 65th header line takes the headers past 65536 bytes.
            EXPECT_EQ(outcome.payload, "the device's answer headers went past 65536 bytes") << name;
        }
    }
}

// ---- Redirects: on the device's own address only, and always with the image
// --------------------------------

TEST_F(UploadTest, ARedirectOnTheDevicesAddressSendsTheImageAgainWhateverItsStatus) {
    const std::string image = random_bytes(200'000);
    // Every redirect status, 303 included, must lead to another POST carrying the whole image.
    for (const int status : {301, 302, 303, 307, 308}) {
        // A new server for each status, so the request count below covers that status alone.
        RecordingServer self({.respond = [&](const RecordedRequest& request) {
            if (request.request_line.starts_with("POST /old"))
                return Reply{status, "", {{"Location", "/new"}}};
            return Reply{200, "moved and done"};
        }});
        const Outcome followed = run(args(16, self.url("/old"), write_file("image.bin", image)));
        EXPECT_TRUE(followed.ok) << status << " " << followed.payload;
        const auto requests = self.requests();
        ASSERT_EQ(requests.size(), 2u) << status;
        EXPECT_EQ(requests[1].request_line, "POST /new HTTP/1.1") << status;
        // The second request must hold the whole body, not only start it.
        EXPECT_TRUE(requests[1].complete && requests[1].body == image) << status;
    }
}

TEST_F(UploadTest, ARedirectToAnotherAddressIsRefusedAndSendsNothingThere) {
    // A second server that must never receive anything, checked after the loop.
    RecordingServer other({.respond = [](const RecordedRequest&) { return Reply{200, "someone else"}; }});
    const std::string there = other.url();
    // Four Locations that differ from the device's address only by port, by host name or by
    // scheme; the last two need the device's port and are filled in once it is built.
    const std::vector<std::pair<std::string, std::string>> locations = {
        {"another port", there},
        {"another port, no scheme", "//127.0.0.1:" + std::to_string(other.port()) + "/api/firmware"},
        {"another name of the same host", ""},  // filled in below, with the device's own port
        {"another scheme", ""},
    };
    // Bound by value, so location can be filled in for each case; the handler reads it by
    // reference and therefore sees the filled-in value.
    for (auto [name, location] : locations) {
        RecordingServer device({.respond = [&](const RecordedRequest&) {
            return Reply{307, "", {{"Location", location}}};
        }});
        if (name == "another name of the same host")
            location = "http://localhost:" + std::to_string(device.port()) + "/api/firmware";
        if (name == "another scheme")
            location = "https://127.0.0.1:" + std::to_string(device.port()) + "/api/firmware";
        const Outcome outcome = run(args(17, device.url(), write_file("image.bin", random_bytes(100'000))));
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_THAT(outcome.payload.get<std::string>(),
                    StartsWith("the device redirected the image to another address: "))
            << name;
        // Only the first request reached the device: the redirect was refused, not followed.
        EXPECT_EQ(device.requests().size(), 1u) << name;
    }
    // The other server received nothing from any of the four cases.
    EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace ardenfell::upload
