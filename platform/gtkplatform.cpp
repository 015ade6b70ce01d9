/*
 * Implements the GTK side of the platform layer: file, folder and colour dialogs, clipboard text
 * and images, the bell and the display scale. Every entry point goes through gtkEnsureInitialised
 * or reads gInit, so GTK is started at most once, on the X11 backend, and its success or failure
 * is remembered. Each dialog is shown by runDialog, which polls GTK's events in its own loop and
 * calls the program's idle callback between polls. It is then removed by destroyDialog, which
 * drains the events that destruction queues. installGtkServices stores the parent window and the
 * idle callback in file-level globals, which are read each time a dialog opens.
 */
#include "platform/gtkplatform.h"

#include "base/fileutil.h"
#include "base/log.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kel {

namespace {

// NotTried until the first gtkEnsureInitialised; Failed is kept so that a missing display is
// neither retried nor logged again on later calls.
enum class InitState { NotTried, Ready, Failed };
InitState gInit = InitState::NotTried;
// X11 window id of the program's window; 0 leaves dialogs modal but without a transient parent.
unsigned long gParentWindow = 0;
// May be empty; runDialog then only sleeps between polls.
std::function<void()> gDialogIdle;

// Keeps the dialog above the program's window, which GTK did not create.
void makeTransient(GtkWidget* dialog) {
    // Modal is set even without a parent, so the dialog still takes input from GTK's other
    // windows.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (!gParentWindow)
        return;
    // Realizing first gives the dialog the GdkWindow that gdk_window_set_transient_for needs.
    gtk_widget_realize(dialog);
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    // Wraps the program's window, which was created outside GTK, as a GdkWindow on the same
    // display; the wrapper is needed only for this call.
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, gParentWindow);
    if (!parent)
        return;
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
    g_object_unref(parent);
}

// Runs a dialog from our own loop rather than gtk_dialog_run, so that the program can
// repaint its window between GTK's events. Returns the response id.
int runDialog(GtkWidget* dialog, bool aboveProgram = true) {
    // Lives on this stack frame; the handlers write into it through the data pointer, so all of
    // them are disconnected before the function returns.
    struct Wait {
        bool done = false;
        int response = GTK_RESPONSE_NONE;
    } wait;
    // Any response id ends the loop, including Cancel as well as the accept button.
    gulong handler = g_signal_connect(dialog, "response",
                                      G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                                          auto* w = static_cast<Wait*>(data);
                                          w->done = true;
                                          w->response = response;
                                      }),
                                      &wait);
    // Closing the window (Escape, the window manager) answers like Cancel and must not
    // destroy the dialog under us; we destroy it ourselves.
    gulong deleteHandler = g_signal_connect(
        dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            w->done = true;
            w->response = GTK_RESPONSE_DELETE_EVENT;
            // TRUE stops the default handler, which would destroy the widget while runDialog still
            // uses it.
            return TRUE;
        }),
        &wait);
    // A file chooser gives the keyboard to its location entry (Control+L) before its next
    // layout has realized it, so the keys that come with the one that showed it (the
    // release of Control+L) would reach an unrealized widget: GTK drops them with a
    // Gtk-CRITICAL each. They are dropped here without one; every later key reaches the
    // entry as usual.
    auto keyForUnrealizedFocus = +[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        // TRUE (handled, so dropped) only while the focused widget is unrealized; with no focus,
        // or with a realized one, GTK handles the key normally.
        return focus && !gtk_widget_get_realized(focus);
    };
    gulong pressHandler =
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(keyForUnrealizedFocus), nullptr);
    gulong releaseHandler =
        g_signal_connect(dialog, "key-release-event", G_CALLBACK(keyForUnrealizedFocus), nullptr);
    if (aboveProgram)
        makeTransient(dialog);
    // Only the dialog itself, as gtk_dialog_run shows it: show_all would also show the
    // parts a file chooser keeps hidden until needed (its location entry among them),
    // which then take the keyboard unrealized and GTK complains at every key.
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    // Drains every pending GTK event, stops as soon as a response has arrived, and otherwise gives
    // the program its idle call; the 2 ms sleep happens only when nothing was pending, so a busy
    // dialog is not slowed and an idle one does not spin.
    while (!wait.done) {
        bool busy = false;
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
            busy = true;
        }
        // The response may have come from one of the events just drained.
        if (wait.done)
            break;
        if (gDialogIdle)
            gDialogIdle();
        if (!busy)
            g_usleep(2000);
    }
    // Disconnecting keeps a later signal on this widget from writing to wait after this frame is
    // gone, for instance when the file chooser is run again after confirmReplace.
    g_signal_handler_disconnect(dialog, handler);
    g_signal_handler_disconnect(dialog, deleteHandler);
    g_signal_handler_disconnect(dialog, pressHandler);
    g_signal_handler_disconnect(dialog, releaseHandler);
    return wait.response;
}

// Destruction queues unmap and cleanup events; draining them here removes the dialog from the
// screen before control returns to the program, which runs no GTK loop of its own.
void destroyDialog(GtkWidget* dialog) {
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// The name the program will save under may differ from the one GTK checked (the
// chosen filter's extension is added afterwards): ask before replacing that file too.
bool confirmReplace(GtkWidget* parent, const std::string& path) {
    // Only the base name appears in the question: "/home/a/pic.png" gives "pic.png"; a path
    // without '/' makes npos + 1 wrap to 0, and the whole path is kept.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    GtkWidget* ask = gtk_message_dialog_new(
        GTK_WINDOW(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "A file named \u201c%s\u201d already exists. "
        "Do you want to replace it?",
        name.c_str());
    gtk_window_set_title(GTK_WINDOW(ask), "Replace File?");
    gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
    // aboveProgram is false because this dialog is modal over the file chooser, its GTK parent,
    // rather than being tied to the program's X11 window.
    const int response = runDialog(ask, false);
    destroyDialog(ask);
    // Cancel, Escape and closing the window all count as no.
    return response == GTK_RESPONSE_ACCEPT;
}

// Maps the chooser's current filter back to its position in our list; returns fallback when none
// of ours is selected, as with an empty list.
int filterIndexOf(GtkFileChooser* chooser, const std::vector<GtkFileFilter*>& filters,
                  int fallback) {
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i] == chosen)
            return int(i);
    return fallback;
}

// A filter's patterns: several are separated by ';' ("*.bmp;*.png"), and "*.*" means
// every file on the platform it came from, which GTK's glob writes "*".
void addPatterns(GtkFileFilter* filter, const std::string& patterns) {
    // Splits on ';'. "*.bmp;*.png" (11 characters) gives "*.bmp" with end 5, then "*.png" with end
    // npos set to 11, then start 12 ends the loop. Allowing start == size still reads a final
    // piece, and empty pieces from ";;" or a trailing ';' are skipped.
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string one = patterns.substr(start, end - start);
        if (!one.empty())
            gtk_file_filter_add_pattern(filter, one == "*.*" ? "*" : one.c_str());
        start = end + 1;
    }
}

class GtkDialogs : public DialogBackend {
  public:
    // Builds a chooser from the request and runs it; for Save it runs again after a declined
    // replacement. On acceptance it fills result with every chosen path, the selected filter's
    // index and each option list's active entry. Returns 1 only when the dialog was accepted with
    // at least one path; otherwise result is left as it was.
    int runFileDialog(const FileDialogRequest& request, FileDialogResult& result) override {
        if (!gtkEnsureInitialised())
            return 0;
        // Open and OpenMultiple share the Open action; OpenMultiple differs only by
        // select_multiple below.
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        switch (request.action) {
        case FileDialogAction::Save:
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
            break;
        case FileDialogAction::Folder:
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "Select";
            break;
        default:
            break;
        }
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, action, "_Cancel",
                                        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // Local only, so that each chosen entry has a filesystem path for
        // gtk_file_chooser_get_filenames.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        if (request.action == FileDialogAction::Save)
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.action == FileDialogAction::OpenMultiple)
            gtk_file_chooser_set_select_multiple(chooser, TRUE);

        std::vector<GtkFileFilter*> filters;
        // Folder choosers get no filters, so filters stays empty and filterIndexOf returns the
        // request's own index.
        if (request.action != FileDialogAction::Folder) {
            for (const DialogFilter& f : request.filters) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.name.c_str());
                addPatterns(filter, f.pattern);
                gtk_file_chooser_add_filter(chooser, filter); // the chooser owns it
                filters.push_back(filter);
            }
            // An out-of-range filterIndex, such as -1, sets no filter here.
            if (request.filterIndex >= 0 && request.filterIndex < int(filters.size()))
                gtk_file_chooser_set_filter(chooser, filters[request.filterIndex]);
        }
        if (!request.startFolder.empty())
            gtk_file_chooser_set_current_folder(chooser, request.startFolder.c_str());
        // Only Save choosers take a suggested name; other actions ignore request.fileName.
        if (request.action == FileDialogAction::Save && !request.fileName.empty())
            gtk_file_chooser_set_current_name(chooser, request.fileName.c_str());

        // The option lists sit in the dialog's extra area, one labelled choice per row.
        std::vector<GtkComboBoxText*> combos;
        if (!request.options.empty()) {
            GtkWidget* grid = gtk_grid_new();
            gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
            gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
            int row = 0;
            for (const OptionList& list : request.options) {
                GtkWidget* label = gtk_label_new(list.label.c_str());
                gtk_widget_set_halign(label, GTK_ALIGN_END);
                GtkWidget* combo = gtk_combo_box_text_new();
                for (const auto& choice : list.choices)
                    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), choice.first.c_str());
                // list.chosen is passed as given; GTK treats -1 as no active entry.
                gtk_combo_box_set_active(GTK_COMBO_BOX(combo), list.chosen);
                gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
                gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
                combos.push_back(GTK_COMBO_BOX_TEXT(combo));
                ++row;
            }
            // show_all on the grid alone, because runDialog shows only the dialog itself.
            gtk_widget_show_all(grid);
            gtk_file_chooser_set_extra_widget(chooser, grid);
        }

        int response = GTK_RESPONSE_NONE;
        // For Save, an acceptance ends the loop unless the name with the filter's extension
        // differs from the typed one, exists, and the user declines to replace it; the chooser is
        // then shown again with its state kept.
        for (;;) {
            response = runDialog(dialog);
            if (response != GTK_RESPONSE_ACCEPT || request.action != FileDialogAction::Save)
                break;
            gchar* typed = gtk_file_chooser_get_filename(chooser);
            const std::string name = typed ? typed : "";
            g_free(typed);
            const int index = filterIndexOf(chooser, filters, request.filterIndex);
            // E.g. a typed "/tmp/photo" under a png filter may become "/tmp/photo.png" through
            // ensureExtension; the question below matters only when saved differs from name, since
            // GTK already asked about name.
            std::string saved = name;
            if (index >= 0 && index < int(request.filters.size()))
                saved = ensureExtension(name, filterExtension(request.filters[size_t(index)]));
            FileStatus status;
            // Short-circuit: an unchanged name needs no question, and neither does a name that
            // fileStatus cannot find.
            if (saved == name || !fileStatus(saved, status) || confirmReplace(dialog, saved))
                break;
        }
        int ok = 0;
        if (response == GTK_RESPONSE_ACCEPT) {
            result.paths.clear();
            // Each name GTK returns is copied into a std::string and then freed, and the list is
            // freed after the loop.
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) {
                result.paths.push_back(static_cast<char*>(n->data));
                g_free(n->data);
            }
            g_slist_free(names);
            // Read before destroyDialog, while the chooser still exists.
            result.filterIndex = filterIndexOf(chooser, filters, request.filterIndex);
            result.chosenOptions.clear();
            for (GtkComboBoxText* combo : combos)
                result.chosenOptions.push_back(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)));
            // An accepted chooser that yields no path still returns 0.
            ok = !result.paths.empty();
        }
        destroyDialog(dialog);
        return ok;
    }

    // Edits rgb in place: its value seeds the chooser, and it receives the chosen colour only on
    // OK. Returns 1 on OK, and 0 on cancel or when GTK cannot start.
    int runColourDialog(uint8_t rgb[3]) override {
        if (!gtkEnsureInitialised())
            return 0;
        GtkWidget* dialog = gtk_color_chooser_dialog_new("Color", nullptr);
        // Bytes become fractions from 0 to 1; alpha is fixed at 1 and its control hidden below.
        GdkRGBA colour = {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0};
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
        // Fully open: the editor rather than only the swatches.
        g_object_set(dialog, "show-editor", TRUE, nullptr);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        int response = runDialog(dialog);
        int ok = 0;
        // The colour chooser dialog answers with OK, not ACCEPT.
        if (response == GTK_RESPONSE_OK) {
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
            const double parts[3] = {colour.red, colour.green, colour.blue};
            for (int i = 0; i < 3; ++i) {
                // Clamped, then rounded to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
                // 200/255 comes back as 200.
                double v = parts[i] < 0 ? 0 : parts[i] > 1 ? 1 : parts[i];
                rgb[i] = uint8_t(v * 255.0 + 0.5);
            }
            ok = 1;
        }
        destroyDialog(dialog);
        return ok;
    }
};

// Both text forms live here while we own the clipboard.
struct TextForms {
    // UTF-8 copy of the UTF-16 text, served for the standard text targets; stays empty if the
    // conversion fails.
    std::string utf8;
    // The caller's bytes unchanged, served only for kEightBitTarget.
    std::string eightBit;
};

// Info ids the get callback receives to tell which form was requested; every target added by
// gtk_target_list_add_text_targets carries kUtf8Info.
constexpr guint kUtf8Info = 0;
constexpr guint kEightBitInfo = 1;
// A private target name, so that the 8-bit form goes only to requests that name it.
const char* const kEightBitTarget = "application/x-kel-text";

class GtkClipboardBackend : public ClipboardBackend {
  public:
    // Offers both forms at once under one owner. Returns 1 once GTK has accepted the data, and 0
    // when GTK is not running or refuses.
    int setText(const std::string& eightBit, const std::u16string& utf16) override {
        if (!gtkEnsureInitialised())
            return 0;
        auto forms = std::make_unique<TextForms>();
        forms->eightBit = eightBit;
        // Invalid UTF-16 gives null here, which leaves utf8 empty while the 8-bit form is still
        // offered.
        gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(utf16.data()),
                                      glong(utf16.size()), nullptr, nullptr, nullptr);
        if (utf8) {
            forms->utf8 = utf8;
            g_free(utf8);
        }
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, kUtf8Info);
        gtk_target_list_add(list, gdk_atom_intern_static_string(kEightBitTarget), 0, kEightBitInfo);
        int count = 0;
        // The table and the list are freed right after the call, whether or not it succeeded.
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gboolean ok = gtk_clipboard_set_with_data(
            clipboard(), targets, guint(count),
            +[](GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
                auto* f = static_cast<TextForms*>(owner);
                // Every other info value belongs to a text target and gets UTF-8.
                if (info == kEightBitInfo)
                    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                           reinterpret_cast<const guchar*>(f->eightBit.data()),
                                           gint(f->eightBit.size()));
                else
                    gtk_selection_data_set_text(data, f->utf8.c_str(), gint(f->utf8.size()));
            },
            +[](GtkClipboard*, gpointer owner) { delete static_cast<TextForms*>(owner); },
            forms.get());
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
        if (!ok)
            return 0;
        // Ownership passes to GTK only on success, where the clear callback deletes the forms when
        // the clipboard changes hands; on failure the unique_ptr frees them.
        forms.release(); // owned by the clipboard until cleared
        // Null targets mark every offered form as storable, so gtkStoreClipboard at shut-down can
        // hand both to a clipboard manager.
        gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
        return 1;
    }

    // Waits for the owner's text through GTK's own text conversion and turns it into UTF-16;
    // written counts UTF-16 code units, so a surrogate pair counts as two.
    int getUtf16(std::u16string& out) override {
        if (!gtkEnsureInitialised())
            return 0;
        gchar* text = gtk_clipboard_wait_for_text(clipboard());
        if (!text)
            return 0;
        glong written = 0;
        gunichar2* wide = g_utf8_to_utf16(text, -1, nullptr, &written, nullptr);
        g_free(text);
        if (!wide)
            return 0;
        out.assign(reinterpret_cast<const char16_t*>(wide), size_t(written));
        g_free(wide);
        return 1;
    }

    // Asks only for the private target, so an owner that does not offer it yields no data and 0.
    int getEightBit(std::string& out) override {
        if (!gtkEnsureInitialised())
            return 0;
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(
            clipboard(), gdk_atom_intern_static_string(kEightBitTarget));
        if (!data)
            return 0;
        gint length = gtk_selection_data_get_length(data);
        const guchar* bytes = gtk_selection_data_get_data(data);
        // GTK reports a length of -1 when the transfer failed.
        int ok = length >= 0 && bytes;
        if (ok)
            out.assign(reinterpret_cast<const char*>(bytes), size_t(length));
        gtk_selection_data_free(data);
        return ok;
    }

    // Accepts only consistent RGB images whose sides both lie between 1 and
    // kMaxClipboardImageSide.
    int setImage(const Image& rgb) override {
        if (!gtkEnsureInitialised() || rgb.format != PixelFormat::Rgb || !rgb.consistent() ||
            rgb.width == 0 || rgb.height == 0 || rgb.width > uint32_t(kMaxClipboardImageSide) ||
            rgb.height > uint32_t(kMaxClipboardImageSide))
            return 0;
        const int width = int(rgb.width), height = int(rgb.height);
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        if (!pixbuf)
            return 0;
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        // Copied row by row because the pixbuf's rows are rowstride bytes apart, which may exceed
        // the width * 3 packed bytes of an Image row.
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + size_t(y) * size_t(stride),
                        rgb.pixels.data() + size_t(y) * size_t(width) * 3, size_t(width) * 3);
        gtk_clipboard_set_image(clipboard(), pixbuf);
        g_object_unref(pixbuf);
        return 1;
    }

    // What another program offered is checked here (8-bit RGB without alpha, sides, and
    // that every row lies inside the pixbuf's data) before a single pixel is copied.
    int getImage(Image& rgb) override {
        if (!gtkEnsureInitialised())
            return 0;
        GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard());
        if (!pixbuf)
            return 0;
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int bits = gdk_pixbuf_get_bits_per_sample(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const uint64_t length = gdk_pixbuf_get_byte_length(pixbuf);
        int ok = 0;
        // The last row need only hold width * channels bytes, not a full stride: width 10, stride
        // 32 and height 4 need 32 * 3 + 30 = 126 bytes. The 64-bit products keep the check itself
        // from overflowing.
        if (bits == 8 && channels == 3 && width > 0 && height > 0 &&
            width <= kMaxClipboardImageSide && height <= kMaxClipboardImageSide &&
            stride >= width * channels &&
            uint64_t(stride) * uint64_t(height - 1) + uint64_t(width) * channels <= length) {
            const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
            rgb = Image::make(uint32_t(width), uint32_t(height), PixelFormat::Rgb);
            for (int y = 0; y < height; ++y) {
                const guchar* src = pixels + size_t(y) * size_t(stride);
                uint8_t* dst = rgb.pixels.data() + size_t(y) * size_t(width) * 3;
                // channels is 3 here, since pixbufs with alpha were rejected; the source is still
                // indexed by channels and the destination packed at 3.
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        dst[x * 3 + c] = src[x * channels + c];
            }
            ok = 1;
        }
        g_object_unref(pixbuf);
        return ok;
    }

  private:
    // The CLIPBOARD selection, not PRIMARY.
    static GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
};

} // namespace

// Does the set-up once; later calls only report the stored outcome, so a failure stands for the
// rest of the run.
bool gtkEnsureInitialised() {
    if (gInit == InitState::NotTried) {
        // Kel's window is an X11 window; GTK must talk to the same display.
        gdk_set_allowed_backends("x11");
        // GTK would switch the C library to the user's locale, after which printf and
        // strtod read and write "1,5" in some languages: the preferences file and every
        // number field would change meaning after the first dialog.
        gtk_disable_setlocale();
        // Null argc and argv: GTK sees no command-line options.
        if (gtk_init_check(nullptr, nullptr)) {
            gInit = InitState::Ready;
        } else {
            gInit = InitState::Failed;
            logMessage(0, "Platform", "GTK could not be initialised (no X11 display)");
        }
    }
    return gInit == InitState::Ready;
}

namespace {
// Whether GDK_SCALE is the user's own (0 not yet looked at, 1 the user's, 2 ours).
int gScaleOwner = 0;
} // namespace

// Decides on the first call whether GDK_SCALE came from the user, and writes it only when it did
// not; a scale below 1 is ignored. E.g. with no GDK_SCALE set, a call with 2 sets "2" and a later
// call with 3 sets "3".
void gtkFollowScale(int scale) {
    if (gScaleOwner == 0)
        gScaleOwner = std::getenv("GDK_SCALE") ? 1 : 2;
    if (gScaleOwner == 1 || scale < 1)
        return;
    setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
    // GTK reads the variable once, when it starts; a running GTK is told directly.
    if (gInit == InitState::Ready)
        if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
            gdk_x11_display_set_window_scale(display, scale);
}

// Unlike gtkEnsureInitialised, this never starts GTK.
bool gtkInitialised() {
    return gInit == InitState::Ready;
}

// Same non-blocking drain as the dialog loop, so that clipboard requests are answered while no
// dialog is open.
void gtkPumpPending() {
    if (gInit != InitState::Ready)
        return;
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// ConnectionNumber gives the socket descriptor of the Xlib display; a display that is not X11 also
// gives -1.
int gtkConnectionFd() {
    if (gInit != InitState::Ready)
        return -1;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return -1;
    return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

// setText and setImage need a running GTK, so when GTK never started nothing was put on the
// clipboard through it.
void gtkStoreClipboard() {
    if (gInit != InitState::Ready)
        return;
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

// false tells the caller that no sound was made: GTK cannot start, there is no display, the error
// bell is off, or the X bell's volume is 0.
bool gtkRingBell() {
    if (!gtkEnsureInitialised())
        return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    // The desktop's own switch for alert sounds.
    gboolean errorBell = TRUE;
    // errorBell stays TRUE if the setting cannot be read.
    g_object_get(gtk_settings_get_default(), "gtk-error-bell", &errorBell, nullptr);
    if (!errorBell)
        return false;
    // "xset b off" and the like leave the bell at volume 0: it rings without a sound.
    if (GDK_IS_X11_DISPLAY(display)) {
        XKeyboardState keyboard;
        XGetKeyboardControl(GDK_DISPLAY_XDISPLAY(display), &keyboard);
        if (keyboard.bell_percent <= 0)
            return false;
    }
    gdk_display_beep(display);
    // Flushes so that the request reaches the display now rather than at the next drain of GTK's
    // events.
    gdk_display_flush(display);
    return true;
}

void gtkSetParentWindow(unsigned long x11Window) {
    gParentWindow = x11Window;
}
void gtkSetDialogIdle(std::function<void()> idle) {
    gDialogIdle = std::move(idle);
}

// Does not start GTK; that happens on the first dialog, clipboard or bell call.
void installGtkServices(unsigned long x11Window, std::function<void()> idle) {
    gtkSetParentWindow(x11Window);
    gtkSetDialogIdle(std::move(idle));
}

// Function-local static: created on the first call, one for the process.
DialogBackend* gtkDialogBackend() {
    static GtkDialogs backend;
    return &backend;
}

ClipboardBackend* gtkClipboardBackend() {
    static GtkClipboardBackend backend;
    return &backend;
}

} // namespace kel
