#pragma once
// A shell window: a GTK window holding a WebKit web view that shows a page of the application.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/shell.h"

namespace pendra {

class GtkShell;

class GtkShellWindow final : public ShellWindow, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Main thread: the window from its record, with its page loading.
  static std::shared_ptr<GtkShellWindow> create(GtkShell& shell, const WindowRecord& record,
                                                WebKitWebContext* web_context);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  // Any thread: posted to the main loop (`run_on_main`), so they take effect after the call returns.
  void show() override;
  void hide() override;
  void set_focus() override;
  void set_icon(const RgbaImage& image) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void on_window_event(WindowEventHandler handler) override;

  // The rest is for the main thread.
  const WindowRecord& record() const { return record_; }
  // Null once the window is destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  // Whether the page shown now is one the application serves itself.
  bool showing_own_page() const;

  // Events for the page: delivered only to the listeners its document registered.
  void listen(std::uint32_t id, std::string event);
  void unlisten(std::uint32_t id);
  void deliver(std::string_view event, const nlohmann::json& payload);

  void start_dragging();
  void toggle_maximize();
  void set_inner_size(int width, int height);

 private:
  GtkShellWindow(GtkShell& shell, const WindowRecord& record);
  void build(WebKitWebContext* web_context);
  void connect_signals();
  // Posts the member to the main loop, where it runs if the window still exists.
  void on_main(std::function<void(GtkShellWindow&)> action);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);

  GtkShell& shell_;
  const WindowRecord record_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::vector<WindowEventHandler> event_handlers_;
  std::map<std::uint32_t, std::string> listeners_;  // listener id -> event, for the current document
};

}  // namespace pendra
