#pragma once
// Automation sessions of WebKit's WebDriver (WebKitWebDriver) on the settings window, for the builds
// that allow them (automation_policy.h).

#include <webkit2/webkit2.h>

namespace pendra {

class GtkShell;

// Lets automation sessions start on the web context; each session drives the web view of the
// shell's window.
void accept_automation(WebKitWebContext* web_context, GtkShell& shell);

}  // namespace pendra
