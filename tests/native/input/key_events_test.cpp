// The key thread on a driven clock with a scripted focus policy: what is shown, what raises
// the shield, when the focus is looked at again.
#include "input/key_events.hpp"

#include <gtest/gtest.h>

#include "rig.hpp"

using namespace mizzlet;
using namespace std::chrono_literals;
using input::KeyHookRecord;
using input::PrivacyDecision;
using input::ProbeKind;
using nlohmann::json;

namespace {

struct Probe {
    ProbeKind kind;
    bool automatic;
    std::int64_t at_ms;
};

struct KeyThreadRig : input_test::InputRig {
    PrivacyDecision decision = PrivacyDecision::Show;
    input::WindowId front = 5;
    std::vector<Probe> probes;
    input::KeyEventThread thread{out, ports()};
    std::uint64_t presses = 0;

    input::KeyThreadPorts ports() {
        input::KeyThreadPorts p;
        p.probe = [this](ProbeKind kind, bool automatic, input::MonoTime now) {
            probes.push_back({kind, automatic,
                              std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()});
            return decision;
        };
        p.foreground_now = [this] { return front; };
        p.now = [this] { return mono(); };
        return p;
    }
    KeyHookRecord key(std::uint32_t vk, bool down, std::uint64_t press, std::int64_t age_ms = 0) {
        return KeyHookRecord{input_test::at_ms(mono_ms - age_ms), press, front, vk, down};
    }
    void send(const KeyHookRecord& r) { thread.on_record(r); }
    std::int64_t deadline_in() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(thread.deadline() - mono()).count();
    }
    // The key events the pages got, as "keydown:a".
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& e : events("pet-input"))
            if (e["kind"] != "ready") out.push_back(e["kind"].get<std::string>() + ":" + e["label"].get<std::string>());
        return out;
    }
};

}  // namespace

TEST(KeyThread, AnnouncesReadyOnceAndLooksAtTheFocusAtOnce) {
    KeyThreadRig rig;
    rig.thread.start();
    EXPECT_EQ(rig.events("pet-input"), (std::vector<json>{{{"kind", "ready"}, {"label", ""}}}));
    EXPECT_EQ(rig.messages("input"), (std::vector<json>{{{"kind", "ready"}, {"label", ""}}}));
    EXPECT_EQ(rig.deadline_in(), 0);
    rig.thread.periodic_check();
    ASSERT_EQ(rig.probes.size(), 1u);
    EXPECT_EQ(rig.probes[0].kind, ProbeKind::Periodic);
    EXPECT_EQ(rig.deadline_in(), 350);
}

TEST(KeyThread, ShowsKeysWithTheirLabelsOnThePageAndTheStream) {
    KeyThreadRig rig;
    rig.thread.start();
    rig.send(rig.key(65, true, 1));
    rig.mono_ms += 30;
    rig.send(rig.key(65, false, 1));
    rig.send(rig.key(13, true, 1));
    rig.send(rig.key(37, true, 1));
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"keydown:a", "keyup:a", "keydown:ret", "keydown:←"}));
    auto stream = rig.messages("input");
    ASSERT_EQ(stream.size(), 5u);
    EXPECT_EQ(stream[1], (json{{"kind", "keydown"}, {"label", "a"}}));
    EXPECT_EQ(stream[2], (json{{"kind", "keyup"}, {"label", "a"}}));
    EXPECT_EQ(rig.last_hook_input_ms.load(), rig.wall_ms);
    // A text key going down is judged as such; its up and other keys as ordinary keys.
    std::vector<ProbeKind> kinds;
    for (const auto& p : rig.probes) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<ProbeKind>{ProbeKind::TextKeyDown, ProbeKind::Key, ProbeKind::Key, ProbeKind::Key}));
    EXPECT_EQ(rig.deadline_in(), 350);
}

TEST(KeyThread, UnlabelledKeysAreIgnoredEntirely) {
    KeyThreadRig rig;
    rig.thread.start();
    for (std::uint32_t vk : {46u, 112u, 96u, 45u, 36u}) {  // Delete, F1, a number-pad digit, Insert, Home
        rig.send(rig.key(vk, true, 1));
        rig.send(rig.key(vk, false, 1));
    }
    EXPECT_TRUE(rig.probes.empty());
    EXPECT_TRUE(rig.shown().empty());
    EXPECT_EQ(rig.bridge->shield_generation.load(), 0u);
}

TEST(KeyThread, StaleKeysAndKeysWhoseWindowLostTheFrontAreNotShown) {
    KeyThreadRig rig;
    rig.thread.start();
    rig.send(rig.key(66, true, 1, 100));  // exactly 100 ms old: still in time
    rig.send(rig.key(67, true, 1, 101));  // too old
    rig.send(rig.key(67, false, 1));      // its up is not shown either
    auto other = rig.key(68, true, 1);
    rig.front = 6;  // another window came to the front meanwhile
    rig.send(other);
    auto none = rig.key(69, true, 1);
    none.foreground = 0;
    rig.front = 0;
    rig.send(none);
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"keydown:b"}));
}

TEST(KeyThread, AShieldDecisionHidesTheKeyAndItsRelease) {
    KeyThreadRig rig;
    rig.thread.start();
    rig.decision = PrivacyDecision::Shield;
    rig.send(rig.key(80, true, 1));
    EXPECT_TRUE(rig.bridge->shield_active);
    EXPECT_EQ(rig.events("pet-privacy-shield"), (std::vector<json>{{{"active", true}}}));
    EXPECT_EQ(rig.deadline_in(), 80);
    rig.decision = PrivacyDecision::Show;
    rig.send(rig.key(80, false, 1));  // while the shield is up: ignored before any judging
    EXPECT_EQ(rig.probes.size(), 1u);
    EXPECT_TRUE(rig.shown().empty());
    EXPECT_TRUE(rig.messages("input").size() == 1u);  // only "ready": no label reached the stream

    // The next check finds the field left: the shield drops, and the check after comes in 350 ms.
    rig.mono_ms += 80;
    rig.thread.periodic_check();
    EXPECT_TRUE(rig.probes.back().automatic);  // the policy learns what we asked for
    EXPECT_FALSE(rig.bridge->shield_active);
    EXPECT_EQ(rig.deadline_in(), 350);
    EXPECT_EQ(rig.events("pet-privacy-shield").back(), (json{{"active", false}}));
}

TEST(KeyThread, ADroppedKeyLeavesTheShieldAndStillReleasesAShownKey) {
    KeyThreadRig rig;
    rig.thread.start();
    rig.send(rig.key(70, true, 1));  // shown
    rig.decision = PrivacyDecision::Drop;
    rig.send(rig.key(71, true, 1));  // dropped
    EXPECT_EQ(rig.deadline_in(), 80);
    rig.send(rig.key(70, false, 1));  // its down was shown: the pet lets go of it
    rig.send(rig.key(71, false, 1));  // its down was dropped: nothing
    rig.send(rig.key(70, false, 2));  // an up of another press: nothing
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"keydown:f", "keyup:f"}));
    EXPECT_EQ(rig.bridge->shield_generation.load(), 0u);
}

TEST(KeyThread, AnAgentsShieldForgetsTheHeldKeys) {
    KeyThreadRig rig;
    rig.thread.start();
    rig.send(rig.key(72, true, 1));
    bridge::set_privacy_shield_state(*rig.bridge, rig.app, true, true);  // an agent hides typing
    rig.send(rig.key(73, true, 1));                                      // under the shield: ignored
    bridge::set_privacy_shield_state(*rig.bridge, rig.app, false, true);
    rig.send(rig.key(72, false, 1));  // its pairing went with the shield: not shown
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"keydown:h"}));

    // A manual shield that is up when the policy says show: nothing is shown.
    bridge::set_privacy_shield_state(*rig.bridge, rig.app, true, true);
    rig.thread.periodic_check();
    EXPECT_TRUE(rig.bridge->shield_active);
    rig.send(rig.key(74, true, 1));
    EXPECT_EQ(rig.shown().size(), 1u);
}

TEST(KeyThread, TheLoopChecksOnTimeAndEndsWhenTheChannelCloses) {
    KeyThreadRig rig;
    auto ports = rig.ports();
    ports.now = [] { return std::chrono::steady_clock::now(); };
    input::KeyEventThread thread(rig.out, std::move(ports));
    input::Channel<KeyHookRecord> channel(input::kKeyChannelCapacity);
    KeyHookRecord a{std::chrono::steady_clock::now() + 1h, 1, 5, 65, true};  // ahead of the clock: no age
    ASSERT_TRUE(channel.try_send(a));
    channel.close();
    input::key_event_loop(channel, thread);
    EXPECT_EQ(rig.events("pet-input").front()["kind"], "ready");
    EXPECT_EQ(rig.shown(), (std::vector<std::string>{"keydown:a"}));
    ASSERT_GE(rig.probes.size(), 2u);
    EXPECT_EQ(rig.probes[0].kind, ProbeKind::Periodic);  // the first check is due at start
}
