/*
 * Shows the Yes/No question with GTK. On the main thread it runs the dialog's own nested loop and
 * returns the answer directly. From any other thread it posts the dialog's creation to the main
 * thread, then waits on a future that the response handler fulfils.
 */
#include <gtk/gtk.h>

#include <future>

#include "shell/dialog.hpp"
#include "shell/main_thread.hpp"
#include "shell/web_window.hpp"

namespace ardenfell::shell {
namespace {

GtkWidget* make_question(Window& owner, const std::string& title, const std::string& message) {
    auto* web = dynamic_cast<WebWindow*>(&owner);
    // Only a WebWindow has a native handle. Any other owner gets a dialog with no parent window.
    GtkWindow* parent = web ? static_cast<GtkWindow*>(web->native_handle()) : nullptr;
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    return dialog;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // The promise was allocated for this one dialog; it is fulfilled and freed here before the
    // dialog is destroyed.
    auto* answer = static_cast<std::promise<bool>*>(data);
    answer->set_value(response == GTK_RESPONSE_YES);
    delete answer;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

bool ask_yes_no(Window& owner, const std::string& title, const std::string& message) {
    if (on_main_thread()) {
        GtkWidget* dialog = make_question(owner, title, message);
        const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
        gtk_widget_destroy(dialog);
        return yes;
    }
    // Heap-allocated because the posted task and the response handler outlive this call's setup;
    // on_response deletes it.
    auto* answer = new std::promise<bool>();
    auto result = answer->get_future();
    // The owner stays alive while the dialog is open: the caller holds it.
    post_to_main([&owner, title, message, answer] {
        GtkWidget* dialog = make_question(owner, title, message);
        // Every way of closing the dialog ends in one response (the close box gives DELETE_EVENT).
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), answer);
        gtk_widget_show_all(dialog);
    });
    // Blocks this worker thread until on_response sets the value.
    return result.get();
}

}  // namespace ardenfell::shell
