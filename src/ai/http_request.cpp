#include "ai/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace pendra {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Spaces and bytes outside ASCII are percent-encoded rather than refused, as browsers do.
constexpr unsigned int PARSE_FLAGS = CURLU_ALLOW_SPACE | CURLU_URLENCODE;

UrlHandle parse_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  const std::string terminated(text);
  if (curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), PARSE_FLAGS) != CURLUE_OK) return nullptr;
  return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<std::string> without_query(CURLU* url) {
  // A fragment goes too: a model id holding "#" would otherwise carry the key in it.
  if (curl_url_set(url, CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return url_part(url, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

HttpFailure builder_error() {
  return HttpFailure{HttpStage::builder, {}};
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header value may hold tabs, visible ASCII and bytes above 0x7F, but no other control character,
// so that no value can end its line and start another header.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

}  // namespace

std::string HttpFailure::description() const {
  std::string_view phrase;
  switch (stage) {
    case HttpStage::builder:
      phrase = "builder error";
      break;
    case HttpStage::send:
      phrase = "error sending request";
      break;
    case HttpStage::redirect:
      phrase = "error following redirect";
      break;
    case HttpStage::body:
      phrase = "request or response body error";
      break;
    case HttpStage::decode:
      phrase = "error decoding response body";
      break;
  }
  if (url.empty()) return std::string(phrase);
  return std::string(phrase) + " for url (" + url + ")";
}

RequestDraft post_request(std::string_view text) {
  UrlHandle url = parse_url(text);
  if (!url) return fail_with(builder_error());
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return fail_with(builder_error());
  auto full = url_part(url.get(), CURLUPART_URL);
  auto safe = without_query(url.get());
  if (!full || !safe) return fail_with(builder_error());
  HttpRequest request;
  request.url = std::move(*full);
  request.safe_url = std::move(*safe);
  return request;
}

RequestDraft with_header(RequestDraft draft, std::string_view name, std::string_view value) {
  if (!draft) return draft;
  if (!is_valid_header_name(name) || !is_valid_header_value(value)) return fail_with(builder_error());
  draft.value().headers.emplace_back(std::string(name), std::string(value));
  return draft;
}

RequestDraft with_body(RequestDraft draft, std::string body) {
  if (!draft) return draft;
  draft.value().body = std::move(body);
  return draft;
}

std::string url_without_query(std::string_view text) {
  UrlHandle url = parse_url(text);
  if (!url) return {};
  return without_query(url.get()).value_or(std::string());
}

std::string redirect_target(std::string_view from, std::string_view location) {
  UrlHandle url = parse_url(from);
  if (!url) return {};
  // Setting a URL on a handle that holds one resolves it against that one, as libcurl does for a
  // redirect; any scheme parses, so that one the client does not speak is still told apart.
  const std::string terminated(location);
  if (curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), PARSE_FLAGS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  return url_part(url.get(), CURLUPART_URL).value_or(std::string());
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto origin = [](std::string_view text) -> std::optional<std::array<std::string, 3>> {
    UrlHandle url = parse_url(text);
    if (!url) return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return std::array<std::string, 3>{lower_ascii(*scheme), lower_ascii(*host), *port};
  };
  const auto first = origin(a);
  return first && first == origin(b);
}

}  // namespace pendra
