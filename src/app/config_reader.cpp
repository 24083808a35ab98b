// The AppConfig reader: the settings file's text and the page's "newConfig" follow the same rules.

#include <fmt/format.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "app/config.h"

namespace pendra {
namespace {

using nlohmann::json;

// This order is also the positional order of a record written as an array, and kind_of_new relies
// on index 7 being "actions". read_config applies object fields in this order, not in the order
// they appear in the file.
constexpr std::array<std::string_view, 8> RECORD_KEYS{
    "config_version",       "provider", "model", "api_key", "preview_before_paste", "dark_mode",
    "onboarding_completed", "actions"};
// The positional order of an action written as an array, and the field order of Action.
constexpr std::array<std::string_view, 4> ACTION_KEYS{"id", "name", "hotkey", "prompt"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

// What a container is, judged from where it stands, so repeated known keys can be told apart from
// repeated unknown ones (which are skipped like any unknown key).
enum class Container { record, record_array, actions, action, other };

// One frame per open container. seen holds the known keys met so far, last_key names the object
// member whose value comes next, and next_index counts children so that array positions can be
// told apart.
struct Frame {
  Container kind;
  std::set<std::string> seen;
  std::string last_key;
  std::size_t next_index = 0;
};

class DuplicateKeyWatch {
 public:
  // Returns true for every event, so no value is dropped from the parsed result; the watch only
  // records the first duplicate it sees.
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        // A new container is classified from its parent before it is pushed, because the parent's
        // last key and index decide its kind.
        frames_.push_back(Frame{kind_of_new(event == E::object_start), {}, {}, 0});
        break;
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        break;
      case E::key:
        on_key(parsed.get<std::string>());
        break;
      case E::value:
        // Scalars advance the parent's index here, while containers advance it in kind_of_new, so
        // the index counts every child.
        if (!frames_.empty()) frames_.back().next_index++;
        break;
    }
    return true;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  Container kind_of_new(bool is_object) {
    // The top level decides the form: an object is the keyed record, and an array is the
    // positional record.
    if (frames_.empty()) return is_object ? Container::record : Container::record_array;
    Frame& parent = frames_.back();
    const std::size_t index = parent.next_index++;
    switch (parent.kind) {
      case Container::record:
        return !is_object && parent.last_key == "actions" ? Container::actions : Container::other;
      case Container::record_array:
        // In the positional form the eighth element is the actions list: in
        // [2,"p","m",null,false,false,false,[...]] the final array is classified as actions.
        return !is_object && index == 7 ? Container::actions : Container::other;
      case Container::actions:
        // Only objects inside the actions list count as actions; array-form actions have no keys
        // to check.
        return is_object ? Container::action : Container::other;
      default:
        return Container::other;
    }
  }

  void on_key(const std::string& key) {
    Frame& frame = frames_.back();
    frame.last_key = key;
    // Only known keys in record or action frames are tracked, so a repeated unknown key, or a
    // repeated key elsewhere, is never reported.
    const bool known = (frame.kind == Container::record && is_one_of(RECORD_KEYS, key)) ||
                       (frame.kind == Container::action && is_one_of(ACTION_KEYS, key));
    // Only the first duplicate is kept: {"model":"a","model":"b"} yields "duplicate field
    // `model`".
    if (known && !frame.seen.insert(key).second && !duplicate_) {
      duplicate_ = frame.kind == Container::record ? fmt::format("duplicate field `{}`", key)
                                                   : fmt::format("duplicate field `{}` in an action", key);
    }
  }

  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

// Order matters here. Floats are checked first, and a signed integer from the parser is taken as
// negative, because the parser stores non-negative integers as unsigned; read_version handles -0
// separately.
std::string type_of(const json& value) {
  if (value.is_number_float()) return "a number with a fraction or exponent";
  if (value.is_number_integer() && !value.is_number_unsigned()) return "a negative number";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  return "an object";
}

std::string wrong_type(std::string_view key, const json& value, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, type_of(value), expected);
}

Result<std::string> read_text(std::string_view key, const json& value) {
  if (!value.is_string()) return fail(wrong_type(key, value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_flag(std::string_view key, const json& value) {
  if (!value.is_boolean()) return fail(wrong_type(key, value, "true or false"));
  return value.get<bool>();
}

// Traced cases: 2 gives 2; 4294967296 gives the value error; -1 gives the type error "a negative
// number"; 1.0 gives the fraction type error; -0 gives 0.
Result<std::uint32_t> read_version(const json& value) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  // "-0" is a whole number too, read as a signed zero.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0) return 0u;
  if (value.is_number_unsigned()) {
    return fail("invalid value for `config_version`: expected a whole number from 0 to 4294967295");
  }
  return fail(wrong_type("config_version", value, "a whole number from 0 to 4294967295"));
}

// null clears the legacy key; a string keeps it.
Result<std::optional<std::string>> read_legacy_key(const json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return fail(wrong_type("api_key", value, "a string or null"));
  return std::optional<std::string>{value.get<std::string>()};
}

// position is zero-based and the messages are one-based, so a bad third action reads "action 3:
// ...". Both forms fill fields in ACTION_KEYS order.
Result<Action> read_action(const json& value, std::size_t position) {
  const auto where = [&](const std::string& what) { return fmt::format("action {}: {}", position + 1, what); };
  std::array<std::optional<std::string>, 4> fields;
  if (value.is_array()) {
    if (value.size() != 4) {
      return fail(where(fmt::format("invalid length {}, expected an array of 4 strings", value.size())));
    }
    for (std::size_t i = 0; i < 4; ++i) {
      auto text = read_text(ACTION_KEYS[i], value[i]);
      if (!text) return fail(where(text.error()));
      fields[i] = std::move(text).value();
    }
  } else if (value.is_object()) {
    // Unknown keys are ignored. Every type error is reported before any missing key, and the first
    // missing key named follows ACTION_KEYS order.
    for (std::size_t i = 0; i < 4; ++i) {
      auto found = value.find(std::string(ACTION_KEYS[i]));
      if (found == value.end()) continue;
      auto text = read_text(ACTION_KEYS[i], *found);
      if (!text) return fail(where(text.error()));
      fields[i] = std::move(text).value();
    }
    for (std::size_t i = 0; i < 4; ++i) {
      if (!fields[i]) return fail(where(fmt::format("missing field `{}`", ACTION_KEYS[i])));
    }
  } else {
    return fail(where(fmt::format("invalid type: {}, expected an object or an array of 4 strings", type_of(value))));
  }
  return Action{*fields[0], *fields[1], *fields[2], *fields[3]};
}

// Applies one known value to the record.
Status read_field(AppConfig& config, std::string_view key, const json& value) {
  // Callers pass only RECORD_KEYS names, so the final else handles exactly the three boolean
  // flags.
  if (key == "config_version") {
    auto version = read_version(value);
    if (!version) return fail(version.error());
    config.config_version = version.value();
  } else if (key == "provider" || key == "model") {
    auto text = read_text(key, value);
    if (!text) return fail(text.error());
    (key == "provider" ? config.provider : config.model) = std::move(text).value();
  } else if (key == "api_key") {
    auto legacy = read_legacy_key(value);
    if (!legacy) return fail(legacy.error());
    config.api_key = std::move(legacy).value();
  } else if (key == "actions") {
    auto actions = read_actions(value);
    if (!actions) return fail(actions.error());
    config.actions = std::move(actions).value();
  } else {
    auto flag = read_flag(key, value);
    if (!flag) return fail(flag.error());
    (key == "preview_before_paste" ? config.preview_before_paste
     : key == "dark_mode"          ? config.dark_mode
                                   : config.onboarding_completed) = flag.value();
  }
  return done();
}

// A JSON parser's message without its library prefix ("[json.exception.parse_error.101] ").
std::string parser_message(const std::exception& error) {
  // The prefix is cut up to the first "] " only when the message starts with it; any other message
  // is returned whole.
  std::string message = error.what();
  if (message.rfind("[json.exception.", 0) == 0) {
    auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return message;
}

}  // namespace

// The first bad action stops the read; an empty array is valid and gives no actions.
Result<std::vector<Action>> read_actions(const json& value) {
  if (!value.is_array()) return fail(wrong_type("actions", value, "an array of actions"));
  std::vector<Action> actions;
  actions.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto action = read_action(value[i], i);
    if (!action) return fail(action.error());
    actions.push_back(std::move(action).value());
  }
  return actions;
}

Result<AppConfig> read_config(const json& value) {
  // Absent fields keep the struct defaults: version 0, which load_config treats as outdated, and
  // false for the flags.
  AppConfig config;
  config.provider = default_provider();
  if (value.is_object()) {
    // The first error follows RECORD_KEYS order, not file order.
    for (auto key : RECORD_KEYS) {
      auto found = value.find(std::string(key));
      if (found == value.end()) continue;
      if (auto read = read_field(config, key, *found); !read) return fail(read.error());
    }
    // In the object form "model" is the only required key.
    if (value.find("model") == value.end()) return fail("missing field `model`");
  } else if (value.is_array()) {
    // The array form is read positionally: four values set config_version, provider, model and
    // api_key, and the rest keep their defaults.
    if (value.size() < 4 || value.size() > 8) {
      return fail(fmt::format("invalid length {}, expected an array of 4 to 8 values", value.size()));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(config, RECORD_KEYS[i], value[i]); !read) return fail(read.error());
    }
  } else {
    return fail(fmt::format("invalid type: {}, expected the settings as an object", type_of(value)));
  }
  return config;
}

Result<AppConfig> read_config(std::string_view text) {
  // A leading byte-order mark is refused with its own message before the parser sees the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail("the text begins with a byte-order mark");
  DuplicateKeyWatch watch;
  json value;
  try {
    // std::ref makes the parser call this watch object rather than a copy of it, so duplicate()
    // can be read afterwards.
    value = json::parse(text, std::ref(watch));
  } catch (const json::exception& error) {
    return fail(parser_message(error));
  }
  // Checked only after a successful parse, so a syntax error is reported ahead of any duplicate.
  if (watch.duplicate()) return fail(*watch.duplicate());
  return read_config(value);
}

}  // namespace pendra
