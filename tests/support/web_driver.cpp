/*
 * Drives WebKitWebDriver over HTTP. request() makes one libcurl call and always returns JSON:
 * transport and parse failures are folded into the same {"value":{"error":...}} shape the driver
 * uses, so failed() is a single test for all of them. call() records each failure in last_error_,
 * and find() turns an XPath into an element id. The element operations retry find plus the command
 * inside eventually(). DrivenProgram picks the inspector port and starts the program with that
 * port's variable. Only after wait_until_ready() does it create the WebDriver, whose constructor
 * opens the session.
 */
#include "support/web_driver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/waiting.h"

namespace pendra::test {
namespace {

using nlohmann::json;

// W3C WebDriver's key of an element reference.
constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
// WebDriver's code of the Backspace key (U+E003), in UTF-8.
constexpr const char* BACKSPACE = "\xEE\x80\x83";

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA.
// Returning the full byte count tells libcurl the chunk was taken.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// One request to the driver; its answer's JSON, or an "error" object when there was none.
json request(const std::string& method, const std::string& url, const json& body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {{"value", {{"error", "curl_easy_init failed"}}}};
  std::string answer;
  // This string must outlive curl_easy_perform, since CURLOPT_POSTFIELDS keeps a pointer to it
  // rather than copying it.
  const std::string sent = body.is_null() ? std::string() : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Only POST carries a body; GET and DELETE go out with CURLOPT_CUSTOMREQUEST alone.
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // The driver answers each command once the page has done it; a hung page must not hang the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return {{"value", {{"error", curl_easy_strerror(code)}}}};
  // Parsed without exceptions: a body that is not JSON becomes a discarded value instead of
  // throwing.
  json parsed = json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) return {{"value", {{"error", "not JSON: " + answer}}}};
  return parsed;
}

bool failed(const json& answer) {
  // A successful answer's value may be a string, bool or null, so only an object holding an
  // "error" key counts as a failure; {"value": true} from a displayed query does not.
  return answer["value"].is_object() && answer["value"].contains("error");
}

}  // namespace

// Binding to port 0 lets the kernel choose an unused port, and getsockname reads back which one it
// chose.
std::uint16_t free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string inspector_server_variable(std::uint16_t port) {
  return "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" + std::to_string(port);
}

WebDriver::WebDriver(std::uint16_t inspector_port) : port_(free_loopback_port()) {
  driver_ = std::make_unique<ChildProcess>(
      "/usr/bin/WebKitWebDriver", std::vector<std::string>{"--port=" + std::to_string(port_),
                                                           "--target=127.0.0.1:" + std::to_string(inspector_port)});
  // The driver listens shortly after it starts, and the program's inspector server once its web
  // context exists: a new session is tried until both are there.
  eventually([this] {
    const json answer = call("POST", "/session", {{"capabilities", json::object()}});
    if (failed(answer)) return false;
    // Only a successful answer reaches this line. When every attempt within patience failed,
    // session_ stays empty and session_started() is false.
    session_ = answer["value"]["sessionId"].get<std::string>();
    return true;
  });
}

WebDriver::~WebDriver() {
  // The session is deleted in the body, before the members and so driver_ are destroyed.
  if (!session_.empty()) call("DELETE", "/session/" + session_);
}

json WebDriver::call(const std::string& method, const std::string& path, const json& body) {
  json answer = request(method, "http://127.0.0.1:" + std::to_string(port_) + path, body);
  if (failed(answer)) {
    const json& value = answer["value"];
    // The message reads as method, path, the driver's error code and then its message when one is
    // present, e.g. "POST /session/ID/element: <error>: <message>".
    last_error_ = method + " " + path + ": " + value["error"].get<std::string>();
    if (value.contains("message")) last_error_ += ": " + value["message"].get<std::string>();
  }
  return answer;
}

std::optional<std::string> WebDriver::find(const std::string& xpath) {
  const json answer = call("POST", "/session/" + session_ + "/element", {{"using", "xpath"}, {"value", xpath}});
  if (failed(answer)) return std::nullopt;
  // The element id sits under the W3C element key, not under a plain field.
  return answer["value"][ELEMENT_KEY].get<std::string>();
}

bool WebDriver::displayed(const std::string& xpath) {
  auto element = find(xpath);
  if (!element) return false;
  const json answer = call("GET", "/session/" + session_ + "/element/" + *element + "/displayed");
  // The value is compared with true itself, so a value that is not a bool counts as not displayed.
  return !failed(answer) && answer["value"] == true;
}

bool WebDriver::shows(const std::string& xpath, std::chrono::seconds limit) {
  return eventually([&] { return displayed(xpath); }, limit);
}

bool WebDriver::gone(const std::string& xpath) {
  // Any failed find counts as absence, not only an answer that no element matches.
  return eventually([&] { return !find(xpath); });
}

bool WebDriver::on_element(const std::string& xpath, const std::string& operation, const json& body) {
  // Until the element is there and takes the operation (not covered, not still being laid out).
  return eventually([&] {
    auto element = find(xpath);
    // Each round finds the element anew, so an id from an earlier round that no longer fits the
    // page is not reused.
    return element && !failed(call("POST", "/session/" + session_ + "/element/" + *element + "/" + operation, body));
  });
}

bool WebDriver::click(const std::string& xpath) {
  return on_element(xpath, "click", json::object());
}

bool WebDriver::type(const std::string& xpath, const std::string& keys) {
  return on_element(xpath, "value", {{"text", keys}});
}

bool WebDriver::replace(const std::string& xpath, const std::string& text) {
  // The current text is read first so that exactly enough Backspaces are sent; a field without a
  // string value makes replace fail.
  auto value = property(xpath, "value");
  if (!value || !value->is_string()) return false;
  std::string keys;
  for (unsigned char byte : value->get<std::string>()) {
    // Example: "né" is the bytes n, 0xC3, 0xA9. 0xA9 has the form 10xxxxxx, a UTF-8 continuation
    // byte, so two Backspaces are sent.
    if ((byte & 0xC0) != 0x80) keys += BACKSPACE;  // one per character, not per byte
  }
  // The Backspaces and the new text go in one value command, typed at the end of the field's text.
  return type(xpath, keys + text);
}

std::optional<json> WebDriver::property(const std::string& xpath, const std::string& name) {
  auto element = find(xpath);
  if (!element) return std::nullopt;
  json answer = call("GET", "/session/" + session_ + "/element/" + *element + "/property/" + name);
  if (failed(answer)) return std::nullopt;
  return answer["value"];
}

DrivenProgram::DrivenProgram(const std::string& path, const std::optional<json>& settings)
    : port(free_loopback_port()) {
  // The program is given inspector_server_variable(port), the same port the WebDriver is later
  // pointed at.
  program = std::make_unique<RunningProgram>(path, settings, std::vector<std::string>{inspector_server_variable(port)});
}

bool DrivenProgram::start() {
  // The WebDriver is created only once the program is ready. Its constructor returns once a
  // session has opened or patience has run out.
  if (!program->wait_until_ready()) return false;
  page = std::make_unique<WebDriver>(port);
  return page->session_started();
}

std::string DrivenProgram::failure() const {
  // page is null when start() returned before the driver existed, so then only the program's
  // output is given.
  return program->output() + (page ? page->last_error() : std::string());
}

std::string with_text(const std::string& element, const std::string& text) {
  // The text goes between single quotes exactly as given, so it must not itself contain a single
  // quote.
  return "//" + element + "[normalize-space()='" + text + "']";
}

}  // namespace pendra::test
