// The quota records: reading with defaults and exact types, the pretty and compact forms.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ai_quota/json_writer.hpp"
#include "ai_quota/record_json.hpp"
#include "common/json.hpp"

using namespace mizzlet::ai_quota;

namespace {

const char* kNewStore = R"({
  "version": 4,
  "widget": {
    "auto_open": false,
    "always_on_top": true,
    "compact": false,
    "theme": "auto",
    "opacity": 92,
    "x": null,
    "y": null
  },
  "items": [],
  "hidden_ids": []
})";

QuotaStore read_ok(const std::string& text) {
    auto store = read_quota_store_text(text);
    EXPECT_TRUE(store.has_value()) << text << "\n" << store.error();
    return store.value_or(QuotaStore{});
}

std::string items_json(const std::string& items) { return R"({"version":4,"items":)" + items + "}"; }

// The text without white space between tokens.
std::string minify(const std::string& text) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\') out += text[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

QuotaItem full_item() {
    QuotaItem q;
    q.id = "codex::a@b.c";
    q.provider = "codex";
    q.account_id = "acct-1";
    q.account_label = "a@b.c";
    q.is_active = true;
    q.name = "Codex";
    q.plan = "Plus";
    q.color = "#10a37f";
    q.remaining_pct = 37.5;
    q.quota_known = true;
    q.cycle = "5h";
    q.window_label = "5h 窗";
    q.reset_at_ms = 1'700'000'000'000;
    q.auto_reset = true;
    q.secondary_window = QuotaWindow{"7天窗", 80, 1'700'100'000'000, 10080, {}};
    q.reset_card = ResetCardConfig{true, "卡", 2, 1'800'000'000'000, std::nullopt, 5, {}};
    q.strengths = "编码";
    q.source = "local-live";
    q.used_today_tokens = 123;
    q.used_window_tokens = 45;
    q.used_today_usd = 1.25;
    q.extra_accounts_count = 3;
    q.last_seen_ms = 1'700'000'000'001;
    q.usage_detail = "used";
    q.expiring_hint = "soon";
    q.expiring_at_ms = 1'700'000'000'002;
    q.data_origin = "local-jsonl";
    q.stale = true;
    q.note = "line\n\"quoted\"";
    return q;
}

}  // namespace

TEST(QuotaRecords, NewStoreIsTheFourteenLineFile) {
    std::string text = write_quota_store_pretty(new_quota_store());
    EXPECT_EQ(text, kNewStore);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_EQ(read_ok(text), new_quota_store());
}

TEST(QuotaRecords, MissingKeysTakeTheirDefaults) {
    QuotaStore empty = read_ok("{}");
    EXPECT_EQ(empty.version, 0u);
    EXPECT_EQ(empty.widget, default_widget_prefs());
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.hidden_ids.empty());

    QuotaStore s = read_ok(R"({"version":4,"widget":{"theme":"FROST","opacity":0}})");
    EXPECT_TRUE(s.widget.always_on_top);
    EXPECT_EQ(s.widget.theme, "FROST");  // normalised by the load, not by reading
    EXPECT_EQ(s.widget.opacity, 0);
    EXPECT_FALSE(s.widget.x.has_value());

    QuotaStore only_id = read_ok(items_json(R"([{"id":"x"}])"));
    QuotaItem expected;
    expected.id = "x";
    ASSERT_EQ(only_id.items.size(), 1u);
    EXPECT_EQ(only_id.items[0], expected);
}

TEST(QuotaRecords, OptionalAndNestedRecords) {
    auto item = [](const std::string& members) { return read_ok(items_json("[{" + members + "}]")).items.at(0); };
    EXPECT_FALSE(item(R"("reset_card":null)").reset_card.has_value());
    EXPECT_FALSE(item(R"("id":"a")").reset_card.has_value());
    EXPECT_EQ(item(R"("reset_card":{})").reset_card, ResetCardConfig{});
    EXPECT_EQ(item(R"("remaining_pct":80)").remaining_pct, 80.0);
    // A record may be the list of its values in declaration order.
    auto card = item(R"("reset_card":[true,"卡",2,null,7])").reset_card;
    ASSERT_TRUE(card.has_value());
    EXPECT_TRUE(card->enabled);
    EXPECT_EQ(card->count, 2u);
    EXPECT_EQ(card->cooldown_until_ms, 7u);
    EXPECT_EQ(card->cooldown_hours, 0u);
    auto listed = read_ok(R"([5,{"x":10,"y":null},[["a","codex"]],["h"]])");
    EXPECT_EQ(listed.version, 5u);
    EXPECT_EQ(listed.widget.x, 10.0);
    EXPECT_EQ(listed.items.at(0).provider, "codex");
    EXPECT_EQ(listed.hidden_ids, std::vector<std::string>{"h"});
    // Keys that name no field are skipped, whatever they hold.
    EXPECT_EQ(item(R"("id":"a","future":[1,{"b":null}])").id, "a");
}

TEST(QuotaRecords, WrongValuesRejectTheWholeText) {
    struct Case {
        const char* text;
        const char* message;  // the fault, before " at line"
    } cases[] = {
        {R"({"items":[{"reset_at_ms":1e3}]})",
         "items[0].reset_at_ms: expected an unsigned 64-bit integer, found the number 1000.0"},
        {R"({"items":[{"reset_at_ms":"123"}]})",
         "items[0].reset_at_ms: expected an unsigned 64-bit integer, found a string"},
        {R"({"items":[{"reset_card":{"count":-1}}]})",
         "items[0].reset_card.count: expected an unsigned 32-bit integer, found the number -1"},
        {R"({"items":[{"extra_accounts_count":4294967296}]})",
         "items[0].extra_accounts_count: the number 4294967296 is too large for an unsigned 32-bit integer"},
        {R"({"widget":{"opacity":300}})", "widget.opacity: the number 300 is too large for an unsigned 8-bit integer"},
        {R"({"items":[{"name":null}]})", "items[0].name: expected a string, found null"},
        {R"({"items":[{"is_active":"yes"}]})", "items[0].is_active: expected true or false, found a string"},
        {R"({"items":[{"remaining_pct":null}]})", "items[0].remaining_pct: expected a number, found null"},
        {R"({"items":{}})", "items: expected a list, found an object"},
        {R"({"items":["a"]})", "items[0]: expected a QuotaItem record (an object or a list), found a string"},
        {R"({"widget":[false,true,false,"auto",92,null,null,8]})",
         "widget[7]: a WidgetPrefs list holds at most 7 values"},
        {R"("text")", "expected a QuotaStore record (an object or a list), found a string"},
        {R"({"items":[{"id":"a","id":"b"}]})", "duplicate key \"id\""},
        {R"({} x)", "unexpected characters after the JSON value"},
        {"", "unexpected end of input"},
        {"\xEF\xBB\xBF{}", "unexpected character '\\xef'"},
    };
    for (const auto& c : cases) {
        auto store = read_quota_store_text(c.text);
        ASSERT_FALSE(store.has_value()) << c.text;
        EXPECT_EQ(store.error().substr(0, store.error().find(" at line")), c.message) << c.text;
    }
}

TEST(QuotaRecords, FaultsNameTheirLineAndColumn) {
    std::string text = "{\n  \"items\": [\n    {\"id\": \"a\", \"reset_card\": {\"count\": -1}}\n  ]\n}";
    std::string line3 = "    {\"id\": \"a\", \"reset_card\": {\"count\": -1}}";
    auto store = read_quota_store_text(text);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(),
              "items[0].reset_card.count: expected an unsigned 32-bit integer, found the number -1 at line 3 column " +
                  std::to_string(line3.find("-1") + 1));
    auto empty = read_quota_store_text("");
    EXPECT_EQ(empty.error(), "unexpected end of input at line 1 column 1");
    // A list form points at the value itself.
    auto listed = read_quota_store_text("[4,\n {},\n [[\"a\", 5]]]");
    EXPECT_EQ(listed.error(), "[2][0][1]: expected a string, found the number 5 at line 3 column 9");
}

TEST(QuotaRecords, FloatsInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {100, "100.0"},
        {0, "0.0"},
        {37.5, "37.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1e300, "1e300"},
        {9999999999999998.0, "9999999999999998.0"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.text) << c.value;
}

TEST(QuotaRecords, TextsAndNumbersAreWrittenExactly) {
    QuotaItem q;
    q.id = "a";
    q.name = "账号 \x01\t";
    q.note = "line\n\"quoted\"\\";
    q.remaining_pct = 80;
    std::string text = write_quota_items_json(std::vector<QuotaItem>{q});
    EXPECT_NE(text.find(R"("name":"账号 \u0001\t")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("note":"line\n\"quoted\"\\")"), std::string::npos);
    EXPECT_NE(text.find(R"("remaining_pct":80.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("secondary_window":null,"reset_card":null,)"), std::string::npos);
    // Invalid UTF-8 never reaches the file: the store must always read back.
    q.name = "bad\xFF";
    text = write_quota_items_json(std::vector<QuotaItem>{q});
    EXPECT_NE(text.find("\"name\":\"bad\xEF\xBF\xBD\""), std::string::npos);
    auto items = mizzlet::common::parse_json_strict(text);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(items->at(0).size(), 29u);
}

TEST(QuotaRecords, EveryFieldRoundTripsAndTheCompactFormIsThePrettyOneWithoutSpace) {
    QuotaStore store = new_quota_store();
    store.widget.x = 10;
    store.widget.y = -3.5;
    store.items = {full_item(), QuotaItem{}};
    store.hidden_ids = {"h1", "h2"};
    std::string pretty = write_quota_store_pretty(store);
    EXPECT_EQ(read_ok(pretty), store);
    EXPECT_NE(pretty.find("    \"x\": 10.0,\n"), std::string::npos);

    mizzlet::ai_quota::JsonWriter widget(false);
    write_widget_prefs(widget, store.widget, false);
    std::string compact_items = write_quota_items_json(store.items);
    EXPECT_EQ(minify(pretty), R"({"version":4,"widget":)" + widget.text() + R"(,"items":)" + compact_items +
                                  R"(,"hidden_ids":["h1","h2"]})");
}

TEST(QuotaRecords, NonFiniteNumbersAreReplacedBeforeWriting) {
    QuotaItem q;
    q.remaining_pct = std::numeric_limits<double>::quiet_NaN();
    q.used_today_usd = std::numeric_limits<double>::infinity();
    q.secondary_window = QuotaWindow{};
    q.secondary_window->remaining_pct = std::numeric_limits<double>::infinity();
    QuotaStore store = new_quota_store();
    store.items = {q};
    store.widget.x = std::numeric_limits<double>::quiet_NaN();
    QuotaStore back = read_ok(write_quota_store_pretty(store));
    EXPECT_EQ(back.items.at(0).remaining_pct, 0.0);
    EXPECT_EQ(back.items.at(0).used_today_usd, 0.0);
    EXPECT_EQ(back.items.at(0).secondary_window->remaining_pct, 100.0);
    EXPECT_FALSE(back.widget.x.has_value());
}

TEST(QuotaRecords, ANewerFormatKeepsWhatThisVersionDoesNotKnow) {
    const std::string newer =
        R"({"version":5,"future":{"a":[1,2.5]},"widget":{"glow":true},"items":[{"id":"a","badge":"x","reset_card":{"tier":2}}]})";
    QuotaStore store = read_ok(newer);
    std::string saved = write_quota_store_pretty(store);
    EXPECT_EQ(read_ok(saved), store);
    for (const char* kept : {"\"future\": {", "\"glow\": true", "\"badge\": \"x\"", "\"tier\": 2", "\"version\": 5"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    // The pages never see them.
    EXPECT_EQ(write_quota_items_json(store.items).find("badge"), std::string::npos);
    // A store of this format drops them.
    QuotaStore current = read_ok(R"({"version":4,"future":1,"items":[{"id":"a","badge":"x"}]})");
    EXPECT_EQ(write_quota_store_pretty(current).find("badge"), std::string::npos);
    EXPECT_EQ(write_quota_store_pretty(current).find("future"), std::string::npos);
}

TEST(QuotaRecords, WidgetRules) {
    struct ThemeCase {
        const char* in;
        const char* out;
    } themes[] = {{" DARK ", "dark"}, {"Obsidian", "dark"}, {"light", "light"},          {"FROST", "light"},
                  {"system", "auto"}, {"", "auto"},         {"\u3000dark\u00a0", "dark"}};
    for (const auto& c : themes) EXPECT_EQ(normalize_widget_theme(c.in), c.out) << c.in;
    struct OpacityCase {
        int in, out;
    } opacities[] = {{0, 92}, {1, 65}, {40, 65}, {65, 65}, {66, 66}, {99, 99}, {100, 100}, {255, 100}};
    for (const auto& c : opacities) EXPECT_EQ(normalize_widget_opacity(static_cast<std::uint8_t>(c.in)), c.out) << c.in;
}
