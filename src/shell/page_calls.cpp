#include "shell/page_calls.h"

#include <fmt/format.h>
#include <glib.h>

#include <exception>
#include <memory>

#include "app/app_handle.h"
#include "shell/gtk_shell.h"
#include "shell/shell_window.h"

namespace pendra {
namespace {

struct Call {
  std::string name;
  nlohmann::json arguments;
};

Result<Call> read_call(JSCValue* message) {
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_json(message, 0), g_free);
  auto value = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string()) {
    return fail("Malformed call from the page");
  }
  Call call{value["cmd"].get<std::string>(), value.value("args", nlohmann::json::object())};
  if (!call.arguments.is_object()) {
    return fail(command_argument_error(call.name, "args", "invalid type: expected an object"));
  }
  return call;
}

void answer_command(GtkShell& shell, GtkShellWindow& window, const Call& call, PageReply& reply) {
  // The program's own commands (the API keys among them) answer only the settings window.
  if (window.record().label != MAIN_WINDOW_LABEL) {
    reply.answer(fail(fmt::format("Command {} is not allowed in window \"{}\"", call.name, window.record().label)));
    return;
  }
  CommandAnswer answer = shell.call_command(call.name, call.arguments);
  reply.answer(answer ? *answer : fail(command_not_found_error(call.name)));
}

}  // namespace

void answer_page_call(GtkShell& shell, GtkShellWindow& window, JSCValue* message, PageReply reply) {
  auto call = read_call(message);
  if (!call) {
    reply.answer(fail(call.error()));
    return;
  }
  const std::string& name = call.value().name;
  if (!window.showing_own_page()) {
    reply.answer(fail(fmt::format("{} is not allowed from a page the application does not serve", name)));
    return;
  }
  try {
    if (std::string_view(name).starts_with(SHELL_OPERATION_PREFIX)) {
      run_shell_operation(shell, window, std::string_view(name).substr(SHELL_OPERATION_PREFIX.size()),
                          call.value().arguments, reply);
    } else {
      answer_command(shell, window, call.value(), reply);
    }
  } catch (const std::exception& error) {
    // Exceptions end here: the page still gets its one answer.
    reply.answer(fail(fmt::format("{} failed: {}", name, error.what())));
  }
}

}  // namespace pendra
