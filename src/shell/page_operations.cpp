// The shell's own operations that a page may ask for, each checked against the permission grant.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "app/app_handle.h"
#include "platform/main_loop.h"
#include "shell/gtk_shell.h"
#include "shell/page_calls.h"
#include "shell/shell_window.h"
#include "shell/url_opener.h"

namespace pendra {
namespace {

using nlohmann::json;

// Everything one operation sees. The references point at the caller's shell, window, arguments and
// reply, so a call lives only as long as run_shell_operation's frame. An operation that answers
// later must move the reply out, as window_action and open do.
struct OperationCall {
  GtkShell& shell;
  GtkShellWindow& window;
  std::string command;  // "shell:" and the operation, as the page named it
  const json& arguments;
  PageReply& reply;
};

// The optional shell facility an operation needs. When that facility is absent, the operation is
// reported as not found rather than refused.
enum class Facility { none, notifications, url_opener };

// One table entry; run answers the reply once, now or later.
struct Operation {
  std::string_view name;
  Facility facility;
  std::function<void(OperationCall&)> run;
};

// Operations that answer at once with a value.
Operation answering(std::string_view name, std::function<Result<json>(OperationCall&)> run,
                    Facility facility = Facility::none) {
  // The value or error from run becomes the answer straight away, within the call.
  return {name, facility, [run = std::move(run)](OperationCall& call) { call.reply.answer(run(call)); }};
}

// Operations on the own window that answer nothing. The window posts some of its actions to the main loop;
// the answer is posted after them, so the page sees the action done once its call returns.
Operation window_action(std::string_view name, void (GtkShellWindow::*action)()) {
  // Keeping the reply behind a shared_ptr keeps the lambda copyable, as std::function requires,
  // whatever PageReply itself allows.
  return {name, Facility::none, [action](OperationCall& call) {
            (call.window.*action)();
            run_on_main(
                [reply = std::make_shared<PageReply>(std::move(call.reply))] { reply->answer(Result<json>(json())); });
          }};
}

// Wraps a read of the window's GtkWindow as an answering operation; the query has no error path of
// its own.
Operation window_query(std::string_view name, std::function<json(GtkWindow*)> query) {
  return answering(name, [query = std::move(query)](OperationCall& call) -> Result<json> {
    return query(call.window.gtk_window());
  });
}

// Looks up the key and checks its JSON type with the given member test, for example is_string. A
// missing key and a wrong type give different argument errors, both naming the full command. The
// returned pointer points into call.arguments and is valid only while the call lasts.
Result<const json*> argument(const OperationCall& call, std::string_view key, bool (json::*is_type)() const,
                             std::string_view type) {
  auto found = call.arguments.find(key);
  if (found == call.arguments.end()) {
    return fail(command_argument_error(call.command, key, fmt::format("missing required key {}", key)));
  }
  if (!((*found).*is_type)()) {
    return fail(command_argument_error(call.command, key, fmt::format("invalid type: expected {}", type)));
  }
  return &*found;
}

Result<std::string> text_argument(const OperationCall& call, std::string_view key) {
  auto value = argument(call, key, &json::is_string, "a string");
  if (!value) return fail(value.error());
  return value.value()->get<std::string>();
}

Result<std::uint32_t> id_argument(const OperationCall& call, std::string_view key) {
  // is_number_unsigned already rejects -1 and 2.5. 4294967296 passes this test but fails the range
  // check below.
  auto value = argument(call, key, &json::is_number_unsigned, "a listener id");
  if (!value) return fail(value.error());
  auto number = value.value()->get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) {
    return fail(command_argument_error(call.command, key, "invalid value: expected a listener id"));
  }
  return static_cast<std::uint32_t>(number);
}

Result<int> size_argument(const OperationCall& call, std::string_view key) {
  auto value = argument(call, key, &json::is_number_unsigned, "a positive size");
  if (!value) return fail(value.error());
  auto number = value.value()->get<std::uint64_t>();
  // Sizes run from 1 to 100000. 0 and anything larger are refused, and the limit also keeps the
  // cast to int in range.
  if (number == 0 || number > 100000) {
    return fail(command_argument_error(call.command, key, "invalid value: expected a positive size"));
  }
  return static_cast<int>(number);
}

json payload_argument(const OperationCall& call) {
  // A missing payload becomes JSON null, so an event may carry none.
  return call.arguments.value("payload", json());
}

Result<json> listen(OperationCall& call) {
  auto event = text_argument(call, "event");
  if (!event) return fail(event.error());
  auto id = id_argument(call, "id");
  if (!id) return fail(id.error());
  // Both arguments are checked before the window is touched, so a bad id leaves no half-registered
  // listener.
  call.window.listen(id.value(), std::move(event).value());
  return json();
}

Result<json> unlisten(OperationCall& call) {
  auto id = id_argument(call, "id");
  if (!id) return fail(id.error());
  call.window.unlisten(id.value());
  return json();
}

Result<json> emit_to_all(OperationCall& call) {
  auto event = text_argument(call, "event");
  if (!event) return fail(event.error());
  // Every window gets the event, the caller's own included. all_windows returns a copy made under
  // the shell's lock, so delivery runs without it held.
  for (const auto& window : call.shell.all_windows()) window->deliver(event.value(), payload_argument(call));
  return json();
}

Result<json> emit_to_one(OperationCall& call) {
  auto target = text_argument(call, "target");
  if (!target) return fail(target.error());
  auto event = text_argument(call, "event");
  if (!event) return fail(event.error());
  // An unknown target label is not an error: nothing is delivered and the answer is null.
  if (auto window = call.shell.find_window(target.value())) window->deliver(event.value(), payload_argument(call));
  return json();
}

Result<json> set_size(OperationCall& call) {
  auto width = size_argument(call, "width");
  if (!width) return fail(width.error());
  auto height = size_argument(call, "height");
  if (!height) return fail(height.error());
  call.window.set_inner_size(width.value(), height.value());
  return json();
}

Result<json> notify(OperationCall& call) {
  auto title = text_argument(call, "title");
  if (!title) return fail(title.error());
  // Only the title is required; a missing body becomes an empty string. A body of another JSON
  // type makes value() throw, and that exception is caught where the page call is answered.
  call.shell.notify(title.value(), call.arguments.value("body", ""));
  return json();
}

void open(OperationCall& call) {
  auto url = text_argument(call, "url");
  if (!url) {
    call.reply.answer(fail(url.error()));
    return;
  }
  // The scope is checked before the opener is called, so a URL outside the scope never reaches the
  // desktop.
  if (!url_in_scope(call.shell.context().url_scope, url.value())) {
    call.reply.answer(fail(fmt::format("Opening {} is not allowed by the URL scope", url.value())));
    return;
  }
  // The reply moves into the callback, which answers once the opener reports; call.reply is left
  // moved-from.
  open_url(url.value(), [reply = std::make_shared<PageReply>(std::move(call.reply))](const Status& opened) {
    reply->answer(opened ? Result<json>(json()) : Result<json>(fail(opened.error())));
  });
}

// Built on first use and kept for the life of the process. Names are matched exactly, and the
// first entry whose facility is present wins.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      answering("event.listen", listen),
      answering("event.unlisten", unlisten),
      answering("event.emit", emit_to_all),
      answering("event.emit_to", emit_to_one),
      window_action("window.show", &GtkShellWindow::show),
      window_action("window.hide", &GtkShellWindow::hide),
      window_action("window.set_focus", &GtkShellWindow::set_focus),
      window_action("window.start_dragging", &GtkShellWindow::start_dragging),
      window_action("window.toggle_maximize", &GtkShellWindow::toggle_maximize),
      answering("window.set_size", set_size),
      window_query("window.inner_size",
                   [](GtkWindow* window) {
                     int width = 0;
                     int height = 0;
                     gtk_window_get_size(window, &width, &height);
                     return json{{"width", width}, {"height", height}};
                   }),
      window_query("window.outer_position",
                   [](GtkWindow* window) {
                     int x = 0;
                     int y = 0;
                     gtk_window_get_position(window, &x, &y);
                     return json{{"x", x}, {"y", y}};
                   }),
      window_query("window.scale_factor",
                   [](GtkWindow* window) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(window))); }),
      window_query("window.title", [](GtkWindow* window) { return json(gtk_window_get_title(window)); }),
      window_query("window.is_visible",
                   [](GtkWindow* window) { return json(bool(gtk_widget_get_visible(GTK_WIDGET(window)))); }),
      window_query("window.is_focused", [](GtkWindow* window) { return json(bool(gtk_window_is_active(window))); }),
      window_query("window.is_resizable",
                   [](GtkWindow* window) { return json(bool(gtk_window_get_resizable(window))); }),
      answering("window.is_maximizable",
                [](OperationCall& call) -> Result<json> {
                  // Maximizable only when the record allows both maximizing and resizing;
                  // maximizable true with resizable false answers false.
                  return json(call.window.record().maximizable && call.window.record().resizable);
                }),
      answering("app.name",
                [](OperationCall& call) -> Result<json> { return json(call.shell.context().identity.product_name); }),
      answering("app.version",
                [](OperationCall& call) -> Result<json> { return json(call.shell.context().identity.version.text()); }),
      answering(
          "app.identifier",
          [](OperationCall& call) -> Result<json> { return json(call.shell.context().identity.bundle_identifier); }),
      answering(
          "notification.is_permission_granted", [](OperationCall&) -> Result<json> { return json(true); },
          Facility::notifications),
      answering(
          "notification.request_permission", [](OperationCall&) -> Result<json> { return json("granted"); },
          Facility::notifications),
      answering("notification.notify", notify, Facility::notifications),
      {"url.open", Facility::url_opener, open},
  };
  return table;
}

// Facility::none, and any value outside the enum, count as present.
bool facility_present(const GtkShell& shell, Facility facility) {
  switch (facility) {
    case Facility::notifications:
      return shell.has_notifications();
    case Facility::url_opener:
      return shell.has_url_opener();
    case Facility::none:
      break;
  }
  return true;
}

}  // namespace

void run_shell_operation(GtkShell& shell, GtkShellWindow& window, std::string_view operation,
                         const nlohmann::json& arguments, PageReply& reply) {
  // The full name, such as "shell:window.hide" for the operation "window.hide", is what the error
  // messages show.
  const std::string command = std::string(SHELL_OPERATION_PREFIX) + std::string(operation);
  // The grant is checked before the table is searched, so an operation the grant does not list is
  // answered as not allowed even when no such operation exists.
  if (!grant_allows(shell.context().grant, window.record().label, operation)) {
    reply.answer(fail(fmt::format("{} is not allowed in window \"{}\"", command, window.record().label)));
    return;
  }
  const auto& table = operations();
  auto found = std::find_if(table.begin(), table.end(), [&](const Operation& candidate) {
    return candidate.name == operation && facility_present(shell, candidate.facility);
  });
  if (found == table.end()) {
    reply.answer(fail(command_not_found_error(command)));
    return;
  }
  // Built only after both checks pass; the chosen operation now owns answering the reply.
  OperationCall call{shell, window, command, arguments, reply};
  found->run(call);
}

}  // namespace pendra
