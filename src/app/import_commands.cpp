#include "app/import_commands.hpp"

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include "common/files.hpp"
#include "common/text.hpp"

namespace mizzlet::app {

namespace fs = std::filesystem;

nlohmann::ordered_json imported_file_json(const ImportedFile& file) {
    nlohmann::ordered_json out;
    out["name"] = file.name;
    out["content"] = file.content;
    return out;
}

common::Result<ImportedFile> read_import_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected("无法读取文件信息: " + std::string(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("请选择有效的角色或主题文件"));
    const std::string too_large = "文件过大（上限 2 MB），请确认是有效的 Mizzlet 蓝图或主题文件";
    if (static_cast<std::uintmax_t>(st.st_size) > kImportFileMaxBytes) return std::unexpected(too_large);
    // Bounded again while reading: the file may have grown since it was examined.
    auto content = common::read_file(path, kImportFileMaxBytes);
    if (!content && content.error() == "file too large") return std::unexpected(too_large);
    if (!content) return std::unexpected("无法读取文件内容: " + content.error());
    if (!common::is_valid_utf8(*content))
        return std::unexpected(std::string("无法读取文件内容: the file is not UTF-8 text"));
    std::string name = common::to_utf8_lossy(path.filename().native());
    return ImportedFile{name.empty() ? "import.json" : std::move(name), std::move(*content)};
}

std::string case_blind_pattern(std::string_view pattern) {
    std::string out;
    for (char c : pattern) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += g_ascii_tolower(c);
            out += g_ascii_toupper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

using Chosen = common::Result<std::optional<fs::path>>;
using ChosenSink = std::function<void(Chosen)>;

// One picker at a time (main thread only): each open dialog holds a runtime worker until the
// user answers, and a second dialog over the first helps nobody.
bool picker_open = false;

GtkFileFilter* name_filter(const char* name, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* pattern : patterns) gtk_file_filter_add_pattern(filter, pattern);
    return filter;
}

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* done = static_cast<ChosenSink*>(data);
    Chosen chosen = std::nullopt;  // cancelled, or the window closed
    if (response == GTK_RESPONSE_ACCEPT) {
        // Local files only; a remote location the user typed has no path to read.
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = fs::path(name);
            g_free(name);
        } else {
            chosen = std::unexpected(std::string("请选择有效的角色或主题文件"));
        }
    }
    picker_open = false;
    ChosenSink answer = std::move(*done);
    // The emission keeps the dialog alive until this handler returns; the sink goes with it.
    g_object_unref(dialog);
    answer(std::move(chosen));
}

// Main thread only. Not modal and without a parent, as a separate program's dialog would be:
// the pet and its pages stay usable while it is open.
void show_import_picker(ChosenSink done) {
    if (gdk_display_get_default() == nullptr)
        return done(std::unexpected(std::string("无法打开文件选择器: no display")));
    if (picker_open) return done(std::unexpected(std::string("文件选择器已打开，请先在其中选择或取消")));
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(kImportPickerTitle, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    const std::string json = case_blind_pattern("*.json"), mizzlet = case_blind_pattern("*.mizzlet");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                name_filter(kImportFilterName, {json.c_str(), mizzlet.c_str()}));
    // Every name, with or without a dot.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), name_filter(kAllFilesFilterName, {"*"}));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_picker_response), new ChosenSink(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<ChosenSink*>(data); }, GConnectFlags(0));
    picker_open = true;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

using TextSink = std::function<void(common::Result<std::string>)>;

// Main thread only. GTK answers every request once: with the text, or with nothing when the
// selection is empty, holds no text or its owner does not answer in time.
void request_clipboard_text(TextSink done) {
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (clipboard == nullptr) return done(std::unexpected(std::string("读取剪贴板失败")));
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<TextSink> answer(static_cast<TextSink*>(data));
            // The owner's bytes may be anything; the reply must be UTF-8.
            (*answer)(text ? common::to_utf8_lossy(text) : std::string());
        },
        new TextSink(std::move(done)));
}

// Runs `start` on the main thread and waits, on this worker, for the answer it passes on.
template <typename T>
T answer_from_main(shell::App& app, std::function<void(std::function<void(T)>)> start, const char* gone_text) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    app.post_main(
        [promise, start = std::move(start)] { start([promise](T value) { promise->set_value(std::move(value)); }); });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The main loop dropped the work unrun: the program is ending.
        return T(std::unexpected(std::string(gone_text)));
    }
}

shell::CommandResult fail(const std::string& text) { return std::unexpected(nlohmann::json(text)); }

shell::CommandResult pick_import_file(shell::App& app, const shell::CommandCall&) {
    auto chosen = answer_from_main<Chosen>(app, show_import_picker, "无法打开文件选择器: the program is ending");
    if (!chosen) return fail(chosen.error());
    if (!*chosen) return nullptr;
    return shell::await_job(
        app,
        [path = **chosen]() -> shell::CommandResult {
            auto file = read_import_file(path);
            if (!file) return fail(file.error());
            return imported_file_json(*file);
        },
        "文件选择任务异常: the job ended abnormally");
}

shell::CommandResult read_clipboard_text(shell::App& app, const shell::CommandCall&) {
    auto text = answer_from_main<common::Result<std::string>>(app, request_clipboard_text, "读取剪贴板失败");
    if (!text) return fail(text.error());
    return *text;
}

}  // namespace

std::vector<shell::CommandEntry> import_commands() {
    using shell::CommandMode;
    return {
        {"pick_import_file", CommandMode::Task, pick_import_file},
        {"read_clipboard_text", CommandMode::Task, read_clipboard_text},
    };
}

}  // namespace mizzlet::app
