#pragma once
// The two requests that ask a language model to rewrite a text: OpenAI chat completions and Google
// Gemini generateContent. Each sends one POST through the shared client, reads the whole reply and gives
// the reply text or a one-line error text; none retries, falls back or counts.

#include <string>
#include <string_view>

#include "ai/http_client.h"
#include "core/result.h"

namespace pendra {

// The providers' base addresses (scheme and host) this program was built with.
std::string_view openai_base_url();
std::string_view gemini_base_url();

struct ProviderEndpoints {
  std::string openai{openai_base_url()};
  std::string gemini{gemini_base_url()};
};

// Adds "Content-Type: application/json"; a draft that has already failed passes unchanged.
RequestDraft with_json_content_type(RequestDraft draft);

Result<std::string> call_openai(const HttpClient& client, std::string_view api_key, std::string_view model,
                                std::string_view prompt, std::string_view text,
                                std::string_view base_url = openai_base_url());

Result<std::string> call_gemini(const HttpClient& client, std::string_view api_key, std::string_view model,
                                std::string_view prompt, std::string_view text,
                                std::string_view base_url = gemini_base_url());

}  // namespace pendra
