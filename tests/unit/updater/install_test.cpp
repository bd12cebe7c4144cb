// The installation against a local HTTPS server: download events, verification before any write, the
// installer files and the command lines started.
#include <gtest/gtest.h>

#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/signing.hpp"
#include "support/test_key.hpp"
#include "support/zip_maker.hpp"

using namespace ardenfell::updater;
using ardenfell::Result;
using namespace ardenfell::updater::testing;
namespace fs = std::filesystem;

namespace {

// Copies a string's characters into a byte vector, for packages and signatures.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

class InstallTest : public ::testing::Test {
  protected:
    // One TLS certificate is shared by every test in the suite.
    static void SetUpTestSuite() {
        certs_ = fs::temp_directory_path() / ("updater-install-certs-" + std::to_string(::getpid()));
        fs::create_directories(certs_);
        cert_ = make_test_certificate(certs_);
    }
    static void TearDownTestSuite() { fs::remove_all(certs_); }

    // A per-test directory, named by process id and test name and cleared of leftovers first.
    // host_.temp points the install there, so temp_entries shows what the install wrote.
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("updater-install-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        host_.temp = temp_;
        // The public half of the test key; sign_base64 with test_secret() produces signatures it
        // accepts.
        settings_.public_key = test_public_base64();
        // These arguments are expected at the end of every installer command line.
        settings_.installer_args = {"/R", "/S"};
        settings_.ca_file = cert_.cert_file.string();
    }
    void TearDown() override { fs::remove_all(temp_); }

    // Serves `package` (in `chunks` pieces when given) and installs it with `signature`.
    Result<void> install(const std::vector<std::uint8_t>& package, const std::string& signature,
                         int status = 200, std::size_t chunks = 0) {
        const std::string body(package.begin(), package.end());
        HttpsServer server(cert_, [&](const Request&) {
            Response r{status, {{"Content-Type", "application/octet-stream"}}, body, {}};
            if (chunks > 0) {
                // Rounds up, so there are at most `chunks` pieces. For example, 3008 bytes in 4
                // chunks gives a step of 752 and four equal pieces.
                const std::size_t step = (body.size() + chunks - 1) / chunks;
                for (std::size_t i = 0; i < body.size(); i += step)
                    r.chunks.push_back(body.substr(i, step));
            }
            return r;
        });
        UpdateRecord record;
        record.version = "2026.25.0";
        record.current_version = "2026.24.0+27278842238";
        record.download_url = "https://" + server.host() + "/package.zip";
        record.signature = signature;
        // Copied from elevated_, which only ElevatedTaskVariant sets.
        record.with_elevated_task = elevated_;
        auto result = install_update(settings_, record, host_);
        // The requests are captured before the server is destroyed at the end of this function.
        requests_ = server.requests();
        return result;
    }

    // Only the top-level entries; a prepared install leaves one temporary directory here.
    std::vector<fs::path> temp_entries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(temp_))
            out.push_back(e.path());
        return out;
    }

    static fs::path certs_;
    static TestCertificate cert_;
    fs::path temp_;
    Settings settings_;
    FakeHost host_;
    bool elevated_ = false;
    std::vector<Request> requests_;
};

fs::path InstallTest::certs_;
TestCertificate InstallTest::cert_;

// The eight leading bytes prepare_installer takes as an MSI, followed by 3000 filler bytes, for
// 3008 bytes in all.
const std::string kMsiBytes = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(3000, 'm');

}  // namespace

TEST_F(InstallTest, SignedZipWithMsiStartsMsiexecAndExits) {
    const auto package = make_zip({{"Ardenfell_2026.25.0_x64_en-US.msi", kMsiBytes}});
    host_.args = {"--flag=a b"};
    // The signature covers the whole zip, not the MSI inside it.
    auto r = install(package, sign_base64(test_secret(), package));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(requests_.size(), 1u);
    // The download asks for a binary body, unlike the manifest request.
    EXPECT_EQ(requests_[0].headers.at("accept"), "application/octet-stream");
    ASSERT_EQ(host_.started.size(), 1u);
    EXPECT_EQ(host_.started[0].program, "msiexec.exe");
    const auto entries = temp_entries();
    // The one entry is the temporary directory; the MSI is extracted into it under its own name.
    ASSERT_EQ(entries.size(), 1u);
    const fs::path msi = entries[0] / "Ardenfell_2026.25.0_x64_en-US.msi";
    const std::vector<std::string> expected = {
        "/i", msi.string(), "/passive",           "/promptrestart",
        "/R", "/S",         "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=--flag=\"a b\""};
    EXPECT_EQ(host_.started[0].args, expected);
    // After starting the installer, the host is told to exit exactly once.
    EXPECT_EQ(host_.exits, 1);
    const auto texts = host_.texts();
    ASSERT_GE(texts.size(), 2u);
    // Progress events precede the final Downloaded.
    EXPECT_EQ(texts.back(), "Downloaded");
}

TEST_F(InstallTest, NsisPackageAndSystemRoot) {
    const auto nsis = bytes("MZ\x90 nsis installer");
    auto r = install(nsis, sign_base64(test_secret(), nsis, false));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(host_.started.size(), 1u);
    // A bare executable package is written as .tmp.exe inside the temporary directory.
    EXPECT_EQ(fs::path(host_.started[0].program).filename(), ".tmp.exe");
    EXPECT_EQ(host_.started[0].args,
              (std::vector<std::string>{"/P", "/R", "/NS", "/UPDATE", "/ARGS", "/R", "/S"}));
    EXPECT_EQ(host_.exits, 1);

    host_.started.clear();
    // SYSTEMROOT from the host environment selects the System32 msiexec.
    host_.env["SYSTEMROOT"] = "/win";
    const auto msi = bytes(kMsiBytes);
    r = install(msi, sign_base64(test_secret(), msi));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(host_.started.size(), 1u);
    EXPECT_EQ(host_.started[0].program, "/win/System32/msiexec.exe");
    // With no host arguments, the launch property is left empty.
    EXPECT_EQ(host_.started[0].args.back(), "LAUNCHAPPARGS=");
}

TEST_F(InstallTest, NothingIsWrittenBeforeThePackageVerifies) {
    const auto package = make_zip({{"setup.msi", kMsiBytes}});
    auto tampered = package;
    // Flipping one bit in the middle keeps the package the same size but breaks the signature.
    tampered[tampered.size() / 2] ^= 0x20;
    struct Case {
        std::vector<std::uint8_t> package;
        std::string signature;
        std::string text;
    };
    // A tampered package, a signature from another key, and an empty signature, each with its
    // exact text.
    const Case cases[] = {
        {tampered, sign_base64(test_secret(), package),
         "Verify signature error: The signature verification failed"},
        {package, sign_base64(generate_key(), package),
         "Verify signature error: The signature was created with a different key than the one provided"},
        {package, "", "Verify signature error: Encoding error: the key or signature document is malformed"},
    };
    for (const auto& c : cases) {
        auto r = install(c.package, c.signature);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.text);
        // The temp directory stays empty in every case, so verification happens before the
        // temporary directory is made.
        EXPECT_TRUE(temp_entries().empty()) << c.text;
        EXPECT_TRUE(host_.started.empty());
        EXPECT_EQ(host_.exits, 0);
    }
}

TEST_F(InstallTest, PreparationFailuresAfterTheDirectoryExists) {
    const auto text = bytes("just a text file\n");
    auto r = install(text, sign_base64(test_secret(), text));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "invalid updater binary format");
    // A verified but unrecognised package fails after its temporary directory was made, and that
    // directory stays.
    EXPECT_EQ(temp_entries().size(), 1u);  // the temporary directory stays

    // Upper-case names are not matched, because the zip search is case-sensitive.
    const auto upper = make_zip({{"SETUP.EXE", "MZ"}});
    r = install(upper, sign_base64(test_secret(), upper));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "invalid updater binary format");
    EXPECT_TRUE(host_.started.empty());
}

TEST_F(InstallTest, DownloadStatusAndProgressEvents) {
    // The status is checked first, so the placeholder signature is never verified.
    auto r = install(bytes("missing"), "sig", 404);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Network error: Download request failed with status: 404 Not Found");
    r = install(bytes("x"), "sig", 499);
    EXPECT_EQ(r.message(), "Network error: Download request failed with status: 499 <unknown status code>");
    // Failed statuses post no progress events.
    EXPECT_TRUE(host_.events.empty());

    // A chunked answer announces no length; each chunk gives one event.
    std::vector<std::uint8_t> big = bytes(kMsiBytes);
    // Four chunks, so the answer announces no Content-Length.
    r = install(big, sign_base64(test_secret(), big), 200, 4);
    ASSERT_TRUE(r.ok()) << r.message();
    std::size_t total = 0, progress = 0;
    for (const auto& e : host_.events) {
        if (const auto* p = std::get_if<DownloadProgress>(&e)) {
            ++progress;
            total += p->chunk_length;
            EXPECT_FALSE(p->content_length.has_value());
        }
    }
    // At least one event per chunk, and the chunk lengths add up to the whole package.
    EXPECT_GE(progress, 4u);
    EXPECT_EQ(total, big.size());
    EXPECT_EQ(text_form(host_.events.back()), "Downloaded");

    // With Content-Length the events carry it.
    host_.events.clear();
    r = install(big, sign_base64(test_secret(), big));
    ASSERT_TRUE(r.ok()) << r.message();
    const auto* first = std::get_if<DownloadProgress>(&host_.events.front());
    ASSERT_NE(first, nullptr);
    // An unchunked answer announces its length, and the first progress event carries it.
    EXPECT_EQ(first->content_length, big.size());

    // No answer at all.
    UpdateRecord record;
    record.download_url = "https://localhost:" + std::to_string(unused_port()) + "/p";
    r = install_update(settings_, record, host_);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("Updater API error: error sending request")) << r.message();
}

TEST_F(InstallTest, StartFailureKeepsRunning) {
    // Starting the installer fails on the host; the install returns that text in backticks and
    // never asks the host to exit.
    host_.start_error = "No such file or directory (os error 2)";
    const auto msi = bytes(kMsiBytes);
    auto r = install(msi, sign_base64(test_secret(), msi));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "`No such file or directory (os error 2)`");
    EXPECT_EQ(host_.exits, 0);
}

TEST_F(InstallTest, ElevatedTaskVariant) {
    elevated_ = true;
    const auto msi = bytes(kMsiBytes);
    const std::string task = "Update ardenfell-control-center - Skip UAC";

    // No schtasks to run (as on this platform), or no such task: the variant is skipped, and msiexec starts
    // with the MSI where it was written.
    Result<void> r;
    // In the false pass, no run result is set and the query is treated as having nothing to run.
    // In the true pass, the query exits with 1, meaning no such task. Both end with msiexec.
    for (const bool runs : {false, true}) {
        host_ = FakeHost{};
        host_.temp = temp_;
        if (runs)
            host_.run_result = [](const std::vector<std::string>&) { return Result<int>(1); };
        r = install(msi, sign_base64(test_secret(), msi));
        ASSERT_TRUE(r.ok()) << r.message();
        // Only the query runs; the task is never started.
        ASSERT_EQ(host_.ran.size(), 1u);
        EXPECT_EQ(host_.ran[0].program, "schtasks");
        EXPECT_EQ(host_.ran[0].args, (std::vector<std::string>{"/QUERY", "/TN", task}));
        ASSERT_EQ(host_.started.size(), 1u);
        EXPECT_EQ(host_.started[0].program, "msiexec.exe");
        // The MSI stays where prepare_installer wrote it, as .tmp.msi.
        EXPECT_EQ(fs::path(host_.started[0].args.at(1)).filename(), ".tmp.msi") << runs;
        EXPECT_EQ(host_.exits, 1);
    }

    // The task exists and runs: the MSI moves beside the temporary folder's root and nothing else starts.
    host_ = FakeHost{};
    host_.temp = temp_;
    // Both the query and the run exit with 0.
    host_.run_result = [](const std::vector<std::string>&) { return Result<int>(0); };
    r = install(msi, sign_base64(test_secret(), msi));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(host_.ran.size(), 2u);
    EXPECT_EQ(host_.ran[1].args, (std::vector<std::string>{"/RUN", "/TN", task}));
    EXPECT_TRUE(host_.started.empty());
    EXPECT_EQ(host_.exits, 1);
    // The MSI was moved to temp_ under a fixed name, and the installer was left to the task.
    EXPECT_TRUE(fs::exists(temp_ / "ardenfell-control-center.msi"));

    // The task runs but fails: msiexec with the moved file.
    host_ = FakeHost{};
    host_.temp = temp_;
    // The query succeeds and the run fails, so the install falls back to msiexec.
    host_.run_result = [](const std::vector<std::string>& a) { return Result<int>(a[0] == "/RUN" ? 1 : 0); };
    r = install(msi, sign_base64(test_secret(), msi));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(host_.started.size(), 1u);
    // msiexec is given the moved file, not the original .tmp.msi.
    EXPECT_EQ(host_.started[0].args[1], (temp_ / "ardenfell-control-center.msi").string());
}
