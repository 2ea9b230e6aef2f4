// The input threads on a real X server (run under desktop_session.sh: a virtual display and a
// session bus with the accessibility bus). Input is made with XTest, as a keyboard and mouse
// would make it; every wait is bounded by a generous limit that only guards against a hang.
//
// Started as "<test> --entry-window text|password" it is the other program of the password
// test: a GTK window with a text entry and a password entry, the named one focused.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "bridge/bridge_state.hpp"
#include "input/hit.hpp"
#include "input/input_threads.hpp"
#include "rig.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/probe.hpp"
#include "support/fake_app.hpp"
#include "support/wait.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

using namespace mizzlet;
using namespace std::chrono_literals;
using nlohmann::json;

namespace mizzlet::config {
const EmbeddedPageSet& input_test_pages();  // generated from tests/native/input/pages
}

namespace {

using test_support::wait_for;

shell::Result<void> spawn_detached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
    return {};
}

// A keyboard and a mouse made of XTest requests, on a connection of its own.
class FakeDevices {
public:
    FakeDevices() : d_(XOpenDisplay(nullptr)) {}
    ~FakeDevices() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    Display* display() const { return d_; }

    void tap(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(d_, keysym);
        XTestFakeKeyEvent(d_, code, True, 0);
        XTestFakeKeyEvent(d_, code, False, 0);
        XSync(d_, False);
    }
    void type(const std::string& letters) {
        for (char c : letters) tap(XStringToKeysym(std::string(1, c).c_str()));
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, 0);
        XSync(d_, False);
    }
    void click(unsigned button) {
        XTestFakeButtonEvent(d_, button, True, 0);
        XTestFakeButtonEvent(d_, button, False, 0);
        XSync(d_, False);
    }
    void focus(Window w) {
        XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
        XSync(d_, False);
    }
    // A plain top-level window of this process, with a class and our pid, mapped at (x, y).
    Window own_window(int x, int y) {
        Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, 200, 100, 0, 0, 0xffffff);
        XClassHint hint{const_cast<char*>("input-test"), const_cast<char*>("Input-test")};
        XSetClassHint(d_, w, &hint);
        const long pid = ::getpid();
        XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(d_, w);
        XSync(d_, False);
        return w;
    }
    // The rectangles of a window's input shape (none: it lets every click through).
    int input_rectangles(Window w) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d_, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count;
    }

private:
    Display* d_;
};

// The program's side for the tests without a pet window: a fake application (its events
// collected) with the real bridge state and the real input threads, started once and kept for
// the life of the process, as the program keeps them.
struct Pipeline {
    test_support::FakeApp app;
    std::shared_ptr<bridge::BridgeState> bridge = bridge::make_bridge_state();
    bridge::Subscription stream = bridge->subscribe();
    std::vector<json> messages;

    Pipeline() {
        app.manage(std::make_shared<input::PetHitState>());
        app.manage(bridge);
        EXPECT_TRUE(input::start_input_threads(app, spawn_detached));
    }
    // "kind:label" of the page's key events, from the n-th event on.
    std::vector<std::string> keys(std::size_t from = 0) {
        std::vector<std::string> out;
        auto events = app.emitted();
        for (std::size_t i = from; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e.name == "pet-input" && e.payload["kind"].get<std::string>().starts_with("key"))
                out.push_back(e.payload["kind"].get<std::string>() + ":" + e.payload["label"].get<std::string>());
        }
        return out;
    }
    bool has_event(const std::string& name, const json& payload) {
        for (const auto& e : app.emitted())
            if (e.name == name && e.payload == payload) return true;
        return false;
    }
    std::vector<json> stream_messages() {
        for (auto& m : input_test::drain(stream.receiver)) messages.push_back(std::move(m));
        return messages;
    }
};

Pipeline& pipeline() {
    static Pipeline* shared = new Pipeline;  // the threads hold on to it until the process ends
    return *shared;
}

// Types a key until the hook thread has it: the threads start on their own time, and a key
// tapped before they listen is lost, so a tap not seen within a moment is tapped again.
bool wait_until_listening(Pipeline& p, FakeDevices& devices, std::size_t from = 0) {
    auto seen = [&] {
        auto keys = p.keys(from);
        return std::find(keys.begin(), keys.end(), "keydown:q") != keys.end();
    };
    return wait_for([&] {
        devices.tap(XK_q);
        return wait_for(seen, 250ms);
    });
}

// The keys shown after `from` but the q taps of wait_until_listening, which may still let go
// after it.
std::vector<std::string> typed_after(Pipeline& p, std::size_t from) {
    auto keys = p.keys(from);
    std::erase_if(keys, [](const std::string& k) { return k.ends_with(":q"); });
    return keys;
}

// Taps each key once the one before has shown (its up, after its down): the key thread shows no
// key older than its age limit, and in a burst each key waits behind the focus checks of those
// before it, long enough on a loaded machine. A key with no label shows nothing; it is tapped
// with the next one, whose showing tells it has been handled. True when every labelled key
// showed; what showed is for the caller to check.
bool tap_each_once_shown(Pipeline& p, FakeDevices& devices, std::size_t from,
                         std::initializer_list<std::pair<KeySym, bool>> keys) {
    std::size_t shown = typed_after(p, from).size();
    for (const auto& [key, labelled] : keys) {
        devices.tap(key);
        if (!labelled) continue;
        shown += 2;
        if (!wait_for([&] { return typed_after(p, from).size() >= shown; })) return false;
    }
    return true;
}

// The other program of the password test, driven over its standard input and output.
class EntryWindow {
public:
    explicit EntryWindow(const char* which) {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            ::close(out[0]);
            ::close(in[1]);
            ::execl("/proc/self/exe", "input_desktop_tests", "--entry-window", which, nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~EntryWindow() { stop(); }

    // Its window, once it is mapped; 0 when it never said.
    Window wait_ready() {
        std::string line;
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        unsigned long xid = 0;
        return std::sscanf(line.c_str(), "ready %lu", &xid) == 1 ? xid : 0;
    }
    // Moves the focus to the other entry and back, as a user clicking into the field again
    // would: the program announces the focus anew.
    void refocus() {
        if (in_ >= 0) (void)!::write(in_, "refocus\n", 8);
    }
    void stop() {
        if (in_ >= 0) ::close(in_), in_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_), out_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
};

int run_entry_window(const char* which) {
    int argc = 1;
    char name[] = "entry-window";
    char* args[] = {name, nullptr};
    char** argv = args;
    if (!gtk_init_check(&argc, &argv)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), 700, 600);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* text = gtk_entry_new();
    GtkWidget* password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    static GtkWidget* target = std::strcmp(which, "password") == 0 ? password : text;
    static GtkWidget* other = target == password ? text : password;
    gtk_widget_grab_focus(target);
    // Each line on standard input moves the focus away from the named entry and back.
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(
        input, GIOCondition(G_IO_IN | G_IO_HUP),
        +[](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
            gchar* line = nullptr;
            if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return FALSE;
            g_free(line);
            gtk_widget_grab_focus(other);
            gtk_widget_grab_focus(target);
            return TRUE;
        },
        nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         std::printf("ready %lu\n", gdk_x11_window_get_xid(gtk_widget_get_window(w)));
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    gtk_main();
    return 0;
}

}  // namespace

TEST(DesktopInput, KeysAndButtonsReachThePagesAndTheStreamWithTheirLabels) {
    FakeDevices devices;
    ASSERT_TRUE(devices.ok());
    Pipeline& p = pipeline();
    devices.focus(devices.own_window(20, 20));
    ASSERT_TRUE(wait_for([&] { return p.has_event("pet-input", {{"kind", "ready"}, {"label", ""}}); }));
    ASSERT_TRUE(wait_until_listening(p, devices)) << "no key reached the key thread";

    const std::size_t from = p.app.emitted().size();
    // Delete and F1 have no label.
    EXPECT_TRUE(tap_each_once_shown(p, devices, from,
                                    {{XK_a, true},
                                     {XK_1, true},
                                     {XK_Return, true},
                                     {XK_Delete, false},
                                     {XK_F1, false},
                                     {XK_space, true},
                                     {XK_bracketleft, true},
                                     {XK_Shift_L, true}}));
    const std::vector<std::string> want = {"keydown:a",   "keyup:a",   "keydown:1",     "keyup:1",
                                           "keydown:ret", "keyup:ret", "keydown:space", "keyup:space",
                                           "keydown:[",   "keyup:[",   "keydown:shift", "keyup:shift"};
    EXPECT_EQ(typed_after(p, from), want);

    // The right button: "pet-input" only; a move: "pet-pointer" in logical pixels (no pet
    // window here, so unscaled) and the stream's pointer message.
    devices.move(321, 234);
    devices.click(3);
    EXPECT_TRUE(wait_for([&] {
        return p.has_event("pet-input", {{"kind", "mouseup"}, {"label", ""}, {"button", "right"}});
    }));
    EXPECT_TRUE(p.has_event("pet-input", {{"kind", "mousedown"}, {"label", ""}, {"button", "right"}}));
    EXPECT_TRUE(wait_for([&] { return p.has_event("pet-pointer", {{"x", 321}, {"y", 234}}); }));

    bool key_message = false, pointer_message = false;
    EXPECT_TRUE(wait_for([&] {
        for (const auto& m : p.stream_messages()) {
            key_message |= m["type"] == "input" && m["payload"] == json{{"kind", "keydown"}, {"label", "["}};
            pointer_message |= m["type"] == "pointer" && m["payload"] == json{{"x", 321}, {"y", 234}};
        }
        return key_message && pointer_message;
    }));
}

TEST(DesktopInput, APasswordFieldOfAnotherProgramRaisesTheShieldAndNoLabelLeaks) {
    FakeDevices devices;
    ASSERT_TRUE(devices.ok());
    Pipeline& p = pipeline();
    const Window own = devices.own_window(20, 200);
    devices.focus(own);
    ASSERT_TRUE(wait_until_listening(p, devices));

    // Typing into the other program's text entry shows the keys.
    {
        EntryWindow text("text");
        const Window w = text.wait_ready();
        ASSERT_NE(w, 0u) << "the entry window did not start";
        devices.focus(w);
        // Until the entry's focus has been judged (later on a loaded machine), its keys are
        // dropped, as any control's not known yet: a q shown tells it has been.
        ASSERT_TRUE(wait_until_listening(p, devices, p.app.emitted().size())) << "no key in the entry showed";
        const std::size_t from = p.app.emitted().size();
        EXPECT_TRUE(tap_each_once_shown(p, devices, from, {{XK_h, true}, {XK_i, true}}));
        EXPECT_EQ(typed_after(p, from), (std::vector<std::string>{"keydown:h", "keyup:h", "keydown:i", "keyup:i"}));
    }

    // Its password entry: the next look at the focus raises the shield; what is typed there
    // reaches neither the pages nor the stream.
    EntryWindow password("password");
    const Window w = password.wait_ready();
    ASSERT_NE(w, 0u);
    devices.focus(w);
    // A program announces focus only once its accessibility bridge is ready; a user who finds
    // the pet still showing keys would click into the field again. So does the test.
    ASSERT_TRUE(wait_for([&] {
        if (wait_for([&] { return p.has_event("pet-privacy-shield", {{"active", true}}); }, 1s)) return true;
        password.refocus();
        return false;
    })) << "the shield did not rise for the password field";
    const std::size_t from = p.app.emitted().size();
    devices.type("secret");
    password.stop();
    devices.focus(own);
    ASSERT_TRUE(wait_for([&] { return p.has_event("pet-privacy-shield", {{"active", false}}); }));
    // The shield drops as the password field goes; the window that has the focus now is judged
    // after that (later on a loaded machine), and its keys are dropped until then: a q shown
    // tells it has been. A key typed then comes through, and nothing typed before it does.
    ASSERT_TRUE(wait_until_listening(p, devices, p.app.emitted().size())) << "no key in the own window showed";
    devices.type("z");
    EXPECT_TRUE(wait_for([&] { return typed_after(p, from).size() >= 2; }));
    EXPECT_EQ(typed_after(p, from), (std::vector<std::string>{"keydown:z", "keyup:z"}));

    std::vector<json> shield_messages;
    for (const auto& m : p.stream_messages()) {
        if (m["type"] == "shield") shield_messages.push_back(m);
        if (m["type"] == "input") {
            const std::string label = m["payload"]["label"];
            EXPECT_TRUE(label.size() != 1 || std::string("secrt").find(label) == std::string::npos) << m;
        }
    }
    EXPECT_EQ(shield_messages,
              (std::vector<json>{{{"active", true}, {"type", "shield"}}, {{"active", false}, {"type", "shield"}}}));
}

// --- the pet window: click-through under a real GTK shell ----------------------------------

namespace {

struct PetWindowRun {
    std::atomic<int> below_clicks{0};
    std::mutex mutex;
    std::vector<json> page_clicks;
    std::vector<json> page_inputs;
    std::atomic<bool> ready{false};

    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

// The application the pet window's input threads were started on. They have no stop and use
// it until the process ends, so it must outlive the static objects the exit destroys: checked
// once they are gone (see main).
std::atomic<bool> input_threads_started{false};
std::weak_ptr<shell::App> input_threads_app;

void check_input_threads_app_outlives_the_exit() {
    if (!input_threads_started || !input_threads_app.expired()) return;
    std::fflush(nullptr);
    std::fputs("the application the input threads use was destroyed at exit while they still run\n", stderr);
    std::_Exit(1);
}

}  // namespace

TEST(PetWindow, ClicksPassThroughTheTransparentPartAndReachThePetOverItsShape) {
    static PetWindowRun run;
    shell::ShellHooks hooks;
    hooks.on_window_event = input::on_main_window_event;
    hooks.on_command = [](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_click") {
            run.locked([&] {
                run.page_clicks.push_back(call.args);
                return 0;
            });
        } else if (call.name == "probe_input") {
            run.locked([&] {
                run.page_inputs.push_back(call.args);
                return 0;
            });
        } else if (call.name == "probe_ready") {
            run.ready = true;
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        call.reply.resolve(nullptr);
        return true;
    };
    config::AppContext context = config::build_app_context(config::input_test_pages());
    context.windows[0].url = "hit-probe.html";
    context.windows[0].x = 100;
    context.windows[0].y = 100;
    auto created = shell::create_gtk_app(std::move(context), hooks);
    ASSERT_TRUE(created);
    // Never destroyed: the input threads use it for the life of the process, the exit too.
    static std::shared_ptr<shell::App>& app = *new std::shared_ptr<shell::App>(*created);
    auto hit = std::make_shared<input::PetHitState>();
    app->manage(hit);
    app->manage(bridge::make_bridge_state());

    // A window below the pet window that counts the clicks reaching it; mapped first, so the
    // pet window (without a window manager, stacked in the order of mapping) lies above it.
    GtkWidget* below = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(below), FALSE);
    gtk_window_move(GTK_WINDOW(below), 50, 50);
    gtk_window_set_default_size(GTK_WINDOW(below), 700, 750);
    gtk_widget_add_events(below, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(below, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         ++run.below_clicks;
                         return TRUE;
                     }),
                     nullptr);
    gtk_widget_show_all(below);
    while (!gtk_widget_get_mapped(below)) gtk_main_iteration();

    ASSERT_TRUE(app->create_window(app->context().windows[0]));
    input::set_click_through(*app, true);
    input::update_pet_geometry(*app);
    input_threads_app = app;
    input_threads_started = true;
    ASSERT_TRUE(input::start_input_threads(*app, spawn_detached));

    std::string failure;
    std::thread driver([&] {
        auto fail = [&](std::string why) {
            failure = std::move(why);
            app->post_main([] { app->request_exit(1); });
        };
        FakeDevices devices;
        if (!devices.ok()) return fail("no display for XTest");
        // The pointer rests over the pet's shape from the start (the tests before this one left it
        // elsewhere): a late hit test of empty space would switch click-through on by right.
        devices.move(100 + 280, 100 + 116 + 260);
        if (!wait_for([&] { return run.ready.load(); }, 90s)) return fail("the page never got ready");
        if (!wait_for(
                [&] { return input::pet_geometry(*app).phys_x == 100 && input::pet_geometry(*app).phys_y == 100; }))
            return fail("the pet window's geometry was not stored");
        if (hit->click_through) return fail("set_lock false left click-through on");
        const Window pet = app->run_main([] {
                                  for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
                                      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Mizzlet") == 0)
                                          return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(l->data)));
                                  return Window{0};
                              })
                               .value_or(Window{0});
        // Waits for the posted window call to reach the X server.
        auto settle = [&] { app->run_main([] { gdk_display_sync(gdk_display_get_default()); }); };

        // The stage point (20, 20) is transparent; (280, 260) is the middle of the page's ellipse.
        devices.move(100 + 20, 100 + 116 + 20);
        if (!wait_for([&] { return hit->click_through.load(); }))
            return fail("moving over empty space kept the window taking clicks");
        // The flag is set before the shape's change is posted to the main thread: wait for the shape.
        if (!wait_for([&] {
                settle();
                return devices.input_rectangles(pet) == 0;
            }))
            return fail("click-through on, yet the input shape is not empty");
        devices.click(1);
        if (!wait_for([&] { return run.below_clicks.load() == 1; }))
            return fail("the click did not reach the window below");

        devices.move(100 + 280, 100 + 116 + 260);
        if (!wait_for([&] { return !hit->click_through.load(); }))
            return fail("moving over the pet kept click-through on");
        if (!wait_for([&] {
                settle();
                return devices.input_rectangles(pet) != 0;
            }))
            return fail("click-through off, yet the input shape is empty");
        devices.click(1);
        if (!wait_for([&] { return run.locked([&] { return !run.page_clicks.empty(); }); }))
            return fail("the click on the pet did not reach the page");
        auto heard = [&](const json& event) {
            return run.locked([&] {
                return std::find(run.page_inputs.begin(), run.page_inputs.end(), event) != run.page_inputs.end();
            });
        };
        if (!wait_for([&] { return heard({{"kind", "mousedown"}, {"label", ""}, {"button", "left"}}); }))
            return fail("the page did not hear the global mousedown");
        devices.tap(XK_k);
        if (!wait_for([&] { return heard({{"kind", "keydown"}, {"label", "k"}}); }))
            return fail("the page did not hear the key");
        if (run.below_clicks != 1) return fail("the click on the pet also reached the window below");
        app->post_main([] { app->request_exit(0); });
    });
    EXPECT_TRUE(test_support::run_until_reported(app, 150)) << "the run hung";
    driver.join();
    shell::release_windows(*app);  // as the program does once its loop has ended
    EXPECT_EQ(failure, "");
    auto clicks = run.locked([&] { return run.page_clicks; });
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], (json{{"x", 380}, {"y", 476}}));
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--entry-window") == 0) return run_entry_window(argv[2]);
    // Before any of the tests' static objects is made, so it runs after the exit destroyed them.
    std::atexit(check_input_threads_app_outlives_the_exit);
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
