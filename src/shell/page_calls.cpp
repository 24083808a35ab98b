#include "shell/page_calls.h"

#include <fmt/format.h>
#include <glib.h>

#include <exception>
#include <memory>

#include "core/shell.h"
#include "platform/main_loop.h"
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

// Exceptions end here: the call still gets its one answer.
template <class Work>
Result<CommandValue> caught(std::string_view name, Work work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return fail(fmt::format("{} failed: {}", name, error.what()));
  }
}

Result<CommandValue> command_result(GtkShell& shell, const Call& call) {
  return caught(call.name, [&]() -> Result<CommandValue> {
    CommandAnswer answer = shell.call_command(call.name, call.arguments);
    return answer ? *answer : fail(command_not_found_error(call.name));
  });
}

// The command's work may wait on the desktop: it runs on its queue's worker, and its answer goes back to the
// main thread, where the reply lives (and is let go of).
void answer_on_queue(GtkShell& shell, std::string_view queue, Call call, PageReply& reply) {
  auto pending = std::make_shared<PageReply>(std::move(reply));
  auto posted = shell.run_on_queue(queue, [&shell, call = std::move(call), pending]() mutable {
    run_on_main([pending = std::move(pending), result = command_result(shell, call)] { pending->answer(result); });
  });
  if (!posted) pending->answer(fail(posted.error()));
}

void answer_command(GtkShell& shell, GtkShellWindow& window, Call call, PageReply& reply) {
  // The program's own commands (the API keys among them) answer only the settings window.
  if (window.record().label != MAIN_WINDOW_LABEL) {
    reply.answer(fail(fmt::format("Command {} is not allowed in window \"{}\"", call.name, window.record().label)));
    return;
  }
  if (auto queue = shell.command_queue(call.name)) {
    answer_on_queue(shell, *queue, std::move(call), reply);
    return;
  }
  reply.answer(command_result(shell, call));
}

}  // namespace

void answer_page_call(GtkShell& shell, GtkShellWindow& window, JSCValue* message, PageReply reply) {
  auto call = read_call(message);
  if (!call) {
    reply.answer(fail(call.error()));
    return;
  }
  const std::string_view name = call.value().name;
  if (!window.showing_own_page()) {
    reply.answer(fail(fmt::format("{} is not allowed from a page the application does not serve", name)));
    return;
  }
  if (!name.starts_with(SHELL_OPERATION_PREFIX)) {
    answer_command(shell, window, std::move(call).value(), reply);
    return;
  }
  try {
    run_shell_operation(shell, window, name.substr(SHELL_OPERATION_PREFIX.size()), call.value().arguments, reply);
  } catch (const std::exception& error) {
    // Exceptions end here: the page still gets its one answer.
    reply.answer(fail(fmt::format("{} failed: {}", name, error.what())));
  }
}

}  // namespace pendra
