#pragma once
// What surrounds a whole-program rewrite: the program's settings, its key in the keyring, the providers'
// replies, and the user's press of the first action's hotkey.

#include <string>

#include <nlohmann/json.hpp>

namespace pendra::test {

// The default settings with this provider and model, the first run behind them.
nlohmann::json rewrite_settings(const std::string& provider, const std::string& model);

// Stores the key in the Secret Service where the program looks for it (service "pendra", the account).
void store_api_key(const std::string& account, const std::string& key);

nlohmann::json openai_reply(const std::string& text);
nlohmann::json gemini_reply(const std::string& text);

// The clipboard's text as another program reads it (xclip).
std::string clipboard_text();
// Another program owns the clipboard with this text (xclip stays in the background serving it).
void offer_clipboard(const std::string& text);

// Alt+P by the place of its key, as the user presses it.
void press_option_p();

}  // namespace pendra::test
