#include "app/save_config.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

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
  std::uint64_t registered = 0;
  {
    auto slot = state.hotkey_manager.lock();
    HotkeyRegistrar* registrar = slot->get();
    if (registrar == nullptr) return fail("Global hotkey manager unavailable. Please restart Pendra.");

    // What the old record wanted but could not have (another program held it): the registrar held
    // none of these, so they do not unregister.
    std::unordered_set<std::uint32_t> unavailable_before;
    for_each_parsable(old_config.actions, old_config.actions.size(), [&](const ParsedHotkey& h) {
      if (!registrar->unregister_hotkey(h)) unavailable_before.insert(h.id);
    });
    for (std::size_t k = 0; k < hotkeys.value().size(); ++k) {
      const ParsedHotkey& hotkey = hotkeys.value()[k];
      auto outcome = registrar->register_hotkey(hotkey);
      if (outcome) {
        ++registered;
        continue;
      }
      // A key the save leaves as it was stays unregistered, as at start-up: it refused nothing
      // before, so it does not refuse this save (a first run could never finish otherwise).
      if (unavailable_before.contains(hotkey.id)) continue;
      // Best effort back to the old registrations.
      for_each_parsable(new_config.actions, k, [&](const ParsedHotkey& h) { (void)registrar->unregister_hotkey(h); });
      for_each_parsable(old_config.actions, old_config.actions.size(),
                        [&](const ParsedHotkey& h) { (void)registrar->register_hotkey(h); });
      const Action& refused = new_config.actions[k];
      return fail(
          fmt::format("Hotkey '{}' for action '{}' is unavailable: {}", refused.hotkey, refused.name, outcome.error()));
    }
  }
  state.metrics.lock()->registered_hotkeys = registered;
  new_config.api_key.reset();  // the held settings never carry a key
  *settings = std::move(new_config);
  write_config(*settings);
  return done();
}

}  // namespace pendra
