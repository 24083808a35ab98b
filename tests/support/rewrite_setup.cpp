/*
 * Provides what a whole-program rewrite test needs around the program: a settings record built
 * from the program's defaults, provider replies in OpenAI and Gemini shapes, and shell commands
 * that store the key with secret-tool, read or offer the clipboard through xclip, and press the
 * hotkey through xdotool.
 */
#include "support/rewrite_setup.h"

#include "app/config.h"
#include "support/waiting.h"

namespace pendra::test {

using nlohmann::json;

// Parsed from the text the program writes for its default config, so every default field is
// present; the three keys set below replace only their own.
json rewrite_settings(const std::string& provider, const std::string& model) {
  json record = json::parse(config_text(default_config()));
  record["provider"] = provider;
  record["model"] = model;
  record["onboarding_completed"] = true;
  return record;
}

void store_api_key(const std::string& account, const std::string& key) {
  // printf %s writes the key with no trailing newline, so secret-tool stores exactly these bytes.
  run_command("printf %s '" + key + "' | secret-tool store --label=Pendra service pendra account " + account);
}

json openai_reply(const std::string& text) {
  return {{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", text}}}}})}};
}

json gemini_reply(const std::string& text) {
  return {{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", text}}})}}}}})}};
}

std::string clipboard_text() {
  return command_output("xclip -selection clipboard -o 2>/dev/null");
}

void offer_clipboard(const std::string& text) {
  run_command("printf %s '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1");
}

void press_option_p() {
  run_command("xdotool key alt+33");
}

}  // namespace pendra::test
