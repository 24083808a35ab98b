// The tray icon as a GtkStatusIcon (an XEmbed system-tray icon): unlike an app indicator it reports
// which mouse button was pressed, so a left click can open the menu and show the window too.
#include "shell/tray.h"

#include <gtk/gtk.h>

#include "app/app_handle.h"
#include "shell/pixbuf.h"

namespace pendra {
namespace {

constexpr const char* ITEM_ID_KEY = "pendra-item-id";
constexpr const char* TRAY_STATE_KEY = "pendra-tray";

class TrayMenu final : public Menu {
 public:
  // The new menu starts floating; ref_sink makes that a reference this object owns, which the
  // destructor ends after destroying the widget.
  TrayMenu() : widget_(gtk_menu_new()) { g_object_ref_sink(widget_); }
  ~TrayMenu() override {
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  GtkMenu* menu() const { return GTK_MENU(widget_); }

 private:
  GtkWidget* widget_;
};

// Any button other than primary and secondary, such as 8, is reported as middle.
TrayIconEvent::Button button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY:
      return TrayIconEvent::Button::left;
    case GDK_BUTTON_SECONDARY:
      return TrayIconEvent::Button::right;
    default:
      return TrayIconEvent::Button::middle;
  }
}

// What the icon's signal handlers reach; owned by the status icon object.
struct TrayState {
  AppHandle app;
  std::unique_ptr<Menu> menu;
  MenuEventHandler on_menu;
  TrayEventHandler on_icon;

  // The cast holds because create_tray_icon refuses any menu that is not a TrayMenu before making
  // the state.
  GtkMenu* gtk_menu() const { return static_cast<TrayMenu&>(*menu).menu(); }
  void report(TrayIconEvent::Kind kind, guint button, TrayIconEvent::ButtonState edge) const {
    if (on_icon) on_icon(app, {kind, button_of(button), edge});
  }
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<TrayState*>(data);
  // The id is the item's own copy stored by create_tray_menu.
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  if (state->on_menu) state->on_menu(state->app, id);
}

gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<TrayState*>(data);
  // GTK delivers each single press before the double one, so for a left or right button the menu
  // is already open. The double press is then reported as one double_click, without opening the
  // menu again.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
    state->report(TrayIconEvent::Kind::double_click, event->button, TrayIconEvent::ButtonState::down);
    return TRUE;
  }
  state->report(TrayIconEvent::Kind::click, event->button, TrayIconEvent::ButtonState::down);
  // Both a left and a right press open the menu.
  if (event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_SECONDARY) {
    GtkMenu* menu = state->gtk_menu();
    gtk_widget_show_all(GTK_WIDGET(menu));
    // The pressing event places the menu at the pointer.
    gtk_menu_popup_at_pointer(menu, reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<TrayState*>(data);
  // Every release is reported as a click's up edge, including the one after a double press.
  state->report(TrayIconEvent::Kind::click, event->button, TrayIconEvent::ButtonState::up);
  return TRUE;
}

void delete_tray_state(gpointer data) {
  // Runs when the status icon is finalised, taking the menu, the handlers and the app handle with
  // it.
  delete static_cast<TrayState*>(data);
}

}  // namespace

Result<std::unique_ptr<Menu>> create_tray_menu(const std::vector<MenuItemSpec>& items) {
  auto menu = std::make_unique<TrayMenu>();
  for (const MenuItemSpec& spec : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(spec.text.c_str());
    // Each item owns a copy of its id, freed with the item; items keep the order of the specs.
    g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, g_strdup(spec.id.c_str()), g_free);
    gtk_widget_set_sensitive(item, spec.enabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu()), item);
  }
  return std::unique_ptr<Menu>(std::move(menu));
}

Status create_tray_icon(const AppHandle& app, const RgbaImage& image, std::unique_ptr<Menu> menu,
                        MenuEventHandler on_menu, TrayEventHandler on_icon) {
  // Only a menu made by create_tray_menu is accepted, and the check comes before anything is
  // created.
  auto* tray_menu = dynamic_cast<TrayMenu*>(menu.get());
  if (tray_menu == nullptr) return fail("The tray menu was not made by the tray");
  GdkPixbuf* pixbuf = pixbuf_from_image(image);
  if (pixbuf == nullptr) return fail("The tray icon image is empty or its pixels do not match its size");

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(pixbuf);

  // The icon object owns the state and deletes it when finalised; the handlers below get a bare
  // pointer to it.
  auto* state = new TrayState{app, std::move(menu), std::move(on_menu), std::move(on_icon)};
  g_object_set_data_full(G_OBJECT(icon), TRAY_STATE_KEY, state, delete_tray_state);
  // Activation handlers are connected here rather than when the menu is built, because only now
  // does the state exist that carries the app and the menu handler.
  GList* items = gtk_container_get_children(GTK_CONTAINER(state->gtk_menu()));
  for (GList* item = items; item != nullptr; item = item->next) {
    g_signal_connect(item->data, "activate", G_CALLBACK(on_item_activate), state);
  }
  g_list_free(items);
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), state);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), state);
  // The icon keeps its one reference: it stays in the tray for the life of the process.
  return done();
}

}  // namespace pendra
