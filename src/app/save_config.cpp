#include "app/save_config.h"

#include <fmt/format.h>

#include <unordered_map>

#include "core/hotkey.h"

namespace pendra {
namespace {

// Every action's parsed hotkey in list order, or the first invalid or duplicate one's refusal.
Result<std::vector<ParsedHotkey>> check_hotkeys(const std::vector<Action>& actions) {
  std::vector<ParsedHotkey> parsed;
  std::unordered_map<std::uint32_t, const Action*> claimed;
  for (const auto& action : actions) {
    auto hotkey = parse_hotkey(action.hotkey);
    if (!hotkey) {
      return fail(fmt::format("Invalid hotkey '{}' for action '{}': {}", action.hotkey, action.name, hotkey.error()));
    }
    auto [earlier, fresh] = claimed.emplace(hotkey.value().id, &action);
    if (!fresh) {
      return fail(fmt::format("Duplicate hotkey '{}' is assigned to both '{}' and '{}'.", action.hotkey,
                              earlier->second->name, action.name));
    }
    parsed.push_back(hotkey.value());
  }
  return parsed;
}

// Registers again what parses of the actions' hotkeys, or unregisters it; failures are passed over.
void for_each_parsable(const std::vector<Action>& actions, std::size_t count,
                       const std::function<void(const ParsedHotkey&)>& apply) {
  for (std::size_t i = 0; i < count && i < actions.size(); ++i) {
    if (auto hotkey = parse_hotkey(actions[i].hotkey)) apply(hotkey.value());
  }
}

}  // namespace

Status save_config(AppState& state, AppConfig new_config) {
  auto settings = state.config.lock();
  auto hotkeys = check_hotkeys(new_config.actions);
  if (!hotkeys) return fail(hotkeys.error());
  const AppConfig& old_config = *settings;
  {
    auto slot = state.hotkey_manager.lock();
    HotkeyRegistrar* registrar = slot->get();
    if (registrar == nullptr) return fail("Global hotkey manager unavailable. Please restart Pendra.");

    for_each_parsable(old_config.actions, old_config.actions.size(),
                      [&](const ParsedHotkey& h) { (void)registrar->unregister_hotkey(h); });
    for (std::size_t k = 0; k < hotkeys.value().size(); ++k) {
      auto registered = registrar->register_hotkey(hotkeys.value()[k]);
      if (registered) continue;
      // Best effort back to the old registrations.
      for_each_parsable(new_config.actions, k, [&](const ParsedHotkey& h) { (void)registrar->unregister_hotkey(h); });
      for_each_parsable(old_config.actions, old_config.actions.size(),
                        [&](const ParsedHotkey& h) { (void)registrar->register_hotkey(h); });
      const Action& refused = new_config.actions[k];
      return fail(fmt::format("Hotkey '{}' for action '{}' is unavailable: {}", refused.hotkey, refused.name,
                              registered.error()));
    }
  }
  state.metrics.lock()->registered_hotkeys = hotkeys.value().size();
  new_config.api_key.reset();  // the held settings never carry a key
  *settings = std::move(new_config);
  write_config(*settings);
  return done();
}

}  // namespace pendra
