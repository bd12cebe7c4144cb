/*
 * Checks make_temp_dir and prepare_installer directly. make_temp_dir creates a fresh, randomly
 * named directory under a given root. prepare_installer writes the package bytes into that
 * directory by their first bytes: as an NSIS executable, as an MSI, or as a zip that is extracted
 * and searched for one of them. Each test gets its own root under the system temporary directory,
 * removed afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/zip_maker.hpp"
#include "updater/installer_files.hpp"

using namespace ardenfell::updater;
using namespace ardenfell::updater::testing;
namespace fs = std::filesystem;

namespace {

class InstallerFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("updater-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call makes a new directory under root_ and fails the test if creation fails.
    fs::path dir() {
        auto d = make_temp_dir(root_);
        EXPECT_TRUE(d.ok()) << d.message();
        return *d;
    }

    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // Reads the whole file as raw bytes.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

}  // namespace

TEST_F(InstallerFilesTest, TempDirectoryName) {
    const auto a = dir(), b = dir();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), root_);
    // Names are ".tmp" followed by six letters or digits.
    EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex("\\.tmp[A-Za-z0-9]{6}")));
    EXPECT_TRUE(fs::is_directory(a));
    auto missing = make_temp_dir(root_ / "no" / "such");
    ASSERT_FALSE(missing.ok());
    // A missing parent is not created; the OS error comes back in backticks.
    EXPECT_EQ(missing.message(), "`No such file or directory (os error 2)`");
}

TEST_F(InstallerFilesTest, KindByFirstBytes) {
    // The length 12 keeps the embedded bytes intact: the eight MSI leading bytes, a space, then
    // "msi".
    const std::string msi_magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi", 12);
    auto d = dir();
    auto nsis = prepare_installer(bytes("MZ installer"), d);
    ASSERT_TRUE(nsis.ok()) << nsis.message();
    EXPECT_EQ(nsis->kind, InstallerKind::Nsis);
    EXPECT_EQ(nsis->path, d / ".tmp.exe");
    EXPECT_EQ(read(nsis->path), "MZ installer");
    // The NSIS file is made executable for its owner.
    EXPECT_NE(fs::status(nsis->path).permissions() & fs::perms::owner_exec, fs::perms::none);

    d = dir();
    auto msi = prepare_installer(bytes(msi_magic), d);
    ASSERT_TRUE(msi.ok()) << msi.message();
    EXPECT_EQ(msi->kind, InstallerKind::Msi);
    EXPECT_EQ(msi->path, d / ".tmp.msi");
    EXPECT_EQ(read(msi->path), msi_magic);

    // Refused: text, a lone "M", empty input, a zip central-directory header with no local entry,
    // and only half of the MSI leading bytes.
    for (const std::string& bad : {std::string("just text"), std::string("M"), std::string(),
                                   std::string("PK\x01\x02xx", 6), std::string("\xD0\xCF\x11\xE0", 4)}) {
        auto r = prepare_installer(bytes(bad), dir());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "invalid updater binary format");
    }
}

TEST_F(InstallerFilesTest, ZipIsExtractedAndSearchedCaseSensitively) {
    auto d = dir();
    auto r = prepare_installer(make_zip({{"readme.txt", "hi"}, {"App_2026.24.1_x64_en-US.msi", "MSI"}}), d);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->kind, InstallerKind::Msi);
    EXPECT_EQ(r->path, d / "App_2026.24.1_x64_en-US.msi");
    EXPECT_EQ(read(r->path), "MSI");
    // The other zip entries are extracted too, not only the installer.
    EXPECT_EQ(read(d / "readme.txt"), "hi");

    d = dir();
    r = prepare_installer(make_zip({{"setup.exe", "MZ"}}), d);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->kind, InstallerKind::Nsis);

    // Neither upper-case SETUP.EXE nor the mixed-case notes.Msi matches, so the package is
    // refused.
    r = prepare_installer(make_zip({{"SETUP.EXE", "MZ"}, {"notes.Msi", "x"}}), dir());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "invalid updater binary format");
}

TEST_F(InstallerFilesTest, BrokenOrEscapingZipIsRefused) {
    auto zip = make_zip({{"setup.msi", "MSI"}});
    // Truncating the zip breaks its structure, so extraction fails with an API error.
    zip.resize(zip.size() / 2);
    auto r = prepare_installer(zip, dir());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("Updater API error: ")) << r.message();

    const auto d = dir();
    r = prepare_installer(make_zip({{"../evil.msi", "MSI"}}), d);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("Updater API error: ")) << r.message();
    // An entry that climbs out of the directory is refused, and nothing is written above root_.
    EXPECT_FALSE(fs::exists(root_ / "evil.msi"));
}
