#include "update/staged_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.hpp"

namespace mizzlet::update {

using common::errno_text;

common::Result<StagedFile> StagedFile::create(const std::filesystem::path& target, mode_t mode) {
    common::remove_stale_temporaries(target);
    const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::filesystem::path temp = dir / common::temp_name_for(target);
    common::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return std::unexpected(errno_text(errno));
    // The mode asked for, whatever the umask (an executable must come out executable).
    if (::fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(err));
    }
    return StagedFile(std::move(fd), target, std::move(temp));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)), target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})) {}

StagedFile::~StagedFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

common::Result<void> StagedFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

common::Result<void> StagedFile::commit() {
    if (temp_.empty()) return std::unexpected(std::string("staged file already committed"));
    if (::fsync(fd_.get()) != 0) return std::unexpected(errno_text(errno));
    if (::close(fd_.release()) != 0) return std::unexpected(errno_text(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(errno_text(errno));
    temp_.clear();
    common::sync_folder(target_.parent_path());
    return {};
}

}  // namespace mizzlet::update
