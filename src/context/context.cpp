/*
 * Assembles the fixed application context from built-in values: the version text is parsed, the
 * embedded window icon is decoded, and the identity, settings window record, page file table,
 * permission grant and URL scope are filled in. Each helper in the unnamed namespace returns one
 * constant part, and build_context combines them, stopping at the first failure and returning its
 * text. No state is kept, so each call builds a fresh context.
 */
#include <utility>

#include "context/app_context.h"
#include "core/shell.h"
#include "platform/image_decoder.h"

namespace pendra {
namespace {

// Takes the already parsed version, so the identity itself can never fail; the other fields are
// fixed texts.
Identity identity(SemanticVersion version) {
  return {
      .product_name = "Pendra",
      .version = std::move(version),
      .bundle_identifier = "Brindlework.PendraApp",
      .package_name = "pendra",
      .description = "AI Text Rewriter",
  };
}

// The settings window starts hidden, centred and fixed at 850 by 600 logical pixels, neither
// resizable nor maximizable; developer tools are on only in builds without NDEBUG, and the web
// view tuning stays at its defaults (no compositing, no hardware acceleration, document viewer
// cache).
WindowRecord settings_window() {
  return {
      .label = MAIN_WINDOW_LABEL,
      .page = "index.html",
      .title = "Pendra Settings",
      .width = 850,
      .height = 600,
      .visible = false,
      .centred = true,
      .resizable = false,
      .maximizable = false,
      .minimizable = true,
      .closable = true,
      .decorations = true,
      .focusable = true,
      .persistent_data = true,
#ifdef NDEBUG
      .developer_tools = false,
#else
      .developer_tools = true,
#endif
      .tuning = {},
  };
}

// The shell operations the settings page may call besides the program's own commands.
PermissionGrant settings_grant() {
  // The grant covers only the window labelled MAIN_WINDOW_LABEL, and grant_allows refuses any
  // operation name missing from this list, so a new page call must be added here by its exact
  // name.
  return {
      .windows = {MAIN_WINDOW_LABEL},
      .operations =
          {
              // events
              "event.listen",
              "event.unlisten",
              "event.emit",
              "event.emit_to",
              // the own window
              "window.hide",
              "window.show",
              "window.set_focus",
              "window.start_dragging",
              // window queries, and the maximise toggle a double click on a drag region asks for
              "window.inner_size",
              "window.outer_position",
              "window.scale_factor",
              "window.title",
              "window.is_visible",
              "window.is_focused",
              "window.is_resizable",
              "window.is_maximizable",
              "window.toggle_maximize",
              // the application
              "app.name",
              "app.version",
              "app.identifier",
              // notifications
              "notification.is_permission_granted",
              "notification.request_permission",
              "notification.notify",
              // URL opening, within the URL scope
              "url.open",
          },
  };
}

}  // namespace

Result<AppContext> build_context() {
  auto version = parse_version(PENDRA_VERSION);
  // A malformed PENDRA_VERSION ends the build with the parser's "Invalid version" text, before any
  // icon decoding is tried.
  if (!version) return fail(version.error());
  auto icon = decode_image(embedded_window_icon_png());
  // The decoder's error text gets "Failed to load icon: " put in front of it.
  if (!icon) return fail("Failed to load icon: " + icon.error());
  return AppContext{
      .identity = identity(std::move(version).value()),
      .window = settings_window(),
      .page_files = PageFileTable(embedded_page_files()),
      .default_icon = std::move(icon).value(),
      .grant = settings_grant(),
      .url_scope = {.allow = {"mailto:*", "tel:*", "http://*", "https://*"}},
  };
}

}  // namespace pendra
