// Turning a verified package into an installer file in a new temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.hpp"

namespace ardenfell::updater {

enum class InstallerKind { Nsis, Msi };

struct InstallerFile {
    InstallerKind kind;
    std::filesystem::path path;
};

// A new directory ".tmp" + 6 random letters and digits under `temp_root`.
Result<std::filesystem::path> make_temp_dir(const std::filesystem::path& temp_root);

// Decides the kind by the first bytes, writes or extracts the package into `dir` and gives the installer.
Result<InstallerFile> prepare_installer(std::span<const std::uint8_t> package,
                                        const std::filesystem::path& dir);

}  // namespace ardenfell::updater
