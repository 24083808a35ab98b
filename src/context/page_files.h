#pragma once
// The page file table: the page's files, kept compressed and decompressed only when served.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/embedded_files.h"
#include "core/result.h"

namespace pendra {

struct PageFile {
  std::string bytes;
  std::string_view content_type;
};

class PageFileTable {
 public:
  explicit PageFileTable(std::span<const EmbeddedFile> files);

  // The file for a request path: the path itself, then with ".html", then with "/index.html", then
  // the entry document; "/" and the empty path are the entry document. Fails when none is there.
  Result<PageFile> serve(std::string_view request_path) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  const EmbeddedFile* find(std::string_view key) const;

  std::vector<EmbeddedFile> files_;  // sorted by key
};

// The content type of a file, by its extension.
std::string_view content_type_for(std::string_view file_name);
// Undoes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace pendra
