#pragma once
// The one answer to a call from the page: a JSON value or an error text.

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/shell.h"

namespace pendra {

class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  PageReply(PageReply&& other) noexcept;
  PageReply& operator=(PageReply&&) = delete;
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  // A call dropped without an answer still gets one, an error.
  ~PageReply();

  // Answers the call; later answers are ignored. Object keys reach the page in the value's order.
  void answer(const Result<CommandValue>& result);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace pendra
