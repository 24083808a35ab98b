// with-session: --tray
// The tray icon in a real system tray (trayer), clicked with xdotool, in a GTK harness of its own.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/tray_icon_file.h"
#include "platform/image_decoder.h"
#include "shell/tray.h"
#include "support/waiting.h"

// GtkPlug comes with Xlib, whose macro Status would shadow ours.
#include <gtk/gtkx.h>
#undef Status

namespace pendra {
namespace {

using test::pump_until;
using test::run_command;

using ::testing::ElementsAre;

// The harness's toplevel windows: the tray icon's plug, once embedded, and the menu's popup.
GtkWidget* find_toplevel(const std::function<bool(GtkWidget*)>& wanted) {
  // The list from gtk_window_list_toplevels is freed below, but not the widgets in it. The loop
  // stops at the first window the predicate accepts.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* window = windows; window != nullptr && found == nullptr; window = window->next) {
    if (wanted(GTK_WIDGET(window->data))) found = GTK_WIDGET(window->data);
  }
  g_list_free(windows);
  return found;
}

// Returns null until the plug is both embedded and allocated more than one pixel each way, so
// callers pump the main loop until this turns non-null.
GtkWidget* embedded_icon() {
  return find_toplevel([](GtkWidget* window) {
    // Its size is 1 x 1 until the tray has given it its place.
    return GTK_IS_PLUG(window) && gtk_plug_get_embedded(GTK_PLUG(window)) &&
           gtk_widget_get_allocated_width(window) > 1 && gtk_widget_get_allocated_height(window) > 1;
  });
}

// Only a mapped popup whose child is a GtkMenu counts, so a popup left unmapped after the menu
// closes reads as closed.
bool menu_open() {
  return find_toplevel([](GtkWidget* window) {
           return gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP &&
                  GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window))) && gtk_widget_get_mapped(window);
         }) != nullptr;
}

// Renders an event as kind, button and state, e.g. a left press becomes "click left down". Any
// button but left or right reads as middle, and any kind but click reads as other.
std::string describe(const TrayIconEvent& event) {
  const char* button = event.button == TrayIconEvent::Button::left    ? "left"
                       : event.button == TrayIconEvent::Button::right ? "right"
                                                                      : "middle";
  const char* kind = event.kind == TrayIconEvent::Kind::click ? "click" : "other";
  return fmt::format("{} {} {}", kind, button, event.button_state == TrayIconEvent::ButtonState::down ? "down" : "up");
}

// The icon and menu are created once for the whole suite, so the handlers append to static vectors
// that SetUp empties before each test.
class Tray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    // The first string of each entry is the id the menu handler records: choosing the first item
    // yields "show", the second "quit".
    auto menu = create_tray_menu({{"show", "Configure...", true}, {"quit", "Quit", true}});
    ASSERT_TRUE(menu);
    auto image = decode_image(tray_icon_file());
    ASSERT_TRUE(image);
    Status created = create_tray_icon(
        AppHandle{}, image.value(), std::move(menu).value(),
        [](const AppHandle&, std::string_view id) { menu_events.emplace_back(id); },
        [](const AppHandle&, const TrayIconEvent& event) { icon_events.push_back(describe(event)); });
    ASSERT_TRUE(created) << created.error();
    // Every test clicks at the plug's screen position, so the suite cannot go on until the tray
    // has embedded and sized it.
    ASSERT_TRUE(pump_until([] { return embedded_icon() != nullptr; })) << "the icon did not embed in the tray";
  }

  void SetUp() override {
    icon_events.clear();
    menu_events.clear();
  }
  void TearDown() override {
    // Escape closes a menu a test left open, and the wait confirms it unmapped, so each test
    // starts with no menu showing.
    if (menu_open()) run_command("xdotool key Escape");
    EXPECT_TRUE(pump_until([] { return !menu_open(); }));
  }

  // Buttons are X numbers: 1 left, 2 middle, 3 right. The target is the plug's origin plus half
  // its size, e.g. origin (600, 0) with a 24 x 24 plug gives (612, 12).
  void click_icon(int button) {
    GtkWidget* icon = embedded_icon();
    ASSERT_NE(icon, nullptr);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(icon), &x, &y);
    x += gtk_widget_get_allocated_width(icon) / 2;
    y += gtk_widget_get_allocated_height(icon) / 2;
    run_command(fmt::format("xdotool mousemove {} {} click {}", x, y, button));
  }

  static inline std::vector<std::string> icon_events;
  static inline std::vector<std::string> menu_events;
};

TEST_F(Tray, ALeftClickOpensTheMenuAndReachesTheIconHandler) {
  click_icon(1);
  // The click reaches the icon only while the GTK main loop runs, which pumping does; a left click
  // both opens the menu and reaches the icon handler.
  ASSERT_TRUE(pump_until([] { return menu_open() && !icon_events.empty(); }));
  EXPECT_THAT(icon_events, ElementsAre("click left down"));
  EXPECT_TRUE(menu_events.empty());
}

TEST_F(Tray, ARightClickOpensTheMenu) {
  click_icon(3);
  ASSERT_TRUE(pump_until([] { return menu_open() && !icon_events.empty(); }));
  EXPECT_THAT(icon_events, ElementsAre("click right down"));
}

TEST_F(Tray, TheMenuItemsReportTheirIds) {
  click_icon(3);
  ASSERT_TRUE(pump_until(menu_open));
  // In the open menu, Down then Return activates the first item; Down Down Return below activates
  // the second.
  run_command("xdotool key Down Return");
  ASSERT_TRUE(pump_until([] { return !menu_events.empty(); }));
  // The second menu is opened with the left button, so items chosen from both buttons' menus are
  // checked.
  click_icon(1);
  ASSERT_TRUE(pump_until(menu_open));
  run_command("xdotool key Down Down Return");
  ASSERT_TRUE(pump_until([] { return menu_events.size() == 2; }));
  EXPECT_THAT(menu_events, ElementsAre("show", "quit"));
  // Choosing an item closes the menu, leaving nothing for TearDown to dismiss.
  EXPECT_FALSE(menu_open());
}

TEST_F(Tray, PointerMovementReportsNothing) {
  GtkWidget* icon = embedded_icon();
  ASSERT_NE(icon, nullptr);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(icon), &x, &y);
  // The pointer moves onto the icon, within it, and then far away to (10, 500), so entering,
  // moving and leaving all happen before the click.
  run_command(fmt::format("xdotool mousemove {} {} mousemove {} {} mousemove 10 500", x + 1, y + 1, x + 3, y + 3));
  // A middle click afterwards is the first event the handler sees: the movement sent none.
  click_icon(2);
  ASSERT_TRUE(pump_until([] { return !icon_events.empty(); }));
  // Only the first event is checked, which is the middle click if the movement produced none.
  EXPECT_EQ(icon_events.front(), "click middle down");
  EXPECT_FALSE(menu_open());
}

}  // namespace
}  // namespace pendra
