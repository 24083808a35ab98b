/*
 * Builds the XPath expressions that find the settings page's status toast and action cards, and
 * parses the config.json the program saved.
 */
#include "support/settings_page.h"

#include <cstdlib>
#include <filesystem>

#include "support/scratch.h"

namespace pendra::test {

std::string toast(const std::string& text) {
  return "//div[contains(@class,'status-toast') and normalize-space()='" + text + "']";
}

std::string action_card(const std::string& name, const std::string& id, const std::string& inside) {
  // The card matches either by its heading (view mode) or by its hotkey-ID input (edit mode), so
  // one expression works in both.
  return "//div[contains(@class,'action-card')][.//h4[normalize-space()='" + name + "'] or .//input[@id='hotkey-" + id +
         "']]" + inside;
}

nlohmann::json saved_settings() {
  return nlohmann::json::parse(read_file(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "pendra/config.json"));
}

}  // namespace pendra::test
