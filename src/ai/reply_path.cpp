#include "ai/reply_path.h"

#include <nlohmann/json.hpp>

namespace pendra {
namespace {

using Json = nlohmann::json;

// Follows the parser's events, keeping only the containers on the path (at most one a step) and a
// count of the levels below anything off it.
class PathReader final : public nlohmann::json_sax<Json> {
 public:
  explicit PathReader(const ReplyPath& path) : path_(path) {}

  std::optional<std::string> found() && { return std::move(found_); }
  const std::string& error() const { return error_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& text) override {
    if (off_path_levels_ == 0 && arrives_at_end()) found_ = std::move(text);
    return true;
  }
  bool start_object(std::size_t) override { return open(/*is_object=*/true); }
  bool start_array(std::size_t) override { return open(/*is_object=*/false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (off_path_levels_ == 0) {
      const auto* member = std::get_if<std::string_view>(&path_[open_.back().step]);
      open_.back().key_matches = *member == name;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

 private:
  // A container on the path: the step it applies to what it holds.
  struct OnPath {
    std::size_t step = 0;
    bool key_matches = false;  // of an object: the latest key is the step's member
    bool first_seen = false;   // of an array: its first element has come
  };

  // For a value about to come: its number of steps on the path, or nothing when it is off the path.
  // A value on the path takes the place of any earlier one there (a repeated member), and with it of
  // whatever was found under that.
  std::optional<std::size_t> steps_of_next_value() {
    if (open_.empty()) return root_seen_ ? std::nullopt : (root_seen_ = true, std::optional<std::size_t>(0));
    OnPath& parent = open_.back();
    bool on_path = false;
    if (std::holds_alternative<FirstElement>(path_[parent.step])) {
      on_path = !parent.first_seen;
      parent.first_seen = true;
    } else {
      on_path = parent.key_matches;
      parent.key_matches = false;
    }
    if (!on_path) return std::nullopt;
    found_.reset();
    return parent.step + 1;
  }

  bool arrives_at_end() {
    const auto steps = steps_of_next_value();
    return steps && *steps == path_.size();
  }

  bool scalar() {
    if (off_path_levels_ == 0) steps_of_next_value();
    return true;
  }

  bool open(bool is_object) {
    if (off_path_levels_ > 0) {
      ++off_path_levels_;
      return true;
    }
    const auto steps = steps_of_next_value();
    const bool fits =
        steps && *steps < path_.size() && std::holds_alternative<std::string_view>(path_[*steps]) == is_object;
    if (fits) {
      open_.push_back(OnPath{.step = *steps, .key_matches = false, .first_seen = false});
    } else {
      ++off_path_levels_;
    }
    return true;
  }

  bool close() {
    if (off_path_levels_ > 0) {
      --off_path_levels_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  const ReplyPath& path_;
  std::vector<OnPath> open_;
  std::size_t off_path_levels_ = 0;
  bool root_seen_ = false;
  std::optional<std::string> found_;
  std::string error_;
};

}  // namespace

Result<std::optional<std::string>> string_at(std::string_view body, const ReplyPath& path) {
  PathReader reader(path);
  if (!Json::sax_parse(body, &reader)) return fail(reader.error());
  return std::move(reader).found();
}

}  // namespace pendra
