/* The start-up floor: one GTK window with one WebKit web view that loads the built interface from a static
 * server given on the command line. A stub of the page bridge answers the interface's calls inside the page,
 * except the log call, whose lines it prints on standard output in the program's format, so that the
 * benchmark waits for the same "App Started" line in both programs. It draws as the program does (see
 * floor_drawing.cpp).
 *
 *   startup_floor URL
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char* kStub =
    "(() => {"
    "  let next = 1;"
    "  const post = (m) => window.webkit.messageHandlers.floor.postMessage(m);"
    "  const answers = {"
    "    'shell:app|version': () => 'floor',"
    "    'shell:path|resource_dir': () => '/',"
    "    'shell:path|join': (a) => (a.paths || []).join('/'),"
    "    'shell:fs|read_dir': () => [],"
    "  };"
    "  const host = {"
    "    invoke(cmd, args = {}) {"
    "      if (cmd === 'plugin:log|log') { post({ level: args.level, message: String(args.message) });"
    "        return Promise.resolve(null); }"
    "      if (cmd === 'mdns_browse') return new Promise(() => {});"
    "      const answer = answers[cmd];"
    "      return Promise.resolve(answer ? answer(args) : null);"
    "    },"
    "    listen() { return Promise.resolve(next++); },"
    "    unlisten() { return Promise.resolve(); },"
    "    currentWindowLabel: 'main',"
    "  };"
    "  Object.defineProperty(window, '__ARDENFELL__', { value: Object.freeze(host) });"
    "})();";

void floor_choose_compositing(WebKitWebView* view);

static const char* level_name(int level) {
    switch (level) {
        case 1:
            return "TRACE";
        case 2:
            return "DEBUG";
        case 3:
            return "INFO";
        case 4:
            return "WARN";
        default:
            return "ERROR";
    }
}

static void on_log(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager;
    (void)data;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    JSCValue* level_value = jsc_value_object_get_property(value, "level");
    JSCValue* message_value = jsc_value_object_get_property(value, "message");
    int level = jsc_value_to_int32(level_value);
    char* message = jsc_value_to_string(message_value);
    /* The same filter as the program's default level: info and above. */
    if (level >= 3) {
        time_t now = time(NULL);
        struct tm utc;
        gmtime_r(&now, &utc);
        char stamp[32];
        strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
        printf("%s[%s][webview::unknown] %s\n", stamp, level_name(level), message);
        fflush(stdout);
    }
    g_free(message);
    g_object_unref(message_value);
    g_object_unref(level_value);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: startup_floor URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        kStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(manager, "script-message-received::floor", G_CALLBACK(on_log), NULL);
    webkit_user_content_manager_register_script_message_handler(manager, "floor");

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
    g_object_unref(manager);
    floor_choose_compositing(WEBKIT_WEB_VIEW(view));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
