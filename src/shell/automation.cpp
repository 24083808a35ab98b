#include "shell/automation.h"

#include "shell/gtk_shell.h"
#include "shell/shell_window.h"

namespace pendra {
namespace {

// The driver asks for a browsing context: the settings window's view, which exists from the loop's
// start on (null before, which fails the driver's request).
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  auto window = shell.find_window(shell.context().window.label);
  return window ? window->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  const Identity& identity = shell.context().identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                      static_cast<guint64>(identity.version.minor),
                                      static_cast<guint64>(identity.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void accept_automation(WebKitWebContext* web_context, GtkShell& shell) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace pendra
