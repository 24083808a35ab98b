/*
 * Both providers' base addresses are one shared string, which a ProvidersAt swaps out for as long
 * as it lives.
 */
#include "support/provider_bases.h"

#include <utility>

#include "ai/providers.h"

namespace pendra {
namespace {

std::string& provider_base() {
  static std::string base = "http://127.0.0.1:9";
  return base;
}

}  // namespace

std::string_view openai_base_url() {
  return provider_base();
}

std::string_view gemini_base_url() {
  return provider_base();
}

namespace test {

// The previous base is kept and put back by the destructor, so nested instances unwind in reverse
// order.
ProvidersAt::ProvidersAt(std::string base_url) : previous_(std::exchange(provider_base(), std::move(base_url))) {}

ProvidersAt::~ProvidersAt() {
  provider_base() = std::move(previous_);
}

}  // namespace test
}  // namespace pendra
