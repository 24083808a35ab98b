/*
 * Serves the page's files from a table of brotli-compressed embedded entries. The constructor
 * copies the entries and sorts them by key so that find can binary-search them. serve
 * percent-decodes a request path, tries a fixed list of candidate keys, decompresses the first one
 * found and pairs its bytes with a content type picked by file extension.
 */
#include "context/page_files.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pendra {
namespace {

// Gives 0..15 for a hex digit in either case and -1 otherwise; percent_decode uses the -1 to tell
// a literal "%" from an escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lowers ASCII letters only; every other byte, including each byte of a multi-byte UTF-8
// character, passes through unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The suffix is lower case.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  // Only the text side is lowered, so "APP.JS" ends with ".js", but a suffix written with capitals
  // could never match.
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) { return lower(a) == b; });
}

Result<std::string> decompress(const EmbeddedFile& file) {
  // The buffer is exactly the recorded size. The decoder fails when the output would not fit, and
  // the size check catches shorter output, so either mismatch reports the file as damaged.
  std::string bytes(file.size, '\0');
  std::size_t size = bytes.size();
  if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return fail(fmt::format("The page file {} is damaged", file.key));
  }
  return bytes;
}

}  // namespace

PageFileTable::PageFileTable(std::span<const EmbeddedFile> files) : files_(files.begin(), files.end()) {
  // Sorting is what makes the lower_bound search in find valid.
  std::sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
}

const EmbeddedFile* PageFileTable::find(std::string_view key) const {
  auto found = std::lower_bound(files_.begin(), files_.end(), key,
                                [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
  // lower_bound returns the first key not less than the one asked for, so the equality check is
  // needed to reject a neighbouring key.
  return found != files_.end() && found->key == key ? &*found : nullptr;
}

Result<PageFile> PageFileTable::serve(std::string_view request_path) const {
  // Only one trailing slash is removed, so "/docs/" is looked up as "/docs", then "/docs.html",
  // then "/docs/index.html".
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // Traces: "/" becomes empty after the strip and maps to "index.html"; "about" and "/about" both
  // give the file name "about".
  std::string file = path.empty() ? "index.html" : path.starts_with('/') ? path.substr(1) : path;

  const std::array<std::string, 4> candidates = {"/" + file, "/" + file + ".html", "/" + file + "/index.html",
                                                 "/index.html"};
  for (const auto& key : candidates) {
    if (const EmbeddedFile* entry = find(key)) {
      auto bytes = decompress(*entry);
      // A damaged entry ends the request with its error instead of falling through to later
      // candidates.
      if (!bytes) return fail(bytes.error());
      return PageFile{std::move(bytes).value(), content_type_for(entry->key)};
    }
  }
  return fail(fmt::format("No page file for {}", request_path));
}

std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".json", "application/json"}, {".ico", "image/x-icon"},   {".woff2", "font/woff2"},
  };
  for (const auto& [extension, type] : types) {
    if (ends_with_ignoring_case(file_name, extension)) return type;
  }
  // Used for names with no extension or one missing from the table.
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = -1;
    int low = -1;
    // The check i + 2 < size guarantees two characters after the "%"; a "%" among the last two
    // characters is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      high = hex_digit(text[i + 1]);
      low = hex_digit(text[i + 2]);
    }
    if (high >= 0 && low >= 0) {
      // Example: "%2F" gives 2 * 16 + 15 = 47, a "/", so a decoded path can contain characters
      // that were escaped in the request; "%zz" is kept literally.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace pendra
