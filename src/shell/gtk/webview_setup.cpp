#include "shell/gtk/webview_setup.hpp"

#include <cstdio>
#include <string_view>

#include "shell/bridge/bridge_script.hpp"

namespace ardenfell::shell::gtk {
namespace {

using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, FreeWith<webkit_application_info_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;

WebKitWebView* automation_view = nullptr;

void start_automation(const backend::WindowOptions& options, WebKitAutomationSession* session) {
    const ApplicationInfoPtr info{webkit_application_info_new()};
    webkit_application_info_set_name(info.get(), options.app_name.c_str());
    // Only the numeric part of the version fits the info's three numbers.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(options.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info.get(), major, minor, micro);
    webkit_automation_session_set_application_info(session, info.get());
    connect_signal<WebKitWebView*(WebKitAutomationSession*)>(
        session, "create-web-view", [](WebKitAutomationSession*) { return automation_view; });
}

struct NavigationGuard {
    Origin base;
    // The address the host is loading into the top frame, until the navigation to it has been decided.
    std::string host_load;
};

constexpr char kGuardKey[] = "ardenfell-navigation-guard";

// The engine names the document that started a navigation in its Referer: a page can leave it out but
// cannot name another origin in it. Our pages send it (the asset server sets no referrer policy).
bool started_by_own_page(WebKitURIRequest* request, const Origin& base) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    return headers && is_own_page(soup_message_headers_get_one(headers, "Referer"), base);
}

// Navigation actions do not say which frame they would navigate. Our own address is taken only from the
// host's first load, from a reload (a frame of another origin cannot reload the top page) and from
// navigations our own page started; the rest is a frame reaching for the top page, or for our address in a
// frame of its own. Other addresses are left to the frames; the top frame never keeps one (the load and
// response checks). A navigation within the same document (our page with another fragment) is asked here
// too, but the engine goes ahead with it even when it is refused: only the frame's sandbox, without
// top navigation, keeps a framed page from the top page's fragment.
gboolean decide_navigation(NavigationGuard& guard, WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!is_own_page(uri, guard.base))
        return FALSE;
    if (!guard.host_load.empty() && guard.host_load == uri) {
        guard.host_load.clear();
        return FALSE;
    }
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD ||
        started_by_own_page(request, guard.base))
        return FALSE;
    g_debug("navigation to %s refused: not started by the application's page", uri);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// "attachment", in any case, before the first parameter: what the engine would save rather than show.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value)
        return false;
    std::string_view type(value);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && g_ascii_isspace(type.front()))
        type.remove_prefix(1);
    while (!type.empty() && g_ascii_isspace(type.back()))
        type.remove_suffix(1);
    return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

// Every answer that becomes a document is decided here, never left to the engine's default, which would
// download attachments: the program saves nothing a page offers. The top frame shows only our pages, and our
// pages show only in the top frame (a frame of ours would reach the top page's bridge as same-origin).
gboolean decide_response(const NavigationGuard& guard, WebKitResponsePolicyDecision* decision) {
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    if (is_attachment(webkit_response_policy_decision_get_response(decision))) {
        g_debug("download of %s refused", uri);
    } else if (webkit_response_policy_decision_is_mime_type_supported(decision) &&
               top == is_own_page(uri, guard.base)) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

gboolean decide_policy(NavigationGuard& guard, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return decide_navigation(guard, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response(guard, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    return FALSE;  // a new window: the view makes none (nobody answers "create")
}

void check_top_load(const NavigationGuard& guard, WebKitWebView* view, WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED)
        return;
    // Stops a foreign top-level load before its request goes out (the response check is the backstop).
    if (!is_own_page(webkit_web_view_get_uri(view), guard.base))
        webkit_web_view_stop_loading(view);
}

// Downloads also start without a response to decide on (a link with the download attribute, a blob): each is
// cancelled as it starts, before it has chosen a file.
void refuse_download(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    g_debug("download of %s refused", request ? webkit_uri_request_get_uri(request) : "an address");
    webkit_download_cancel(download);
}

// Our pages open no dialogs of their own: every alert, confirm or prompt would be a frame's, shown over the
// window under our address. Each is answered at once as a dismissed one; a page that asks to stay when it is
// left is let go, so that no page can hold the window on it.
gboolean refuse_script_dialog(WebKitScriptDialog* dialog) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    g_debug("script dialog (type %d) of a page refused", static_cast<int>(type));
    return TRUE;
}

void drop_guard(gpointer data) {
    delete static_cast<NavigationGuard*>(data);
}

}  // namespace

WebKitWebContext* shared_web_context(const backend::WindowOptions& options) {
    // The context, and the options its automation sessions read, live as long as the process on purpose: no
    // holder gives them back. Every window shares the context, and, like everything a thread may still use,
    // it is never destroyed; the process ends through end_process() (shell/runtime.hpp).
    static WebKitWebContext* context = nullptr;
    if (context)
        return context;
    // The interface keeps no cookies, web storage or cache between runs, so its context writes nothing to
    // disk.
    context = webkit_web_context_new_ephemeral();
    connect_signal<void(WebKitWebContext*, WebKitDownload*)>(
        context, "download-started",
        [](WebKitWebContext*, WebKitDownload* download) { refuse_download(download); });
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        const auto* automation = new backend::WindowOptions(options);
        connect_signal<void(WebKitWebContext*, WebKitAutomationSession*)>(
            context, "automation-started", [automation](WebKitWebContext*, WebKitAutomationSession* session) {
                start_automation(*automation, session);
            });
    }
    return context;
}

void register_automation_view(WebKitWebView* view) {
    if (!automation_view)
        automation_view = view;
}

GObjectPtr<WebKitUserContentManager> create_content_manager(const backend::WindowOptions& options) {
    GObjectPtr<WebKitUserContentManager> manager{webkit_user_content_manager_new()};
    const std::string pattern = origin_pattern(options.base);
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    const UserScriptPtr script{
        webkit_user_script_new(options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)};
    webkit_user_content_manager_add_script(manager.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), bridge::kMessageHandlerName, nullptr);
    return manager;
}

bool is_own_page(const char* uri, const Origin& base) {
    if (!uri)
        return false;
    auto origin = parse_origin(uri);
    return origin && *origin == base;
}

void guard_navigation(WebKitWebView* view, const Origin& base) {
    auto* guard = new NavigationGuard{base, {}};
    // The view owns the guard; its handlers go before its data does.
    g_object_set_data_full(G_OBJECT(view), kGuardKey, guard, drop_guard);
    connect_signal<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
        view, "decide-policy",
        [guard](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            return decide_policy(*guard, decision, type);
        });
    connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed",
        [guard](WebKitWebView* self, WebKitLoadEvent event) { check_top_load(*guard, self, event); });
}

void refuse_script_dialogs(WebKitWebView* view) {
    connect_signal<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
        view, "script-dialog",
        [](WebKitWebView*, WebKitScriptDialog* dialog) { return refuse_script_dialog(dialog); });
}

void load_own_page(WebKitWebView* view, const std::string& url) {
    if (auto* guard = static_cast<NavigationGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey)))
        guard->host_load = url;
    webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace ardenfell::shell::gtk
