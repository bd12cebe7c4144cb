// The Yes/No question as a GTK message dialog, modal to the application window.
#include <gtk/gtk.h>

#include <algorithm>
#include <future>
#include <memory>

#include "shell/dialog.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/main_thread.hpp"

namespace ardenfell::shell {
namespace {

struct Pending {
    std::promise<bool> answer;
    bool settled = false;

    void settle(bool yes) {
        if (settled)
            return;
        settled = true;
        answer.set_value(yes);
    }
};

// The owner's native window; for a window of another kind, the application's normal top-level window.
GtkWindow* native_owner(const Window& owner) {
    if (GtkWindow* own = gtk::native_window(owner))
        return own;
    const gtk::GListPtr list{gtk_window_list_toplevels()};
    for (GList* it = list.get(); it != nullptr; it = it->next) {
        auto* w = GTK_WINDOW(it->data);
        if (GTK_IS_DIALOG(w) || gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
            continue;
        if (!gtk_widget_get_realized(GTK_WIDGET(w)))
            continue;
        return w;
    }
    return nullptr;
}

// A message dialog's label lays its whole text out as one piece, several times while the dialog is sized, and
// each layout measures the rest of the text again for every line it breaks: the cost grows with the square of
// the text (release notes of 64 KiB held the window for 3 s, 256 KiB for 27 s). A message beyond a short note
// goes into a text view of fixed size instead, which lays its text out paragraph by paragraph and scrolls.
constexpr std::size_t kLabelBytes = 2048;
constexpr std::ptrdiff_t kLabelLines = 30;

bool fits_label(const std::string& message) {
    return message.size() <= kLabelBytes && std::count(message.begin(), message.end(), '\n') < kLabelLines;
}

void show_in_scrolled_view(GtkMessageDialog* dialog, const std::string& message) {
    GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
    // The dialog's own labels stay empty and out of sight.
    gtk_container_foreach(
        GTK_CONTAINER(area),
        [](GtkWidget* label, gpointer) {
            gtk_widget_set_no_show_all(label, TRUE);
            gtk_widget_hide(label);
        },
        nullptr);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 4);
    // Up to a NUL character, as the label shows it.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), message.c_str(), -1);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_widget_set_size_request(scrolled, 520, 320);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
}

void show_question(Window& window, const std::shared_ptr<Pending>& pending, const std::string& title,
                   const std::string& message) {
    GtkWindow* owner = native_owner(window);
    const bool short_text = fits_label(message);
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s", short_text ? message.c_str() : "");
    if (!short_text)
        show_in_scrolled_view(GTK_MESSAGE_DIALOG(dialog), message);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Message dialogs no longer draw their icon by themselves; the information icon is part of the question.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    // Each handler holds the pending answer; GLib releases it with the handler, when the dialog goes.
    gtk::connect_signal<void(GtkDialog*, gint)>(dialog, "response",
                                                [pending](GtkDialog* self, gint response) {
                                                    pending->settle(response == GTK_RESPONSE_YES);
                                                    gtk_widget_destroy(GTK_WIDGET(self));
                                                });
    // A dialog destroyed without an answer (its owner closed) counts as No.
    gtk::connect_signal<void(GtkWidget*)>(dialog, "destroy",
                                          [pending](GtkWidget*) { pending->settle(false); });
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

bool ask_yes_no(Window& owner, const std::string& title, const std::string& message) {
    auto pending = std::make_shared<Pending>();
    auto answer = pending->answer.get_future();
    if (on_main_thread()) {
        // Not the intended use: the loop cannot wait for itself. Answer No rather than dead-lock.
        return false;
    }
    // The owner outlives the question: the caller holds it until the answer arrives.
    post_to_main([&owner, pending, title, message] { show_question(owner, pending, title, message); });
    return answer.get();
}

}  // namespace ardenfell::shell
