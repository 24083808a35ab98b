#include "ai/providers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/key_scrub.h"
#include "ai/reply_path.h"
#include "ai/text_decoding.h"
#include "core/diagnostics.h"

namespace pendra {
namespace {

using Json = nlohmann::json;

struct Provider {
  std::string_view api_error;   // the prefix of an error reply's text
  std::string_view unparsable;  // a 2xx reply without a string at the reply path
  ReplyPath reply_path;
};

const Provider OPENAI{
    "OpenAI API Error", "Failed to parse OpenAI response", {"choices", FirstElement{}, "message", "content"}};
const Provider GEMINI{"Google API Error",
                      "Failed to parse Google Gemini response",
                      {"candidates", FirstElement{}, "content", "parts", FirstElement{}, "text"}};

// Compact, members in ascending byte order of their keys (nlohmann::json keeps objects sorted), UTF-8
// as is; bytes that are not UTF-8 are written as U+FFFD instead of failing.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string endpoint(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return fmt::format("{}{}", base_url, path);
}

Result<std::string> judge(Result<HttpResponse, HttpFailure> reply, const Provider& provider) {
  if (!reply) return fail(fmt::format("Request failed: {}", reply.error().description()));
  const HttpResponse& response = reply.value();
  if (response.status >= 200 && response.status <= 299) {
    if (!response.body) return fail(fmt::format("Parse error: {}", response.body.error().description()));
    auto text = string_at(response.body.value(), provider.reply_path);
    if (!text) return fail(fmt::format("Parse error: {}", HttpFailure{HttpStage::decode, {}}.description()));
    if (!text.value()) return fail(std::string(provider.unparsable));
    return std::move(*text.value());  // the reply can be megabytes: moved, not copied
  }
  const std::string body =
      response.body ? decode_text(response.body.value(), charset_of(response.content_type)) : std::string();
  return fail(fmt::format("{}: {}", provider.api_error, body));
}

// The key never appears in an error text, even where a provider's reply or a redirect target echoes it.
Result<std::string> key_hidden(Result<std::string> result, std::string_view key) {
  if (result) return result;
  return fail(without_key(result.error(), key));
}

}  // namespace

RequestDraft with_json_content_type(RequestDraft draft) {
  return with_header(std::move(draft), "Content-Type", "application/json");
}

Result<std::string> call_openai(const HttpClient& client, std::string_view api_key, std::string_view model,
                                std::string_view prompt, std::string_view text, std::string_view base_url) {
  const Json body = {
      {"model", model},
      {"messages", Json::array({{{"role", "system"}, {"content", prompt}}, {{"role", "user"}, {"content", text}}})},
      {"temperature", 0.7},
  };
  print_linef("DEBUG: Sending request to OpenAI model: {}", model);
  RequestDraft request = post_request(endpoint(base_url, "/v1/chat/completions"));
  request = with_header(std::move(request), "Authorization", fmt::format("Bearer {}", api_key));
  request = with_body(with_json_content_type(std::move(request)), compact(body));
  return key_hidden(judge(client.send(std::move(request)), OPENAI), api_key);
}

Result<std::string> call_gemini(const HttpClient& client, std::string_view api_key, std::string_view model,
                                std::string_view prompt, std::string_view text, std::string_view base_url) {
  const std::string url = endpoint(base_url, fmt::format("/v1beta/models/{}:generateContent?key={}", model, api_key));
  const Json body = {
      {"contents", Json::array({{{"parts", Json::array({{{"text", fmt::format("{}\n\n{}", prompt, text)}}})}}})}};
  print_linef("DEBUG: Sending request to Google Gemini model: {}", model);
  RequestDraft request = with_body(with_json_content_type(post_request(url)), compact(body));
  return key_hidden(judge(client.send(std::move(request)), GEMINI), api_key);
}

}  // namespace pendra
