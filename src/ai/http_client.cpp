#include "ai/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "ai/curl_loop.h"
#include "core/diagnostics.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

constexpr long MAX_REDIRECTS = 10;
// How many bytes of a body may arrive for each byte of body allowed: a real reply's chunk framing is a
// tiny fraction of it, a body that is mostly framing (or an endless chunk extension) is stopped.
constexpr std::size_t WIRE_ALLOWANCE = 2;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One place for libcurl's variadic option setter.
template <class T>
CURLcode set_option(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value);
}

long whole_milliseconds(const std::optional<std::chrono::milliseconds>& limit) {
  return limit ? static_cast<long>(limit->count()) : 0L;  // 0: no limit of ours
}

// The client's settings, the same for every request; the first failure, or CURLE_OK.
CURLcode configure(CURL* easy, const HttpClientSettings& settings, CURLSH* share) {
  // libcurl takes negative millisecond limits without a word; they are as wrong as a negative age.
  for (const auto& limit : {settings.connect_timeout, settings.request_timeout}) {
    if (limit && limit->count() < 0) return CURLE_BAD_FUNCTION_ARGUMENT;
  }
  for (CURLcode code : {
           set_option(easy, CURLOPT_NOSIGNAL, 1L),
           set_option(easy, CURLOPT_SHARE, share),
           set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, whole_milliseconds(settings.connect_timeout)),
           set_option(easy, CURLOPT_TIMEOUT_MS, whole_milliseconds(settings.request_timeout)),
           set_option(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_timeout.count())),
           set_option(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
           // Redirects: up to ten, to http and https only, and only on the request's origin (on_header
           // refuses the others). Should one ever lead elsewhere, the Authorization header would still
           // stay behind (UNRESTRICTED_AUTH off); no Referer carries the previous URL, and a query (the
           // Gemini key) is never carried over to the redirect's target.
           set_option(easy, CURLOPT_FOLLOWLOCATION, 1L),
           set_option(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS),
           set_option(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
           set_option(easy, CURLOPT_UNRESTRICTED_AUTH, 0L),
           set_option(easy, CURLOPT_AUTOREFERER, 0L),
       }) {
    if (code != CURLE_OK) return code;
  }
  return CURLE_OK;
}

// What arrives while a request runs, written by libcurl's callbacks on the transfer thread.
struct Exchange {
  CURL* easy = nullptr;
  std::size_t max_body_bytes = 0;
  std::size_t header_bytes_left = 0;     // of every response's header and trailer lines together
  std::size_t body_wire_bytes_left = 0;  // of every response's body as it arrives: framing, trailers
  // Of the latest response only: a redirect's response is followed by the next one.
  struct Response {
    std::string body;
    long status = 0;             // of its status line
    bool has_location = false;   // it names a redirect target
    bool headers_ended = false;  // its headers are complete
  } latest;
  // A redirect off the request's origin, which is not followed: its target without the query.
  std::optional<std::string> refused_redirect;

  bool final_response() const {
    return latest.headers_ended && latest.status / 100 != 1 && !(latest.status / 100 == 3 && latest.has_location);
  }
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The code's first three digits, as the library reads it too; a longer run of digits adds nothing.
long parse_status(std::string_view status_line) {
  constexpr std::size_t STATUS_DIGITS = 3;
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  const std::string_view code = status_line.substr(space + 1, STATUS_DIGITS);
  for (std::size_t i = 0; i < code.size() && std::isdigit(static_cast<unsigned char>(code[i])); ++i) {
    status = status * 10 + (code[i] - '0');
  }
  return status;
}

// The final response's status as the library read it, else as its status line gave it.
long final_status(CURL* easy, long from_status_line) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) return from_status_line;
  return status;
}

std::string_view header_value(std::string_view line) {
  line.remove_prefix(line.find(':') + 1);
  const auto begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return line.substr(begin, line.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string info_text(CURL* easy, CURLINFO info) {
  char* text = nullptr;
  if (curl_easy_getinfo(easy, info, &text) != CURLE_OK || !text) return {};
  return text;
}

// libcurl follows a redirect only after the response that asks for it has been read, so a target off
// the origin is refused here, before anything (not even a connection) goes there: the request's body
// holds the user's text.
bool may_follow(Exchange& exchange, std::string_view location) {
  const std::string from = info_text(exchange.easy, CURLINFO_EFFECTIVE_URL);
  const std::string target = redirect_target(from, location);
  if (!target.empty() && same_origin(from, target)) return true;
  exchange.refused_redirect = url_without_query(target);
  return false;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.size() > exchange.header_bytes_left) return 0;  // stops
  exchange.header_bytes_left -= line.size();
  if (starts_with_ignoring_case(line, "HTTP/")) {
    exchange.latest = Exchange::Response{};
    exchange.latest.status = parse_status(line);
  } else if (line == "\r\n" || line == "\n") {
    exchange.latest.headers_ended = true;
  } else if (starts_with_ignoring_case(line, "location:") && !header_value(line).empty()) {
    // (libcurl passes over an empty one.)
    exchange.latest.has_location = true;
    if (exchange.latest.status / 100 == 3 && !may_follow(exchange, header_value(line))) return 0;  // stops
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  // Past the limit the transfer stops (a short count ends it), and the body is unreadable.
  if (bytes > exchange.max_body_bytes - exchange.latest.body.size()) return 0;
  exchange.latest.body.append(data, bytes);
  return bytes;
}

// The bodies as they arrive, before the chunked framing is taken off: the library skips a chunk
// extension without a word to the other callbacks, so an endless one is counted only here.
int on_debug(CURL*, curl_infotype type, char*, std::size_t size, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (type == CURLINFO_DATA_IN) exchange.body_wire_bytes_left -= std::min(size, exchange.body_wire_bytes_left);
  return 0;  // the library takes nothing else
}

// Called as the transfer goes on; past the bodies' wire limit the transfer stops.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->body_wire_bytes_left == 0 ? 1 : 0;  // 1 stops
}

HttpFailure failure_at(HttpStage stage, CURL* easy, const HttpRequest& request) {
  std::string url = url_without_query(info_text(easy, CURLINFO_EFFECTIVE_URL));
  return HttpFailure{stage, url.empty() ? request.safe_url : std::move(url)};
}

// Sorts libcurl's outcome into the client's stages.
Result<HttpResponse, HttpFailure> outcome(CURLcode code, Exchange& exchange, CURL* easy, const HttpRequest& request) {
  if (exchange.refused_redirect) return fail_with(HttpFailure{HttpStage::redirect, *exchange.refused_redirect});
  const bool reply_started = code == CURLE_OK || exchange.final_response();
  if (!reply_started) {
    const Exchange::Response& latest = exchange.latest;
    const bool following = latest.headers_ended && latest.status / 100 == 3 && latest.has_location;
    const bool redirect_failed = code == CURLE_TOO_MANY_REDIRECTS ||
                                 (following && (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT));
    return fail_with(failure_at(redirect_failed ? HttpStage::redirect : HttpStage::send, easy, request));
  }
  HttpResponse response;
  response.status = final_status(easy, exchange.latest.status);
  response.content_type = info_text(easy, CURLINFO_CONTENT_TYPE);
  if (code == CURLE_OK) {
    response.body = std::move(exchange.latest.body);
  } else {
    response.body = fail_with(HttpFailure{HttpStage::body, {}});
  }
  return response;
}

std::string header_line(const HttpHeader& header) {
  // libcurl sends "Name;" as a header with an empty value ("Name:" would remove the header).
  if (header.second.empty()) return header.first + ";";
  return header.first + ": " + header.second;
}

// Appends a line; on failure the list is left as it was.
bool append(HeaderList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (!head) return false;
  (void)list.release();  // head is the same list, now one line longer
  list.reset(head);
  return true;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientSettings settings;
  std::unique_ptr<CurlLoop> loop;
};

HttpClientSettings shared_http_client_settings() {
  return HttpClientSettings{.connect_timeout = 5s, .request_timeout = 35s, .idle_timeout = 90s};
}

HttpClientSettings default_http_client_settings() {
  return HttpClientSettings{.connect_timeout = std::nullopt, .request_timeout = std::nullopt, .idle_timeout = 90s};
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<HttpResponse, HttpFailure> HttpClient::send(RequestDraft draft) const {
  if (!draft) return fail_with(draft.error());
  const HttpRequest& request = draft.value();
  const HttpFailure cannot_form{HttpStage::builder, {}};

  EasyHandle easy(curl_easy_init());
  if (!easy) return fail_with(cannot_form);
  HeaderList headers;
  for (const auto& header : request.headers) {
    if (!append(headers, header_line(header))) return fail_with(cannot_form);
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!append(headers, "Expect:")) return fail_with(cannot_form);

  Exchange exchange{
      .easy = easy.get(),
      .max_body_bytes = impl_->settings.max_body_bytes,
      .header_bytes_left = impl_->settings.max_header_bytes,
      // Trailers come with the body, so their limit is part of this one too.
      .body_wire_bytes_left = WIRE_ALLOWANCE * impl_->settings.max_body_bytes + impl_->settings.max_header_bytes,
      .latest = {},
      .refused_redirect = {}};
  for (CURLcode code : {
           configure(easy.get(), impl_->settings, impl_->loop->share()),
           set_option(easy.get(), CURLOPT_URL, request.url.c_str()),
           set_option(easy.get(), CURLOPT_POST, 1L),
           set_option(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())),
           set_option(easy.get(), CURLOPT_POSTFIELDS, request.body.data()),
           set_option(easy.get(), CURLOPT_HTTPHEADER, headers.get()),
           set_option(easy.get(), CURLOPT_HEADERFUNCTION, on_header),
           set_option(easy.get(), CURLOPT_HEADERDATA, &exchange),
           set_option(easy.get(), CURLOPT_WRITEFUNCTION, on_body),
           set_option(easy.get(), CURLOPT_WRITEDATA, &exchange),
           set_option(easy.get(), CURLOPT_VERBOSE, 1L),  // for on_debug's counts; it prints nothing
           set_option(easy.get(), CURLOPT_DEBUGFUNCTION, on_debug),
           set_option(easy.get(), CURLOPT_DEBUGDATA, &exchange),
           set_option(easy.get(), CURLOPT_NOPROGRESS, 0L),
           set_option(easy.get(), CURLOPT_XFERINFOFUNCTION, on_progress),
           set_option(easy.get(), CURLOPT_XFERINFODATA, &exchange),
       }) {
    if (code != CURLE_OK) return fail_with(cannot_form);
  }
  const CURLcode code = impl_->loop->perform(easy.get());
  return outcome(code, exchange, easy.get(), request);
}

Result<std::shared_ptr<const HttpClient>> build_http_client(const HttpClientSettings& settings) {
  auto loop = CurlLoop::start();
  if (!loop) return fail(loop.error());
  // The settings are checked once here, on a handle of their own, so that sending never meets them failing.
  EasyHandle probe(curl_easy_init());
  if (!probe) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (CURLcode code = configure(probe.get(), settings, loop.value()->share()); code != CURLE_OK) {
    return fail(curl_easy_strerror(code));
  }
  probe.reset();
  auto impl = std::make_unique<HttpClient::Impl>(HttpClient::Impl{settings, std::move(loop).value()});
  return std::shared_ptr<const HttpClient>(std::make_shared<HttpClient>(std::move(impl)));
}

std::shared_ptr<const HttpClient> build_shared_http_client(const HttpClientSettings& settings) {
  auto client = build_http_client(settings);
  if (client) return std::move(client).value();
  print_linef("DEBUG: Failed to build shared HTTP client: {}", client.error());
  auto fallback = build_http_client(default_http_client_settings());
  if (fallback) return std::move(fallback).value();
  return nullptr;
}

}  // namespace pendra
