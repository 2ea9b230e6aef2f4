// The quota writer and the store file it writes, in a locale whose decimal separator is a comma.
#include "ai_quota/json_writer.hpp"

#include <gtest/gtest.h>

#include "ai_quota/record_json.hpp"
#include "common/json.hpp"
#include "support/scoped_locale.hpp"

using namespace mizzlet::ai_quota;
using mizzlet::test_support::kCommaLocale;
using mizzlet::test_support::ScopedLocale;

TEST(QuotaJsonWriter, NumbersReadAndWriteTheSameInACommaLocale) {
    ScopedLocale comma(kCommaLocale);
    if (!comma.active()) GTEST_SKIP() << kCommaLocale << " is not installed";

    EXPECT_EQ(format_json_float(42.5), "42.5");
    auto value = mizzlet::common::parse_json_strict(R"({"a":[42.5,-0.125,1e21,2.5e-7,3]})");
    ASSERT_TRUE(value) << value.error().describe();
    JsonWriter out(false);
    out.value(*value);
    EXPECT_EQ(out.text(), R"({"a":[42.5,-0.125,1e21,2.5e-7,3]})");

    // A store file read and saved again keeps its fractions.
    auto store =
        read_quota_store_text(R"({"version":4,"items":[{"id":"a","remaining_pct":42.5,"used_today_usd":0.75}]})");
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->items.at(0).remaining_pct, 42.5);
    const std::string saved = write_quota_store_pretty(*store);
    EXPECT_NE(saved.find("\"remaining_pct\": 42.5,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"used_today_usd\": 0.75,"), std::string::npos) << saved;
}
