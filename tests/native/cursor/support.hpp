// Fixtures of the cursor theme's tests: PNG frames made here, a pack payload, a temporary home
// with a fake application whose data folder lies in it, and a desktop whose cursor setting is
// a record.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/files.hpp"
#include "cursor/services.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace mizzlet::platform {

// A setting as a failed expectation shows it.
inline void PrintTo(const DesktopCursorValues& v, std::ostream* os) {
    *os << (v.theme ? "\"" + *v.theme + "\"" : std::string("unset")) << " "
        << (v.size ? std::to_string(*v.size) : std::string("unset"));
}
inline void PrintTo(const DesktopCursorSetting& s, std::ostream* os) {
    for (const auto& [name, part] : {std::pair{"gsettings", &s.gsettings}, std::pair{"xResources", &s.x_resources}}) {
        *os << name << ": ";
        if (*part) PrintTo(**part, os);
        else *os << "none";
        *os << "; ";
    }
}

}  // namespace mizzlet::platform

namespace mizzlet::cursor_test {

// A w x h PNG of one colour (0xAARRGGBB, straight alpha), written by libpng.
inline std::string make_png(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h, argb);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) std::abort();
    out.resize(size);
    return out;
}

inline std::string png_base64(std::uint32_t w, std::uint32_t h, std::uint32_t argb = 0xFF3366CC) {
    return common::base64_encode(make_png(w, h, argb));
}

// A state record as the studio sends it, with `frames` frames of `px` pixels.
inline nlohmann::json state_json(const std::string& id, const std::string& win_key, int frames, std::uint32_t px = 32,
                                 std::uint32_t hot_x = 3, std::uint32_t hot_y = 4) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < frames; ++i) list.push_back(png_base64(px, px, 0xFF000000u | (0x101010u * (i + 1))));
    return {{"id", id}, {"winKey", win_key}, {"hotX", hot_x}, {"hotY", hot_y}, {"framesPng", list}};
}

// A pack with the given states (by default the arrow and the hand).
inline nlohmann::json pack_json(const std::string& pack_id = "capybara", std::uint32_t size_px = 64,
                                nlohmann::json states = nullptr) {
    if (states.is_null()) states = {state_json("normal", "Arrow", 2), state_json("link", "Hand", 1)};
    return {{"packId", pack_id}, {"packName", "水豚噜噜"}, {"sizeId", "md"},  {"sizePx", size_px},
            {"frameCount", 2},   {"frameDurationMs", 135}, {"states", states}};
}

// The desktop's cursor setting as a record; both parts exist unless a test says otherwise. Its
// watch wakes for every change, ours (write) and another program's (change).
class FakeDesktop final : public platform::DesktopCursorSettings {
public:
    common::Result<platform::DesktopCursorSetting> read() override {
        std::lock_guard lock(mutex);
        if (fail_read) return std::unexpected(*fail_read);
        return setting;
    }
    common::Result<platform::DesktopCursorWritten> write(const platform::DesktopCursorSetting& s,
                                                         const platform::DesktopCursorPartKeys& pick) override {
        if (before_write) std::exchange(before_write, nullptr)();
        std::lock_guard lock(mutex);
        if (fail_write) return std::unexpected(*fail_write);
        using Part = platform::DesktopCursorPart;
        bool written = false;
        platform::DesktopCursorWritten out;
        auto put = [&](Part part, const std::optional<platform::DesktopCursorValues>& value,
                       std::optional<platform::DesktopCursorValues>& now, bool keeps) {
            if (!value || !now) return;
            const platform::DesktopCursorKeys keys = pick ? pick(part, *now) : platform::DesktopCursorKeys{};
            if (!keeps || !keys.any()) return;
            if (part == Part::GSettings && unanswered_gsettings) {
                gsettings_late.push_back({*value, keys});
                out.unanswered.push_back(part);
                return;
            }
            if (keys.theme) now->theme = value->theme;
            if (keys.size) now->size = value->size;
            written = true;
        };
        put(Part::GSettings, s.gsettings, setting.gsettings, keeps_gsettings);
        put(Part::XResources, s.x_resources, setting.x_resources, true);
        if (written) {
            ++changes;
            changed.notify_all();
        }
        out.after = {s.gsettings ? setting.gsettings : std::nullopt,
                     s.x_resources ? setting.x_resources : std::nullopt};
        return out;
    }
    // GSettings' service, stopped while `unanswered_gsettings` was set, takes the first `count` of
    // the writes it never answered, in the order they came; once it has taken them all, it runs
    // again and answers.
    void land_late_gsettings(std::size_t count = SIZE_MAX) {
        std::lock_guard lock(mutex);
        for (; count > 0 && !gsettings_late.empty(); --count) {
            const auto [values, keys] = gsettings_late.front();
            gsettings_late.erase(gsettings_late.begin());
            if (keys.theme) setting.gsettings->theme = values.theme;
            if (keys.size) setting.gsettings->size = values.size;
        }
        if (gsettings_late.empty()) unanswered_gsettings = false;
        ++changes;
        changed.notify_all();
    }
    void change(const platform::DesktopCursorSetting& s) {
        std::lock_guard lock(mutex);
        setting = s;
        ++changes;
        changed.notify_all();
    }
    bool gsettings_shared() override { return shared; }
    common::Result<std::unique_ptr<platform::DesktopCursorWatch>> watch() override {
        struct Watch final : platform::DesktopCursorWatch {
            FakeDesktop& desktop;
            std::uint64_t seen;
            Watch(FakeDesktop& d) : desktop(d), seen(d.changes) {}
            common::Result<bool> wait(std::optional<std::chrono::milliseconds> timeout) override {
                std::unique_lock lock(desktop.mutex);
                auto moved = [&] { return desktop.changes != seen; };
                if (timeout) {
                    if (!desktop.changed.wait_for(lock, *timeout, moved)) return false;
                } else {
                    desktop.changed.wait(lock, moved);
                }
                seen = desktop.changes;
                return true;
            }
        };
        std::lock_guard lock(mutex);
        return std::make_unique<Watch>(*this);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t changes = 0;
    bool shared = true;
    bool keeps_gsettings = true;        // false: GSettings keeps nothing written (no session bus)
    bool unanswered_gsettings = false;  // GSettings' service takes writes without answering (stopped)
    std::vector<std::pair<platform::DesktopCursorValues, platform::DesktopCursorKeys>> gsettings_late;
    std::optional<std::string> fail_write;  // a write fails with this text
    std::optional<std::string> fail_read;   // a read fails with this text
    std::function<void()> before_write;     // runs once, as the next write begins (another program's change)
    platform::DesktopCursorSetting setting{platform::DesktopCursorValues{"Breeze", 24},
                                           platform::DesktopCursorValues{std::nullopt, std::nullopt}};
};

// A temporary home, an application whose data folder is in it, and the cursor services over
// them with the fake desktop and a clock the test moves.
struct CursorHome {
    test_support::TempHome home;
    test_support::FakeApp app;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<cursor::CursorServices> services;
    std::int64_t now_ms = 1'700'000'000'000;

    CursorHome() {
        app.data_dir = home.path() / ".local/share/com.osmir.mizzlet";
        services = cursor::make_cursor_services(app, desktop);
        services->clock = [this] { return now_ms; };
        app.manage(services);
    }

    std::filesystem::path data() const { return *app.data_dir; }
    std::filesystem::path icons() const { return home.path() / ".local/share/icons"; }
    platform::CursorSettingsStore& store() { return services->system->store(); }
    platform::CursorSettings settings() { return store().load(); }
};

}  // namespace mizzlet::cursor_test
