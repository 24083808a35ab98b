#pragma once
// The application context: the fixed configuration handed to the window shell at start-up.

#include <cstdint>
#include <string>
#include <string_view>

#include "context/page_files.h"
#include "context/permissions.h"
#include "core/result.h"
#include "core/shell.h"

namespace pendra {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  bool operator==(const SemanticVersion&) const = default;
  std::string text() const;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
Result<SemanticVersion> parse_version(std::string_view text);

struct Identity {
  std::string product_name;
  SemanticVersion version;
  std::string bundle_identifier;
  std::string package_name;
  std::string description;
};

// How the web view renders and caches; chosen by measurement for a small static page.
enum class HardwareAcceleration { on_demand, always, never };
enum class CacheModel { document_viewer, document_browser, web_browser };

struct WebViewTuning {
  bool compositing = false;  // WebKit's accelerated compositing mode, for the whole process
  HardwareAcceleration hardware_acceleration = HardwareAcceleration::never;
  CacheModel cache_model = CacheModel::document_viewer;
};

struct WindowRecord {
  std::string label;
  std::string page;  // a file of the page file table
  std::string title;
  int width = 0;   // content area, logical pixels
  int height = 0;  // content area, logical pixels
  bool visible = false;
  bool centred = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focusable = true;
  bool persistent_data = true;  // a web data store on disk rather than a private one
  bool developer_tools = false;
  WebViewTuning tuning;
};

struct AppContext {
  Identity identity;
  WindowRecord window;
  PageFileTable page_files;
  RgbaImage default_icon;
  PermissionGrant grant;
  UrlScope url_scope;
};

// Assembles the context from the built-in values and the embedded files; fails only on a malformed
// built-in value.
Result<AppContext> build_context();

}  // namespace pendra
