#include "shell/page_reply.h"

#include <string>

namespace pendra {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::PageReply(PageReply&& other) noexcept : reply_(other.reply_), context_(other.context_) {
  other.reply_ = nullptr;
  other.context_ = nullptr;
}

PageReply::~PageReply() {
  answer(fail("The call ended without an answer"));
  if (context_) g_object_unref(context_);
}

void PageReply::answer(const Result<CommandValue>& result) {
  if (!reply_) return;
  if (result) {
    // Text that is not UTF-8 is replaced rather than refused, so the answer always goes out.
    std::string text = result.value().dump(-1, ' ', false, CommandValue::error_handler_t::replace);
    // As text, which the bridge parses: WebKit would carry an object to the page with its keys in
    // an order of its own.
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
  }
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

}  // namespace pendra
