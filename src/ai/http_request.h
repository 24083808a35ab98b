#pragma once
// A request under construction, and the client's descriptions of what went wrong with one.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace pendra {

// The stage of a request that failed; each has one fixed phrase and never carries the cause.
enum class HttpStage {
  builder,   // the request cannot be formed
  send,      // connecting, TLS, writing the request, waiting for the reply, the time limits
  redirect,  // following a redirect (too many of them, or one the client cannot follow)
  body,      // the reply's body cannot be read
  decode,    // the reply's body is not what the caller expected (JSON)
};

struct HttpFailure {
  HttpStage stage = HttpStage::builder;
  // The request's URL without its query and fragment (so never the Gemini key); empty when the
  // failure is not tied to a URL.
  std::string url;

  // "error sending request for url (http://host/path)", "builder error", ...
  std::string description() const;
};

using HttpHeader = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string url;                  // parsed and normalised, query included
  std::string safe_url;             // the same without query and fragment, for failure descriptions
  std::vector<HttpHeader> headers;  // sent in this order
  std::string body;
};

// The request so far, or why it cannot be formed; steps applied to a failed draft pass it on unchanged.
using RequestDraft = Result<HttpRequest, HttpFailure>;

// A POST to the URL, parsed as a URL (http and https only).
RequestDraft post_request(std::string_view url);
// Adds a header; a value holding a control character other than a tab cannot be sent.
RequestDraft with_header(RequestDraft draft, std::string_view name, std::string_view value);
RequestDraft with_body(RequestDraft draft, std::string body);

// The URL without query and fragment, or empty when the text does not parse as a URL.
std::string url_without_query(std::string_view url);

// Where a redirect from the URL with this "Location" value leads (a relative value resolved against the
// URL); empty when it is no URL.
std::string redirect_target(std::string_view url, std::string_view location);
// Whether both URLs have the same scheme, host and port (a scheme's default port written or not); false
// when either does not parse.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace pendra
