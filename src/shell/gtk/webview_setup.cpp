#include "shell/gtk/webview_setup.hpp"

#include <cstdio>

#include "shell/bridge/bridge_script.hpp"

namespace ardenfell::shell::gtk {
namespace {

WebKitWebView* automation_view = nullptr;

WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer) {
    return automation_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* options = static_cast<backend::WindowOptions*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, options->app_name.c_str());
    // Only the numeric part of the version fits the info's three numbers.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(options->app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), nullptr);
}

struct NavigationGuard {
    Origin base;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto* guard = static_cast<NavigationGuard*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    // Navigation actions do not tell the top frame from an embedded one; the response does.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
        return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    if (is_own_page(webkit_uri_request_get_uri(request), guard->base))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    const auto* guard = static_cast<NavigationGuard*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED)
        return;
    // Stops a foreign top-level load before its request goes out (the response check is the backstop).
    if (!is_own_page(webkit_web_view_get_uri(view), guard->base))
        webkit_web_view_stop_loading(view);
}

void drop_guard(gpointer data, GClosure*) {
    delete static_cast<NavigationGuard*>(data);
}

}  // namespace

WebKitWebContext* shared_web_context(const backend::WindowOptions& options) {
    static WebKitWebContext* context = nullptr;
    if (context)
        return context;
    // The interface keeps no cookies, web storage or cache between runs, so its context writes nothing to
    // disk.
    context = webkit_web_context_new_ephemeral();
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                         new backend::WindowOptions(options));
    }
    return context;
}

void register_automation_view(WebKitWebView* view) {
    if (!automation_view)
        automation_view = view;
}

WebKitUserContentManager* create_content_manager(const backend::WindowOptions& options) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string pattern = origin_pattern(options.base);
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, bridge::kMessageHandlerName, nullptr);
    return manager;
}

bool is_own_page(const char* uri, const Origin& base) {
    if (!uri)
        return false;
    auto origin = parse_origin(uri);
    return origin && *origin == base;
}

void guard_navigation(WebKitWebView* view, const Origin& base) {
    auto* guard = new NavigationGuard{base};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), guard, drop_guard,
                          GConnectFlags(0));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
}

}  // namespace ardenfell::shell::gtk
