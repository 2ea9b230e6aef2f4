#include "config/page_set.hpp"

#include <algorithm>
#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "page_index_builder.hpp"

namespace mizzlet::config {
const EmbeddedPageSet& test_pages();  // generated from tests/fixtures/pages
}

using namespace mizzlet::config;
namespace fs = std::filesystem;

namespace {

void expect_set_matches_folder(const EmbeddedPageSet& set, const fs::path& root) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string path = "/" + fs::relative(entry.path(), root).generic_string();
        auto bytes = lookup_page(set, path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_TRUE(*bytes == *mizzlet::common::read_file(entry.path())) << path;
    }
    EXPECT_EQ(set.records.size(), files);
}

}  // namespace

TEST(PageSet, EveryFileOfThePagesComesBackByteForByte) {
    expect_set_matches_folder(embedded_pages(), WEB_DIR);
    EXPECT_TRUE(lookup_page(embedded_pages(), "/vendor/three.module.js"));
}

TEST(PageSet, EveryFixtureFileComesBackByteForByte) { expect_set_matches_folder(test_pages(), TEST_PAGES_DIR); }

TEST(PageSet, PathsNotInTheSetAreMissingEvenOnOccupiedSlots) {
    const auto& set = test_pages();
    // Every slot holds a file, so each of these lands on an occupied slot: the path decides.
    for (const char* path : {"/INDEX.HTML", "/nested/mixed.js", "/Nested/Mixed.js", "index.html", "/about",
                             "/about.html/", "/no-such-file.js", ""}) {
        EXPECT_EQ(find_page_record(set, path), nullptr) << path;
        EXPECT_FALSE(lookup_page(set, path)) << path;
    }
    EXPECT_NE(find_page_record(set, "/Nested/Mixed.JS"), nullptr);
}

TEST(PageSet, EachFileIsDecompressedOncePerProcessWhoeverAsksFirst) {
    // Threads racing for the first lookup of the largest file all get the one copy; a second
    // decompression would hand out another buffer.
    const fs::path three = fs::path(WEB_DIR) / "vendor/three.module.js";
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::optional<std::string_view>> seen(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = lookup_page(embedded_pages(), "/vendor/three.module.js");
            });
    }
    ASSERT_TRUE(seen[0]);
    EXPECT_TRUE(*seen[0] == *mizzlet::common::read_file(three));
    for (const auto& view : seen) {
        ASSERT_TRUE(view);
        EXPECT_EQ(view->data(), seen[0]->data());
        EXPECT_EQ(view->size(), seen[0]->size());
    }

    // Later lookups and serving share it too, and a file of another set is its own entry.
    EXPECT_EQ(lookup_page(embedded_pages(), "/vendor/three.module.js")->data(), seen[0]->data());
    auto served = serve_page(embedded_pages(), "/vendor/three.module.js?v=1");
    ASSERT_TRUE(served);
    EXPECT_TRUE(served->bytes == *seen[0]);
    auto mine = lookup_page(embedded_pages(), "/index.html");
    auto fixture = lookup_page(test_pages(), "/index.html");
    ASSERT_TRUE(mine && fixture);
    EXPECT_NE(mine->data(), fixture->data());
    EXPECT_TRUE(*fixture == *mizzlet::common::read_file(fs::path(TEST_PAGES_DIR) / "index.html"));
}

TEST(PageSet, ServingRules) {
    struct Case {
        const char* address;
        const char* served;
        const char* type;
    } cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/about.html", "/about.html", "text/html"},
        {"about", "/about.html", "text/html"},
        {"/about/", "/about.html", "text/html"},
        {"/about.html?autoCheck=1#frag", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"docs/", "/docs/index.html", "text/html"},
        {"/docs/guide.js?v=2", "/docs/guide.js", "text/javascript"},
        {"/style.css", "/style.css", "text/css"},
        {"/dot.png", "/dot.png", "image/png"},
        {"/Nested/Mixed.JS", "/Nested/Mixed.JS", "application/octet-stream"},
        {"/ABOUT.HTML", "/index.html", "text/html"},
        {"/somewhere/else", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto page = serve_page(test_pages(), c.address);
        ASSERT_TRUE(page) << c.address;
        EXPECT_EQ(page->path, c.served) << c.address;
        EXPECT_EQ(page->content_type, c.type) << c.address;
        EXPECT_EQ(page->bytes, *lookup_page(test_pages(), c.served));
    }
    EXPECT_FALSE(serve_page(EmbeddedPageSet{0, {}, {}}, "/index.html"));
}

TEST(PageIndex, WorkedExampleOfTheHash) {
    const std::uint64_t key = 0xE1B435A9F095E808ULL;
    auto h = mizzlet::common::siphash13_128(0, key, "/index.html");
    EXPECT_EQ(h.h1, 0xDE1D1445AB214A08ULL);
    EXPECT_EQ(h.h2, 0x3AA2E72BD3BD3621ULL);
    const DisplacementPair pairs[] = {{0, 2},  {0, 10}, {0, 8},   {22, 28}, {1, 0},  {0, 11},
                                      {1, 10}, {2, 44}, {33, 39}, {2, 46},  {11, 42}};
    auto slot_of = [&](const char* path) {
        PageHash ph = page_hash(key, path);
        return page_slot(ph, pairs[ph.g % 11], 52);
    };
    EXPECT_EQ(page_hash(key, "/index.html").g % 11, 4u);
    EXPECT_EQ(slot_of("/index.html"), 9u);
    EXPECT_EQ(slot_of("/app.js"), 22u);
    EXPECT_EQ(slot_of("/pet-menu.html"), 45u);
}

TEST(PageIndex, BuilderGivesEveryPathItsOwnSlotForAnyList) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 52u, 300u}) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < n; ++i)
            paths.push_back("/dir" + std::to_string(i % 5) + "/file-" + std::to_string(i) + ".js");
        auto index = mizzlet::tools::build_page_index(paths);
        ASSERT_FALSE(index.pairs.empty());
        std::set<std::size_t> slots;
        for (std::size_t i = 0; i < n; ++i) {
            PageHash h = page_hash(index.key, paths[i]);
            std::uint32_t slot = page_slot(h, index.pairs[h.g % index.pairs.size()], static_cast<std::uint32_t>(n));
            EXPECT_EQ(slot, index.slot_of[i]);
            slots.insert(slot);
        }
        EXPECT_EQ(slots.size(), n);
        auto again = mizzlet::tools::build_page_index(paths);
        EXPECT_EQ(again.key, index.key) << "the layout must be reproducible";
    }
}
