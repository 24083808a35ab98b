/*
 * Builds and runs one application window: a GTK toplevel around a WebKit view that loads the
 * record's page on the page scheme, injects the bridge script and answers the page's calls through
 * PageReply. Setters callable from any thread are posted by on_main, which holds a shared
 * reference and drops the action once window_ is null. Static GTK callbacks get the object as
 * their data pointer. on_destroy nulls the widget pointers, clears the listeners and has the shell
 * forget the window, while the destructor disconnects the handlers before destroying a window
 * still alive.
 */
#include "shell/shell_window.h"

#include <string>

#include "platform/main_loop.h"
#include "shell/automation_policy.h"
#include "shell/bridge_script.h"
#include "shell/gtk_shell.h"
#include "shell/page_calls.h"
#include "shell/page_scheme.h"
#include "shell/pixbuf.h"
#include "shell/url_opener.h"

namespace pendra {
namespace {

// The script message channel of the bridge, and the signal that carries its calls.
constexpr const char* MESSAGE_CHANNEL = "pendra";
// The detail after "::" limits the signal to messages on the bridge's channel, so it must match
// MESSAGE_CHANNEL.
constexpr const char* MESSAGE_SIGNAL = "script-message-with-reply-received::pendra";

// never, and any value outside the enum, falls through to the never policy.
WebKitHardwareAccelerationPolicy policy(HardwareAcceleration acceleration) {
  switch (acceleration) {
    case HardwareAcceleration::on_demand:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    case HardwareAcceleration::always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case HardwareAcceleration::never:
      break;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkShell& shell, const WindowRecord& record) : shell_(shell), record_(record) {}

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(GtkShell& shell, const WindowRecord& record,
                                                       WebKitWebContext* web_context) {
  // Made with new because the constructor is private; build runs only once an owning shared_ptr
  // exists, which the callbacks' shared_from_this needs.
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(shell, record));
  window->build(web_context);
  return window;
}

GtkShellWindow::~GtkShellWindow() {
  // window_ is null once on_destroy has run: the widgets are gone and there is nothing to
  // disconnect.
  if (!window_) return;
  // Disconnecting first keeps the destroy below from running on_destroy, and so forget_window, on
  // an object already being destroyed.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view_), this);
  g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkShellWindow::build(WebKitWebContext* web_context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source(bridge_script());
  // Injected into the top frame at document start, so the bridge exists before the page's own
  // scripts first call it.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, record_.developer_tools);
  webkit_settings_set_hardware_acceleration_policy(settings, policy(record_.tuning.hardware_acceleration));

  // Only a view made for automation can be handed to a WebDriver session (automation.h).
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                           "user-content-manager", content, "is-controlled-by-automation",
                                           automation_allowed() ? TRUE : FALSE, nullptr));
  // The view took its own references, so content is still valid where it is used below.
  g_object_unref(settings);
  g_object_unref(content);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, record_.title.c_str());
  gtk_window_set_resizable(window_, record_.resizable);
  gtk_window_set_decorated(window_, record_.decorations);
  gtk_window_set_deletable(window_, record_.closable);
  gtk_window_set_accept_focus(window_, record_.focusable);
  if (record_.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  // After the view is added, because a window that cannot be resized sizes the view instead.
  set_inner_size(record_.width, record_.height);
  gtk_widget_show(GTK_WIDGET(web_view_));

  // Ctrl+Q ends the program, as the Quit of a standard menu bar would.
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags{},
                          g_cclosure_new(G_CALLBACK(on_quit_key), this, nullptr));
  gtk_window_add_accel_group(window_, accelerators);
  g_object_unref(accelerators);

  connect_signals();
  // Registered after the signal is connected and before the page loads, so the page's first call
  // finds a handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_CHANNEL, nullptr);
  webkit_web_view_load_uri(web_view_, page_url(record_.page).c_str());
  // A hidden window still builds and loads its page; it stays unmapped until show.
  if (record_.visible) gtk_widget_show(GTK_WIDGET(window_));
}

void GtkShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webkit_web_view_get_user_content_manager(web_view_), MESSAGE_SIGNAL, G_CALLBACK(on_message), this);
}

void GtkShellWindow::on_main(std::function<void(GtkShellWindow&)> action) {
  // self keeps the object alive until the posted action runs, even if the shell drops it
  // meanwhile; a destroyed window skips the action.
  run_on_main([self = shared_from_this(), action = std::move(action)] {
    if (self->window_) action(*self);
  });
}

void GtkShellWindow::show() {
  on_main([](GtkShellWindow& self) { gtk_widget_show(GTK_WIDGET(self.window_)); });
}

void GtkShellWindow::hide() {
  on_main([](GtkShellWindow& self) { gtk_widget_hide(GTK_WIDGET(self.window_)); });
}

void GtkShellWindow::set_focus() {
  on_main([](GtkShellWindow& self) {
    if (gtk_widget_get_visible(GTK_WIDGET(self.window_))) gtk_window_present(self.window_);
  });
}

void GtkShellWindow::set_icon(const RgbaImage& image) {
  on_main([image](GtkShellWindow& self) {
    if (GdkPixbuf* pixbuf = pixbuf_from_image(image)) {
      gtk_window_set_icon(self.window_, pixbuf);
      g_object_unref(pixbuf);
    }
  });
}

void GtkShellWindow::emit(std::string_view event, const nlohmann::json& payload) {
  on_main([event = std::string(event), payload](GtkShellWindow& self) { self.deliver(event, payload); });
}

void GtkShellWindow::on_window_event(WindowEventHandler handler) {
  on_main([handler = std::move(handler)](GtkShellWindow& self) { self.event_handlers_.push_back(handler); });
}

bool GtkShellWindow::showing_own_page() const {
  const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  // No view, or a view with no address yet, counts as not showing the own page.
  return uri && is_page_url(uri);
}

void GtkShellWindow::listen(std::uint32_t id, std::string event) {
  listeners_[id] = std::move(event);
}

void GtkShellWindow::unlisten(std::uint32_t id) {
  listeners_.erase(id);
}

void GtkShellWindow::deliver(std::string_view event, const nlohmann::json& payload) {
  std::vector<std::uint32_t> ids;
  // Collects every id listening to this event, in ascending id order, since std::map iterates that
  // way.
  for (const auto& [id, name] : listeners_) {
    if (name == event) ids.push_back(id);
  }
  // Nothing is sent when no listener of the current document wants the event, or the view is gone.
  if (ids.empty() || !web_view_) return;
  // For event "tick" with listeners 3 and 7, the page gets one pendra:event whose detail is
  // {"event":"tick","ids":[3,7],"payload":...}.
  const nlohmann::json detail = {{"event", event}, {"ids", ids}, {"payload", payload}};
  // ASCII-only JSON is also a valid script expression.
  const std::string script = "window.dispatchEvent(new CustomEvent(\"pendra:event\", {detail: " +
                             detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "}));";
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWindow::start_dragging() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkModifierType buttons{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &buttons);
  // The press may already be over by the time the page's call arrives: then there is nothing to drag.
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

void GtkShellWindow::toggle_maximize() {
  // Only a window that is both maximizable and resizable toggles, matching the functions
  // on_realize offers.
  if (!record_.maximizable || !record_.resizable) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void GtkShellWindow::set_inner_size(int width, int height) {
  // A window that cannot be resized takes the size of its content.
  if (record_.resizable) {
    gtk_window_resize(window_, width, height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), width, height);
  }
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  // TRUE stops GTK's default handling, so a non-closable window ignores the request and no handler
  // hears it.
  if (!window.record_.closable) return TRUE;
  WindowEvent event{WindowEvent::Kind::close_requested, false};
  const auto handlers = window.event_handlers_;  // a handler may attach another
  for (const auto& handler : handlers) handler(event);
  // The window stays open only if prevent_close is set once every handler has run; otherwise GTK
  // goes on to destroy it.
  return event.prevent_close ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  auto keep = window.weak_from_this().lock();  // forget_window may drop the last other owner
  // The pointers are nulled first so that posted actions and the destructor see a destroyed window
  // and do nothing.
  window.window_ = nullptr;
  window.web_view_ = nullptr;
  window.listeners_.clear();
  window.shell_.forget_window(window.record_.label);
}

void GtkShellWindow::on_realize(GtkWidget* widget, gpointer self) {
  const auto& record = static_cast<GtkShellWindow*>(self)->record_;
  // The window manager's buttons and menu offer only what the record allows.
  int functions = GDK_FUNC_MOVE;
  if (record.resizable) functions |= GDK_FUNC_RESIZE;
  if (record.resizable && record.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (record.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (record.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer self) {
  // Response decisions keep WebKit's default; only navigation and new-window decisions are ruled
  // here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto& window = *static_cast<GtkShellWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Sending an address outside needs both the shell's URL opener and a url.open grant for this
  // window's label; without them the link is just ignored.
  const bool may_open =
      window.shell_.has_url_opener() && grant_allows(window.shell_.context().grant, window.record_.label, "url.open");
  switch (decide_navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            webkit_navigation_action_is_user_gesture(action), window.shell_.context().url_scope)) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::open_outside:
      // The launch result is dropped; either way the web view itself does not navigate.
      if (may_open) open_url(uri, [](const Status&) {});
      break;
    case NavigationVerdict::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document starts with no listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(self)->listeners_.clear();
}

gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  // keep holds the window alive for the whole call, in case answering leads the shell to drop it.
  auto keep = window.shared_from_this();
  answer_page_call(window.shell_, window, message, PageReply(reply, jsc_value_get_context(message)));
  return TRUE;
}

gboolean GtkShellWindow::on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) {
  (void)static_cast<GtkShellWindow*>(self)->shell_.request_exit(0);
  return TRUE;
}

}  // namespace pendra
