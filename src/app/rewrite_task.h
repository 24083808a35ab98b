#pragma once
// One rewrite, from the captured selection to its delivery: provider call (with one quota fallback for
// Gemini), counters and latency, then the failure notice, the paste keystroke or the preview event.
// Runs detached on the runtime; the busy flag it holds is cleared as its last step on every road.

#include <memory>
#include <string>

#include "ai/http_client.h"
#include "ai/providers.h"
#include "app/app_handle.h"
#include "app/busy_flag.h"
#include "app/reply_source.h"

namespace pendra {

// The client must not be null. The reply is pasted only into its source window, or left for the preview
// to paste there. The endpoints are the built-in ones except in tests.
void rewrite_task(AppHandle app, std::shared_ptr<const HttpClient> client, std::string provider, std::string api_key,
                  std::string model, std::string prompt, std::string text, bool preview, BusyFlagHold busy,
                  ReplySource source = {}, const ProviderEndpoints& endpoints = ProviderEndpoints{});

}  // namespace pendra
