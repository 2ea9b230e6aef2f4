// The import commands: reading a chosen file (no display needed), and under a virtual display
// the file chooser driven as a user would and the clipboard owned by this process or another.
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "app/import_commands.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "support/blocking.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kTooLarge = "文件过大（上限 2 MB），请确认是有效的 Mizzlet 蓝图或主题文件";
const std::string kNotAFile = "请选择有效的角色或主题文件";

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A file of `size` bytes that takes no room: nothing but a hole.
void make_sparse(const fs::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Whether anything opened or read `path` while `work` ran; stat-ing it does neither.
bool touched_while(const fs::path& path, const std::function<void()>& work) {
    common::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    EXPECT_GE(::inotify_add_watch(watch.get(), path.c_str(), IN_OPEN | IN_ACCESS), 0);
    work();
    alignas(inotify_event) char events[4096];
    return ::read(watch.get(), events, sizeof events) > 0;
}

struct ReadCase {
    const char* label;
    std::function<fs::path(const fs::path& dir)> make;  // the path handed to the reader
    std::optional<std::string> error;                   // the whole error text, or its start (ending ": ")
    std::string name = {};                              // else the name and content returned
    std::string content = {};
};

}  // namespace

TEST(ReadImportFile, AnswersEachKindOfChosenPath) {
    const std::string bom_theme = "\xEF\xBB\xBF{\"kind\":\"theme\"}";
    const std::string two_mib(app::kImportFileMaxBytes, 'a');
    const std::vector<ReadCase> cases = {
        {"exactly 2 MiB is accepted",
         [&](const fs::path& d) {
             write_bytes(d / "big.json", two_mib);
             return d / "big.json";
         },
         {},
         "big.json",
         two_mib},
        {"one byte more is refused",
         [&](const fs::path& d) {
             write_bytes(d / "big.json", two_mib + "a");
             return d / "big.json";
         },
         kTooLarge},
        {"a 3 GB file is refused by its size",
         [](const fs::path& d) {
             make_sparse(d / "huge.mizzlet", off_t(3) << 30);
             return d / "huge.mizzlet";
         },
         kTooLarge},
        {"a folder is no file",
         [](const fs::path& d) {
             fs::create_directory(d / "pets.json");
             return d / "pets.json";
         },
         kNotAFile},
        {"a named pipe is no file and is never opened",
         [](const fs::path& d) {
             test_support::make_fifo(d / "pipe.json");
             return d / "pipe.json";
         },
         kNotAFile},
        {"a missing path", [](const fs::path& d) { return d / "gone.json"; },
         "无法读取文件信息: No such file or directory"},
        {"a link to nowhere",
         [](const fs::path& d) {
             fs::create_symlink(d / "gone.json", d / "link.json");
             return d / "link.json";
         },
         "无法读取文件信息: No such file or directory"},
        {"a link is followed, its own name kept",
         [&](const fs::path& d) {
             write_bytes(d / "real.json", "{}");
             fs::create_symlink(d / "real.json", d / "shown.mizzlet");
             return d / "shown.mizzlet";
         },
         {},
         "shown.mizzlet",
         "{}"},
        {"a UTF-16 file is refused",
         [](const fs::path& d) {
             write_bytes(d / "utf16.json", std::string("\xFF\xFE{\0\"\0k\0\"\0}\0", 12));
             return d / "utf16.json";
         },
         "无法读取文件内容: "},
        {"a Chinese name comes back intact, the byte-order mark stays",
         [&](const fs::path& d) {
             write_bytes(d / "小猫主题.json", bom_theme);
             return d / "小猫主题.json";
         },
         {},
         "小猫主题.json",
         bom_theme},
        {"a name that is not UTF-8 gets U+FFFD",
         [](const fs::path& d) {
             write_bytes(d / "pet\xFF.json", "x");
             return d / "pet\xFF.json";
         },
         {},
         "pet\xEF\xBF\xBD.json",
         "x"},
        {"an empty file is empty text",
         [](const fs::path& d) {
             write_bytes(d / "empty.json", "");
             return d / "empty.json";
         },
         {},
         "empty.json",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test_support::TempDir dir;
        const fs::path path = c.make(dir.path());
        auto read = test_support::finishes_in_time([&] { return app::read_import_file(path); },
                                                   [&] { test_support::visit_fifo_as_writer(path); });
        ASSERT_TRUE(read) << "the reader waited on the path";
        if (c.error) {
            ASSERT_FALSE(*read);
            if (c.error->ends_with(": ")) {
                EXPECT_THAT(read->error(), testing::StartsWith(*c.error));
            } else EXPECT_EQ(read->error(), *c.error);
            continue;
        }
        ASSERT_TRUE(*read) << read->error();
        EXPECT_EQ((*read)->name, c.name);
        EXPECT_TRUE((*read)->content == c.content) << (*read)->content.size() << " bytes";
    }
}

TEST(ReadImportFile, TheSizeDecidesBeforeAnyByteIsRead) {
    test_support::TempDir dir;
    const fs::path over = dir / "over.json", limit = dir / "limit.json";
    write_bytes(over, std::string(app::kImportFileMaxBytes + 1, '{'));
    write_bytes(limit, std::string(app::kImportFileMaxBytes, '{'));
    EXPECT_FALSE(touched_while(over, [&] { EXPECT_EQ(app::read_import_file(over).error(), kTooLarge); }));
    // The watch itself sees a read when one happens.
    EXPECT_TRUE(touched_while(limit, [&] { EXPECT_TRUE(app::read_import_file(limit)); }));
}

TEST(ReadImportFile, ReplyKeepsNameBeforeContent) {
    EXPECT_EQ(app::imported_file_json({"主题.json", "{}"}).dump(), R"({"name":"主题.json","content":"{}"})");
}

TEST(ImportPicker, PatternsIgnoreLetterCase) {
    EXPECT_EQ(app::case_blind_pattern("*.json"), "*.[jJ][sS][oO][nN]");
    EXPECT_EQ(app::case_blind_pattern("*"), "*");
}

// ---- Under a virtual display -------------------------------------------------------------

namespace {

struct ImportAnswer {
    bool ok = false;
    json value;
};

// The real GTK shell without a window: commands dispatched through the program's table, the
// main loop run while they wait.
class Desk : public testing::Test {
protected:
    void SetUp() override {
        if (gdk_display_get_default() == nullptr) GTEST_SKIP() << "no display";
        // One home for the whole run: GTK's recent-files list stays bound to the first one.
        static test_support::TempHome home;
        auto made = shell::create_gtk_app(config::build_app_context(config::embedded_pages()), {});
        ASSERT_TRUE(made) << made.error();
        app_ = *made;
    }

    // Dispatches `name`; `answered` hears the answer on whichever thread gives it.
    void dispatch(const std::string& name, std::function<void(ImportAnswer)> answered) {
        shell::Reply reply([answered](bool ok, shell::ReplyValue value) { answered({ok, json(value)}); });
        ASSERT_TRUE(app::dispatch_command(*app_, shell::CommandCall{name, json::object(), false, "main", reply}));
    }

    // Calls `name` and runs the main loop until it answers; a generous guard ends a hang.
    std::optional<ImportAnswer> call(const std::string& name) {
        auto answer = std::make_shared<std::optional<ImportAnswer>>();
        auto mutex = std::make_shared<std::mutex>();
        dispatch(name, [answer, mutex](ImportAnswer a) {
            {
                std::lock_guard lock(*mutex);
                *answer = std::move(a);
            }
            g_idle_add(
                [](gpointer) {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        });
        bool hung = false;
        guint guard = g_timeout_add_seconds(
            60,
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            &hung);
        gtk_main();
        if (!hung) g_source_remove(guard);
        std::lock_guard lock(*mutex);
        return *answer;
    }

    std::shared_ptr<shell::App> app_;
};

// Acts on each file chooser dialog as it appears on screen, once it is up.
class ChooserHook {
public:
    explicit ChooserHook(std::function<void(GtkFileChooserDialog*)> act) : act_(std::move(act)) {
        signal_ = g_signal_lookup("map", GTK_TYPE_WIDGET);
        hook_ = g_signal_add_emission_hook(signal_, 0, &ChooserHook::on_map, this, nullptr);
    }
    ~ChooserHook() { g_signal_remove_emission_hook(signal_, hook_); }
    ChooserHook(const ChooserHook&) = delete;
    ChooserHook& operator=(const ChooserHook&) = delete;

private:
    static gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
        GObject* widget = static_cast<GObject*>(g_value_get_object(&params[0]));
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) return TRUE;
        auto* self = static_cast<ChooserHook*>(data);
        self->act_(GTK_FILE_CHOOSER_DIALOG(widget));
        return TRUE;
    }
    std::function<void(GtkFileChooserDialog*)> act_;
    guint signal_ = 0;
    gulong hook_ = 0;
};

// Answers the dialog once the current signal has run its course: the answer destroys it.
void respond_later(GtkFileChooserDialog* dialog, GtkResponseType response) {
    struct Later {
        GtkDialog* dialog;
        GtkResponseType response;
    };
    g_idle_add(
        [](gpointer data) {
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            gtk_dialog_response(later->dialog, later->response);
            g_object_unref(later->dialog);
            return G_SOURCE_REMOVE;
        },
        new Later{GTK_DIALOG(g_object_ref(dialog)), response});
}

// Selects `path` in the dialog the way a click would and presses Open once it is selected
// (the dialog loads its folder first).
void choose_when_loaded(GtkFileChooserDialog* dialog, const fs::path& path) {
    auto* wanted = new std::string(path);
    g_signal_connect_data(
        dialog, "selection-changed", G_CALLBACK(+[](GtkFileChooser* chooser, gpointer data) {
            gchar* now = gtk_file_chooser_get_filename(chooser);
            bool there = now != nullptr && *static_cast<std::string*>(data) == now;
            g_free(now);
            if (!there) return;
            g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
            respond_later(GTK_FILE_CHOOSER_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        }),
        wanted, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
}

bool filter_takes(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = name;
    info.filename = name;
    return gtk_file_filter_filter(filter, &info);
}

}  // namespace

using ImportPickerDesk = Desk;

TEST_F(ImportPickerDesk, ShowsTitleAndFiltersAndCancelRepliesNull) {
    std::string title;
    std::vector<std::string> filter_names;
    std::map<std::string, bool> ours, all;
    std::optional<ImportAnswer> second;
    ChooserHook hook([&](GtkFileChooserDialog* dialog) {
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = filters; f; f = f->next)
            filter_names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        if (g_slist_length(filters) == 2) {
            for (const char* name : {"pet.json", "PET.JSON", "theme.Mizzlet", "pet.json.txt", "notes.txt", "README"}) {
                ours[name] = filter_takes(GTK_FILE_FILTER(filters->data), name);
                all[name] = filter_takes(GTK_FILE_FILTER(filters->next->data), name);
            }
        }
        g_slist_free(filters);
        // A second call while this dialog is open is refused; then the user cancels.
        g_object_ref(dialog);
        dispatch("pick_import_file", [&second, dialog](ImportAnswer a) {
            second = std::move(a);
            respond_later(dialog, GTK_RESPONSE_CANCEL);
            g_object_unref(dialog);
        });
    });
    auto answer = call("pick_import_file");
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, json(nullptr));
    EXPECT_EQ(title, app::kImportPickerTitle);
    EXPECT_EQ(filter_names, (std::vector<std::string>{app::kImportFilterName, app::kAllFilesFilterName}));
    EXPECT_EQ(ours, (std::map<std::string, bool>{{"PET.JSON", true},
                                                 {"README", false},
                                                 {"notes.txt", false},
                                                 {"pet.json", true},
                                                 {"pet.json.txt", false},
                                                 {"theme.Mizzlet", true}}));
    for (const auto& [name, taken] : all) EXPECT_TRUE(taken) << name;
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->value, "文件选择器已打开，请先在其中选择或取消");
}

TEST_F(ImportPickerDesk, ChosenFileIsReadOrRefused) {
    test_support::TempDir dir;
    write_bytes(dir / "我的主题.mizzlet", "\xEF\xBB\xBF{\"theme\":1}\n");
    write_bytes(dir / "big.json", std::string(app::kImportFileMaxBytes + 1, ' '));
    const struct {
        const char* file;
        ImportAnswer expected;
    } cases[] = {
        {"我的主题.mizzlet", {true, json{{"name", "我的主题.mizzlet"}, {"content", "\xEF\xBB\xBF{\"theme\":1}\n"}}}},
        {"big.json", {false, kTooLarge}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ChooserHook hook([&](GtkFileChooserDialog* dialog) { choose_when_loaded(dialog, dir / c.file); });
        auto answer = call("pick_import_file");
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(answer->ok, c.expected.ok);
        EXPECT_EQ(answer->value, c.expected.value);
    }
}

namespace {

// Another program owning the clipboard: this binary started with --own-clipboard, until killed.
class OtherOwner {
public:
    explicit OtherOwner(const std::string& text) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        // Made before the fork: the child may only make async-signal-safe calls.
        std::string arg = text;
        char self[] = "/proc/self/exe", flag[] = "--own-clipboard";
        char* argv[] = {self, flag, arg.data(), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::execv(self, argv);
            ::_exit(127);
        }
        ::close(ready[1]);
        char c = 0;
        owns_ = ::read(ready[0], &c, 1) == 1;  // written once the selection is taken
        ::close(ready[0]);
    }
    ~OtherOwner() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool owns() const { return owns_; }

private:
    pid_t pid_ = -1;
    bool owns_ = false;
};

[[noreturn]] void own_clipboard(const char* text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text, -1);
    gdk_display_sync(gdk_display_get_default());
    if (::write(STDOUT_FILENO, "R", 1) != 1) ::_exit(1);
    gtk_main();
    ::_exit(0);
}

}  // namespace

using ClipboardDesk = Desk;

TEST_F(ClipboardDesk, TextComesBackUnchangedAndNoTextIsEmpty) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const struct {
        const char* label;
        std::function<void()> own;
        std::string expected;
    } cases[] = {
        {"this process's text with a trailing line break",
         [&] { gtk_clipboard_set_text(clipboard, "MZP1-分享码\n", -1); }, "MZP1-分享码\n"},
        {"nobody owns it",
         [&] {
             gtk_clipboard_set_text(clipboard, "x", -1);
             gtk_clipboard_clear(clipboard);
         },
         ""},
        {"an image and no text",
         [&] {
             GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
             gdk_pixbuf_fill(image, 0xff0000ff);
             gtk_clipboard_set_image(clipboard, image);
             g_object_unref(image);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.own();
        auto answer = call("read_clipboard_text");
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_TRUE(answer->ok) << answer->value;
        EXPECT_EQ(answer->value, c.expected);
    }
}

TEST_F(ClipboardDesk, AnotherProgramsTextComesBackUnchanged) {
    OtherOwner owner("  {\"share\":\"主题\"}\n\n");
    ASSERT_TRUE(owner.owns());
    auto answer = call("read_clipboard_text");
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value, "  {\"share\":\"主题\"}\n\n");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without a display the file reading still runs; the desktop tests skip themselves.
    const bool display = gtk_init_check(&argc, &argv);
    if (display && argc > 2 && std::string(argv[1]) == "--own-clipboard") own_clipboard(argv[2]);
    return RUN_ALL_TESTS();
}
