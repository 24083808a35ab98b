#pragma once
// Calls from a window's page: the program's commands and the shell's own operations, each answered
// once. Main thread.

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "shell/page_reply.h"

namespace pendra {

class GtkShell;
class GtkShellWindow;

// The prefix that marks a call as a shell operation ("shell:window.hide").
inline constexpr std::string_view SHELL_OPERATION_PREFIX = "shell:";

// The message is what the bridge posted: {cmd: name, args: object}.
void answer_page_call(GtkShell& shell, GtkShellWindow& window, JSCValue* message, PageReply reply);

// A shell operation, once the caller is known to be a page of our own: refused unless the grant
// lists it for the window. An operation that answers later takes the reply with it.
void run_shell_operation(GtkShell& shell, GtkShellWindow& window, std::string_view operation,
                         const nlohmann::json& arguments, PageReply& reply);

}  // namespace pendra
