// A file that appears at its place only whole: written to a temporary file beside the target,
// flushed, and renamed over it. Until then the target keeps what it had; a staged file that is
// dropped unfinished takes its temporary file with it.
#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::update {

class StagedFile {
public:
    // Creates the temporary file (named as common::write_file_replacing names its own, so
    // common::remove_stale_temporaries clears those a killed writer left behind).
    static common::Result<StagedFile> create(const std::filesystem::path& target, mode_t mode);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    common::Result<void> write(std::string_view bytes);
    // Flushes to disk and renames over the target. The staged file is spent afterwards.
    common::Result<void> commit();

    const std::filesystem::path& temp_path() const { return temp_; }

private:
    StagedFile(common::UniqueFd fd, std::filesystem::path target, std::filesystem::path temp)
        : fd_(std::move(fd)), target_(std::move(target)), temp_(std::move(temp)) {}

    common::UniqueFd fd_;
    std::filesystem::path target_;
    std::filesystem::path temp_;  // empty once committed or moved from
};

}  // namespace mizzlet::update
