// Placeholder until the key layer lands.
#include "app/api_keys.h"

namespace pendra {

std::optional<std::string> load_startup_key(AppConfig& config, SecretStore&) {
  auto key = config.api_key;
  config.api_key.reset();
  return key;
}

}  // namespace pendra
