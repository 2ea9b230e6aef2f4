#include "ai_quota/records.hpp"

#include "common/text.hpp"

namespace mizzlet::ai_quota {

WidgetPrefs default_widget_prefs() { return WidgetPrefs{}; }

QuotaStore new_quota_store() {
    QuotaStore store;
    store.version = kQuotaStoreVersion;
    store.widget = default_widget_prefs();
    return store;
}

std::string normalize_widget_theme(std::string_view theme) {
    std::string word(common::is_valid_utf8(theme) ? common::trim_unicode(theme) : theme);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word == "dark" || word == "obsidian") return "dark";
    if (word == "light" || word == "frost") return "light";
    return "auto";
}

std::uint8_t normalize_widget_opacity(std::uint8_t opacity) {
    if (opacity == 0) return 92;
    if (opacity < 65) return 65;
    if (opacity > 100) return 100;
    return opacity;
}

}  // namespace mizzlet::ai_quota
