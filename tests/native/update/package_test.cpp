#include "update/package.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/fsync_watch.hpp"

using namespace mizzlet;

namespace {

const std::string kNewProgram = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                "the new program";
const std::string kNewModule = std::string(
                                   "\x7f"
                                   "ELF",
                                   4) +
                               "the new module";

struct Entry {
    std::string name;
    std::string bytes;
    bool symlink = false;
};

// A zip archive written with libzip.
void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        const zip_uint32_t mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0755);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class PackageTest : public ::testing::Test {
protected:
    PackageTest() {
        std::filesystem::create_directories(bin);
        update_test::write_text(bin / "mizzlet", "the old program");
        update_test::write_text(bin / "libmizzlet-desktop.so", "the old module");
        std::filesystem::permissions(bin / "mizzlet", std::filesystem::perms(0755));
    }

    update::InstallTarget target() const { return {bin / "mizzlet", {bin / "libmizzlet-desktop.so"}, 4096}; }

    std::vector<std::string> files_in_bin() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(bin)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::TempDir dir;
    const std::filesystem::path bin = dir / "bin";
    const std::filesystem::path package = dir / "package";
};

bool executable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
}

}  // namespace

TEST_F(PackageTest, TheProgramItselfReplacesTheExecutable) {
    update_test::write_text(package, kNewProgram);
    ::umask(077);  // the new program is executable whatever the umask
    // The new program is on disk before it takes the name, and the name before this returns.
    std::vector<std::string> synced_while;
    std::optional<common::Result<void>> outcome;
    {
        test_support::FsyncWatch watch([&](const std::filesystem::path& synced) {
            if (synced.parent_path() == bin && synced.filename().string().starts_with(".mizzlet."))
                synced_while.push_back("the new program's file, the name on " +
                                       update_test::read_text(bin / "mizzlet"));
            else if (synced == bin)
                synced_while.push_back("the folder, the name on " + update_test::read_text(bin / "mizzlet"));
        });
        outcome = update::install_package(package, target());
    }
    auto installed = *outcome;
    ::umask(022);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(synced_while, (std::vector<std::string>{"the new program's file, the name on the old program",
                                                      "the folder, the name on " + kNewProgram}));
    EXPECT_EQ(update_test::read_text(bin / "mizzlet"), kNewProgram);
    EXPECT_TRUE(executable(bin / "mizzlet"));
    EXPECT_EQ(update_test::read_text(bin / "libmizzlet-desktop.so"), "the old module");
    EXPECT_EQ(files_in_bin(), (std::vector<std::string>{"libmizzlet-desktop.so", "mizzlet"}));
}

TEST_F(PackageTest, AnArchiveBringsTheProgramsFilesOnly) {
    write_zip(package, {{"README", "read me"},
                        {"libmizzlet-desktop.so", kNewModule},
                        {"mizzlet", kNewProgram},
                        {"sub/mizzlet", "not at the top"}});
    auto installed = update::install_package(package, target());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_text(bin / "mizzlet"), kNewProgram);
    EXPECT_EQ(update_test::read_text(bin / "libmizzlet-desktop.so"), kNewModule);
    EXPECT_TRUE(executable(bin / "libmizzlet-desktop.so"));
    EXPECT_EQ(files_in_bin(), (std::vector<std::string>{"libmizzlet-desktop.so", "mizzlet"}));
}

// An installed tree keeps the module in its library folder: the new one goes there, not
// beside the executable (where it would shadow the next installation's).
TEST_F(PackageTest, AnArchiveReplacesTheModuleWhereItLies) {
    const std::filesystem::path lib = dir / "lib" / "mizzlet";
    std::filesystem::remove(bin / "libmizzlet-desktop.so");
    std::filesystem::create_directories(lib);
    update_test::write_text(lib / "libmizzlet-desktop.so", "the old module");
    write_zip(package, {{"libmizzlet-desktop.so", kNewModule}, {"mizzlet", kNewProgram}});
    auto installed = update::install_package(package, {bin / "mizzlet", {lib / "libmizzlet-desktop.so"}, 4096});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_text(bin / "mizzlet"), kNewProgram);
    EXPECT_EQ(update_test::read_text(lib / "libmizzlet-desktop.so"), kNewModule);
    EXPECT_EQ(files_in_bin(), (std::vector<std::string>{"mizzlet"}));
}

TEST_F(PackageTest, RefusedPackagesChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"neither program nor archive", [&] { update_test::write_text(package, "#!/bin/sh\nrm -rf /\n"); }},
        {"empty", [&] { update_test::write_text(package, ""); }},
        {"program too large", [&] { update_test::write_text(package, kNewProgram + std::string(5000, 'x')); }},
        {"archive without the program",
         [&] {
             write_zip(package, {{"libmizzlet-desktop.so", kNewModule}});
         }},
        {"archive with a file too large",
         [&] {
             write_zip(package, {{"libmizzlet-desktop.so", std::string(5000, 'm')}, {"mizzlet", kNewProgram}});
         }},
        {"program as a link",
         [&] {
             write_zip(package, {{"mizzlet", "/bin/sh", true}});
         }},
        {"archive cut short",
         [&] {
             write_zip(package, {{"libmizzlet-desktop.so", kNewModule}, {"mizzlet", kNewProgram}});
             std::string bytes = update_test::read_text(package);
             update_test::write_text(package, bytes.substr(0, bytes.size() - 30));
         }},
    };
    for (const auto& c : cases) {
        c.write();
        EXPECT_FALSE(update::install_package(package, target())) << c.name;
        EXPECT_EQ(update_test::read_text(bin / "mizzlet"), "the old program") << c.name;
        EXPECT_EQ(update_test::read_text(bin / "libmizzlet-desktop.so"), "the old module") << c.name;
        EXPECT_EQ(files_in_bin(), (std::vector<std::string>{"libmizzlet-desktop.so", "mizzlet"})) << c.name;
    }
}
