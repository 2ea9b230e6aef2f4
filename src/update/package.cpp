#include "update/package.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include "common/files.hpp"
#include "update/staged_file.hpp"

namespace mizzlet::update {

namespace {

constexpr mode_t kProgramMode = 0755;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

enum class PackageKind { Executable, Archive, Unknown };

common::Result<PackageKind> package_kind(const std::filesystem::path& package) {
    auto fd = common::open_regular_file(package);
    if (!fd) return fail("cannot read the package: " + fd.error());
    std::array<char, 4> magic{};
    ssize_t n;
    do n = ::read(fd->get(), magic.data(), magic.size());
    while (n < 0 && errno == EINTR);
    if (n != 4) return PackageKind::Unknown;
    if (std::memcmp(magic.data(),
                    "\x7f"
                    "ELF",
                    4) == 0)
        return PackageKind::Executable;
    if (std::memcmp(magic.data(), "PK\x03\x04", 4) == 0) return PackageKind::Archive;
    return PackageKind::Unknown;
}

common::Result<StagedFile> stage_beside(const std::filesystem::path& target) {
    auto staged = StagedFile::create(target, kProgramMode);
    if (!staged) return fail(fmt::format("cannot stage {}: {}", target.filename().string(), staged.error()));
    return staged;
}

// Copies the executable package into a staging file; the bound counts what is read.
common::Result<StagedFile> stage_executable(const std::filesystem::path& package, const InstallTarget& target) {
    auto bytes = common::read_file(package, target.max_file_bytes);
    if (!bytes) return fail("cannot read the package: " + bytes.error());
    auto staged = stage_beside(target.executable);
    if (!staged) return staged;
    if (auto written = staged->write(*bytes); !written) return fail("cannot stage the program: " + written.error());
    return staged;
}

struct ZipDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileDeleter {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

common::Result<void> unpack_entry(zip_t* archive, zip_uint64_t index, StagedFile& staged, std::uint64_t max_bytes) {
    std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(archive, index, 0));
    if (!file) return fail(std::string("cannot read the archive: ") + zip_strerror(archive));
    std::uint64_t total = 0;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(std::string("cannot read the archive: ") + zip_file_strerror(file.get()));
        if (n == 0) return {};
        total += static_cast<std::uint64_t>(n);
        // Counted as it comes out: the size the archive states may lie.
        if (total > max_bytes) return fail("a file in the archive is too large");
        if (auto written = staged.write({buffer.data(), static_cast<std::size_t>(n)}); !written)
            return fail("cannot stage the program: " + written.error());
    }
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// The program's files found at the archive's top level, staged beside their targets; the
// executable comes last. Other entries are passed over.
common::Result<std::vector<StagedFile>> stage_archive(const std::filesystem::path& package,
                                                      const InstallTarget& target) {
    int error = 0;
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t z;
        zip_error_init_with_code(&z, error);
        std::string text = fmt::format("cannot open the archive: {}", zip_error_strerror(&z));
        zip_error_fini(&z);
        return fail(text);
    }
    std::vector<std::filesystem::path> targets = target.companions;
    targets.push_back(target.executable);  // last: it is renamed last
    std::vector<std::string> wanted;
    for (const auto& file : targets) wanted.push_back(file.filename().string());
    std::vector<std::optional<zip_uint64_t>> found(wanted.size());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr) continue;
        auto it = std::find(wanted.begin(), wanted.end(), name);
        if (it == wanted.end()) continue;
        auto& slot = found[static_cast<std::size_t>(it - wanted.begin())];
        if (slot) return fail(fmt::format("the archive holds {} twice", name));
        if (is_symlink_entry(archive.get(), static_cast<zip_uint64_t>(i)))
            return fail(fmt::format("{} in the archive is a symbolic link", name));
        slot = static_cast<zip_uint64_t>(i);
    }
    if (!found.back()) return fail(fmt::format("the archive does not hold {}", wanted.back()));
    std::vector<StagedFile> staged;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!found[i]) continue;
        auto file = stage_beside(targets[i]);
        if (!file) return std::unexpected(file.error());
        if (auto done = unpack_entry(archive.get(), *found[i], *file, target.max_file_bytes); !done)
            return std::unexpected(done.error());
        staged.push_back(std::move(*file));
    }
    return staged;
}

}  // namespace

common::Result<void> install_package(const std::filesystem::path& package, const InstallTarget& target) {
    auto kind = package_kind(package);
    if (!kind) return std::unexpected(kind.error());
    std::vector<StagedFile> staged;
    switch (*kind) {
        case PackageKind::Executable: {
            auto file = stage_executable(package, target);
            if (!file) return std::unexpected(file.error());
            staged.push_back(std::move(*file));
            break;
        }
        case PackageKind::Archive: {
            auto files = stage_archive(package, target);
            if (!files) return std::unexpected(files.error());
            staged = std::move(*files);
            break;
        }
        case PackageKind::Unknown: return fail("the package is neither a program nor a zip archive");
    }
    // Everything is written before anything is replaced.
    for (StagedFile& file : staged)
        if (auto done = file.commit(); !done) return fail("cannot put the new program in place: " + done.error());
    return {};
}

}  // namespace mizzlet::update
