// The evdev source: recorded kernel events written into socket pairs stand in for the device
// files, and what comes out is checked after the hook procedures, as the key and pointer
// threads receive it.
#include "platform/evdev/evdev_reader.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "input/hooks.hpp"
#include "platform/evdev/evdev_devices.hpp"
#include "platform/evdev/evdev_keys.hpp"
#include "platform/evdev/evdev_source.hpp"
#include "shell/gtk/display.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using platform::EvdevKeyState;

namespace {

input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value, std::uint32_t ms = 0) {
    input_event e{};
    e.input_event_sec = ms / 1000;
    e.input_event_usec = (ms % 1000) * 1000;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
input_event key(std::uint16_t code, std::int32_t value, std::uint32_t ms = 0) { return event(EV_KEY, code, value, ms); }
input_event report(std::uint32_t ms = 0) { return event(EV_SYN, SYN_REPORT, 0, ms); }
input_event dropped() { return event(EV_SYN, SYN_DROPPED, 0); }

struct KeyRecord {
    std::uint32_t vk;
    bool down;
    bool operator==(const KeyRecord&) const = default;
};
std::ostream& operator<<(std::ostream& os, const KeyRecord& r) { return os << r.vk << (r.down ? " down" : " up"); }

// A device's far end: what the test writes is what the reader reads; `kernel` is what the
// device answers when asked which keys are down (nothing: it cannot say).
struct FakeDevice {
    common::UniqueFd writer;
    std::shared_ptr<std::optional<EvdevKeyState>> kernel =
        std::make_shared<std::optional<EvdevKeyState>>(EvdevKeyState{});

    void write(const std::vector<input_event>& events) const {
        ASSERT_EQ(::write(writer.get(), events.data(), events.size() * sizeof(input_event)),
                  static_cast<ssize_t>(events.size() * sizeof(input_event)));
    }
};

struct Chord {
    std::uint16_t code;
    platform::ChordModifiers held;
    bool operator==(const Chord&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Chord& c) {
    return os << c.code << (c.held.ctrl ? " ctrl" : "") << (c.held.shift ? " shift" : "") << (c.held.alt ? " alt" : "")
              << (c.held.super ? " super" : "");
}

struct Rig {
    input::InputContext context;
    std::vector<Chord> chords;
    input::KeyboardHook keyboard{context};
    input::MouseHook mouse{context};
    platform::EvdevReader reader{handlers()};

    Rig() { context.bridge = bridge::make_bridge_state(); }

    platform::RawInputHandlers handlers() {
        platform::RawInputHandlers h;
        h.key = [this](std::uint32_t vk, bool down) {
            keyboard.on_key(vk, down, input::MonoTime{}, [] { return 0u; });
        };
        h.chord = [this](std::uint16_t code, platform::ChordModifiers held) { chords.push_back({code, held}); };
        h.pointer = [this](platform::RawPointerMessage m, std::uint32_t time_ms) {
            mouse.on_message(static_cast<input::MouseMessage>(m), time_ms, [] {
                return std::optional<input::ScreenPoint>({640, 360});
            });
        };
        return h;
    }

    platform::EvdevDevice make_device(const std::string& path, FakeDevice& far) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        far.writer.reset(ends[1]);
        return {common::UniqueFd(ends[0]), path, [kernel = far.kernel](int) { return *kernel; }};
    }
    FakeDevice plug(const std::string& path) {
        FakeDevice far;
        reader.add(make_device(path, far));
        return far;
    }
    // What the device wrote is all there at once: one round reads it.
    void send(const FakeDevice& device, const std::vector<input_event>& events) {
        device.write(events);
        reader.poll_once(0, nullptr);
    }
    std::vector<KeyRecord> keys() {
        std::vector<KeyRecord> out;
        for (;;) {
            auto next = context.keys->recv_until(std::chrono::steady_clock::now());
            auto* r = std::get_if<input::KeyHookRecord>(&next);
            if (!r) return out;
            out.push_back({r->vk, r->down});
        }
    }
    std::vector<input::MouseHookRecord> pointer() {
        std::vector<input::MouseHookRecord> out;
        for (;;) {
            auto next = context.pointer->recv_until(std::chrono::steady_clock::now());
            auto* r = std::get_if<input::MouseHookRecord>(&next);
            if (!r) return out;
            out.push_back(*r);
        }
    }
};

constexpr std::uint32_t kA = 65, kS = 83, kD = 68, kShift = 160;

}  // namespace

TEST(EvdevReader, OneRecordPerHeldKeyWithAutoRepeatLeftOut) {
    Rig rig;
    auto kb = rig.plug("/dev/input/event3");
    rig.send(kb, {key(KEY_A, 1), report(), key(KEY_A, 2), report(), key(KEY_A, 2), report()});
    rig.send(kb, {key(KEY_LEFTSHIFT, 1), report(), key(KEY_A, 0), report(), key(KEY_LEFTSHIFT, 0), report()});
    rig.send(kb, {key(KEY_A, 0), report(), key(KEY_VOLUMEUP, 1), report()});  // a second up; a key without a number
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kA, true}, {kShift, true}, {kA, false}, {kShift, false}}));
}

TEST(EvdevReader, EventsSplitAcrossReadsAreJoined) {
    Rig rig;
    auto kb = rig.plug("/dev/input/event3");
    const std::vector<input_event> events{key(KEY_S, 1), report()};
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    ASSERT_EQ(::write(kb.writer.get(), bytes, 10), 10);
    rig.reader.poll_once(0, nullptr);
    EXPECT_TRUE(rig.keys().empty());
    const auto rest = static_cast<ssize_t>(events.size() * sizeof(input_event) - 10);
    ASSERT_EQ(::write(kb.writer.get(), bytes + 10, rest), rest);
    rig.reader.poll_once(0, nullptr);
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kS, true}}));
}

// After the kernel dropped events, what was sent up to the next report is skipped and the held
// keys are made what the device says is down now.
TEST(EvdevReader, AfterDroppedEventsNoKeyStaysStuck) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint16_t>> down_now;  // nothing: the device cannot say
        std::vector<KeyRecord> after_resync;
    } cases[] = {
        {"released during the gap", std::vector<std::uint16_t>{}, {{kA, false}, {kS, false}}},
        {"one still held, one new", std::vector<std::uint16_t>{KEY_S, KEY_D}, {{kA, false}, {kD, true}}},
        {"the device cannot say", std::nullopt, {{kA, false}, {kS, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto kb = rig.plug("/dev/input/event3");
        rig.send(kb, {key(KEY_A, 1), key(KEY_S, 1), report()});
        ASSERT_EQ(rig.keys().size(), 2u);
        if (c.down_now) {
            EvdevKeyState state;
            for (auto code : *c.down_now) state[code] = true;
            *kb.kernel = state;
        } else {
            *kb.kernel = std::nullopt;
        }
        // The events after the drop belong to a broken frame: the key-down in it is not taken.
        rig.send(kb, {dropped(), key(KEY_Z, 1), key(KEY_A, 0)});
        EXPECT_TRUE(rig.keys().empty());
        rig.send(kb, {report()});
        EXPECT_EQ(rig.keys(), c.after_resync);
        // Afterwards the device reads as before, from the state it was synced to.
        rig.send(kb, {key(KEY_A, 1), report(), key(KEY_A, 0), report()});
        EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kA, true}, {kA, false}}));
    }
}

// Two keyboards each hold their own keys: the shared key goes up only when the last one lets
// go, whether by a key-up or by leaving.
TEST(EvdevReader, TwoKeyboardsHoldingOneKeyReleaseIndependently) {
    Rig rig;
    auto first = rig.plug("/dev/input/event3");
    auto second = rig.plug("/dev/input/event7");
    rig.send(first, {key(KEY_A, 1), report()});
    rig.send(second, {key(KEY_A, 1), report(), key(KEY_S, 1), report()});
    rig.send(first, {key(KEY_A, 0), report()});
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kA, true}, {kS, true}}));  // still held by the second
    rig.send(first, {key(KEY_A, 1), report()});
    EXPECT_TRUE(rig.keys().empty());  // held all along
    second.writer.reset();            // the second keyboard is unplugged
    rig.reader.poll_once(0, nullptr);
    EXPECT_EQ(rig.reader.device_count(), 1u);
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kS, false}}));
    rig.send(first, {key(KEY_A, 0), report()});
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kA, false}}));
}

// The global shortcuts' view: a key pressed while Ctrl, Alt or Super is held on any keyboard,
// once per press, by its kernel code; typing (with or without Shift) is not passed.
TEST(EvdevReader, KeysPressedWithAModifierHeldArePassedAsChords) {
    constexpr platform::ChordModifiers ctrl_shift{true, true, false, false};
    struct Case {
        const char* name;
        std::vector<input_event> first, second;  // what each keyboard sends, the first's first
        std::vector<Chord> chords;
    } cases[] = {
        {"Ctrl+Shift+Q, the key repeating",
         {key(KEY_LEFTCTRL, 1), key(KEY_RIGHTSHIFT, 1), key(KEY_Q, 1), report(), key(KEY_Q, 2), report()},
         {},
         {{KEY_Q, ctrl_shift}}},
        {"Ctrl on one keyboard, Shift+Q on the other",
         {key(KEY_RIGHTCTRL, 1), report()},
         {key(KEY_LEFTSHIFT, 1), key(KEY_Q, 1), report()},
         {{KEY_Q, ctrl_shift}}},
        {"a key the other keyboard holds already",
         {key(KEY_LEFTCTRL, 1), key(KEY_H, 1), report()},
         {key(KEY_H, 1), report()},
         {{KEY_H, {true, false, false, false}}}},
        {"AltGr and Super",
         {key(KEY_RIGHTALT, 1), key(KEY_E, 1), key(KEY_E, 0), key(KEY_RIGHTALT, 0), key(KEY_LEFTMETA, 1), key(KEY_L, 1),
          report()},
         {},
         {{KEY_E, {false, false, true, false}}, {KEY_L, {false, false, false, true}}}},
        {"typing, Shift, a modifier on its own, a button and a key after Ctrl's release",
         {key(KEY_Q, 1), key(KEY_Q, 0), key(KEY_LEFTSHIFT, 1), key(KEY_Q, 1), key(KEY_Q, 0), key(KEY_LEFTCTRL, 1),
          key(KEY_LEFTALT, 1), key(BTN_LEFT, 1), key(KEY_LEFTCTRL, 0), key(KEY_LEFTALT, 0), key(KEY_Q, 1), report()},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto first = rig.plug("/dev/input/event3");
        auto second = rig.plug("/dev/input/event7");
        rig.send(first, c.first);
        if (!c.second.empty()) rig.send(second, c.second);
        EXPECT_EQ(rig.chords, c.chords);
    }
}

TEST(EvdevReader, MotionIsOneMovePerFrameAndButtonsPass) {
    Rig rig;
    auto mouse = rig.plug("/dev/input/event4");
    auto pad = rig.plug("/dev/input/event5");
    rig.send(mouse, {event(EV_REL, REL_X, 3, 1000), event(EV_REL, REL_Y, -2, 1000), report(1000)});
    rig.send(mouse, {event(EV_REL, REL_X, 1, 1005), report(1005)});      // 5 ms later: thinned by the hook
    rig.send(mouse, {event(EV_REL, REL_WHEEL, 1, 1100), report(1100)});  // the wheel is not motion
    rig.send(pad, {event(EV_ABS, ABS_X, 900, 1200), report(1200)});
    rig.send(mouse, {key(BTN_LEFT, 1, 1210), report(1210), key(BTN_LEFT, 0, 1220), report(1220)});
    rig.send(mouse, {key(BTN_RIGHT, 1, 1230), report(1230), key(BTN_MIDDLE, 1, 1240), report(1240)});
    rig.send(pad, {key(BTN_RIGHT, 1, 1250), report(1250)});  // held by both: no second down
    rig.send(mouse, {key(BTN_RIGHT, 0, 1260), report(1260)});
    rig.send(pad, {key(BTN_RIGHT, 0, 1270), report(1270)});
    struct Want {
        input::PointerTag tag;
        std::string kind, button;
    } want[] = {{input::PointerTag::Move, "", ""},
                {input::PointerTag::Move, "", ""},
                {input::PointerTag::Button, "mousedown", "left"},
                {input::PointerTag::Button, "mouseup", "left"},
                {input::PointerTag::Button, "mousedown", "right"},
                {input::PointerTag::Button, "mouseup", "right"}};
    auto got = rig.pointer();
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tag, want[i].tag) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].button, want[i].button) << i;
        EXPECT_EQ(got[i].x, 640) << i;  // the position is the display's, not the device's
    }
    EXPECT_TRUE(rig.keys().empty());  // buttons are not keys
}

namespace {

// Arrivals and departures as the folder's watch reports them, announced through a pipe.
struct FakeWatch final : platform::EvdevDeviceWatch {
    common::UniqueFd read_end, write_end;
    Changes pending;
    FakeWatch() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    void announce(Changes changes) {
        pending = std::move(changes);
        ASSERT_EQ(::write(write_end.get(), "!", 1), 1);
    }
    int fd() const override { return read_end.get(); }
    Changes take_changes(const std::function<bool(std::string_view)>& is_open) override {
        char c;
        while (::read(read_end.get(), &c, 1) == 1) {
        }
        for (const auto& d : pending.arrived) EXPECT_FALSE(is_open(d.path));
        return std::exchange(pending, {});
    }
};

}  // namespace

TEST(EvdevReader, DevicesThatComeAndGoAreFollowed) {
    Rig rig;
    FakeWatch watch;
    FakeDevice far;
    platform::EvdevDeviceWatch::Changes arrival;
    arrival.arrived.push_back(rig.make_device("/dev/input/event9", far));
    watch.announce(std::move(arrival));
    rig.reader.poll_once(0, &watch);
    ASSERT_TRUE(rig.reader.is_open("/dev/input/event9"));
    far.write({key(KEY_D, 1), report()});
    rig.reader.poll_once(0, &watch);
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kD, true}}));
    // It leaves the folder while its key is down: the key goes up with it.
    watch.announce({{}, {"/dev/input/event9"}});
    rig.reader.poll_once(0, &watch);
    EXPECT_FALSE(rig.reader.is_open("/dev/input/event9"));
    EXPECT_EQ(rig.keys(), (std::vector<KeyRecord>{{kD, false}}));
}

// The loop on a thread of its own, as the input threads run it: it ends once every device is
// gone, and nothing is left held.
TEST(EvdevReader, TheLoopReadsUntilTheLastDeviceIsGone) {
    Rig rig;
    auto first = rig.plug("/dev/input/event3");
    auto second = rig.plug("/dev/input/event4");
    std::thread loop([&] { platform::run_evdev_reader(rig.reader, nullptr); });
    first.write({key(KEY_A, 1), report(), key(KEY_A, 2), report()});
    second.write({key(KEY_S, 1), report()});
    first.writer.reset();
    second.writer.reset();
    loop.join();
    auto got = rig.keys();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(std::count(got.begin(), got.end(), KeyRecord{kA, true}), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), KeyRecord{kA, false}), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), KeyRecord{kS, false}), 1);
}

TEST(EvdevKeys, KeyPlacesMapToTheirVirtualKeys) {
    struct Case {
        std::uint16_t code;
        std::uint32_t vk;
    } cases[] = {
        {KEY_Q, 'Q'},          {KEY_P, 'P'},       {KEY_A, 'A'},        {KEY_L, 'L'},       {KEY_Z, 'Z'},
        {KEY_M, 'M'},          {KEY_1, '1'},       {KEY_9, '9'},        {KEY_0, '0'},       {KEY_F1, 112},
        {KEY_F10, 121},        {KEY_F11, 122},     {KEY_F12, 123},      {KEY_F13, 124},     {KEY_F24, 135},
        {KEY_KP0, 96},         {KEY_KP7, 103},     {KEY_KP3, 99},       {KEY_ENTER, 13},    {KEY_KPENTER, 13},
        {KEY_SPACE, 32},       {KEY_BACKSPACE, 8}, {KEY_RIGHTALT, 165}, {KEY_LEFTMETA, 91}, {KEY_SEMICOLON, 186},
        {KEY_APOSTROPHE, 222}, {KEY_GRAVE, 192},   {KEY_RESERVED, 0},   {KEY_VOLUMEUP, 0},  {BTN_LEFT, 0},
        {KEY_MAX, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::virtual_key_for_evdev(c.code), c.vk) << "code " << c.code;
}

TEST(InputSource, ChoiceByDisplayAndReadableDevices) {
    using platform::InputSource;
    struct Case {
        bool display, readable;
        const char* preference;
        InputSource want;
    } cases[] = {
        {true, true, "", InputSource::Evdev},          {true, false, "", InputSource::XInput2},
        {false, true, "", InputSource::None},          {false, false, "", InputSource::None},
        {true, true, "xinput2", InputSource::XInput2}, {false, true, "xinput2", InputSource::None},
        {true, true, "evdev", InputSource::Evdev},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::choose_input_source(c.display, c.readable, c.preference), c.want)
            << c.display << c.readable << c.preference;
}

TEST(InputSource, DisplayBackendForTheSession) {
    using shell::DisplayBackend;
    struct Case {
        const char* wayland;
        const char* x;
        DisplayBackend want;
    } cases[] = {
        {"wayland-0", ":0", DisplayBackend::X11},
        {"wayland-0", "", DisplayBackend::WaylandOnly},
        {"", ":0", DisplayBackend::Default},
        {"", "", DisplayBackend::Default},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::choose_display_backend(c.wayland, c.x), c.want) << c.wayland << c.x;
}

// Files in the device folder that are no input devices, and a folder that is not there: not
// readable, and the source says why instead of starting.
TEST(EvdevDevices, FilesThatAreNoDevicesAreNotRead) {
    test_support::TempDir dir;
    EXPECT_FALSE(platform::evdev_readable(dir.path().string()));
    for (const char* name : {"event0", "event1", "mouse0"}) {
        std::FILE* f = std::fopen((dir / name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a device", f);
        std::fclose(f);
    }
    EXPECT_FALSE(platform::evdev_readable(dir.path().string()));
    auto opened = platform::open_evdev_device((dir / "event0").string());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("event0"), std::string::npos);
    EXPECT_FALSE(platform::evdev_readable((dir / "missing").string()));
    auto ran = platform::run_evdev_input({}, (dir / "missing").string());
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().find("cannot watch"), std::string::npos);
}
