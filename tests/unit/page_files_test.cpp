/*
 * Tests the table that serves the page's files. Compressed entries are found by request path, with
 * escapes undone, one trailing slash dropped and ".html" or "/index.html" tried. A path that
 * matches nothing falls back to the entry document. Fixture compresses each file with Brotli and
 * builds EmbeddedFile entries from its own members, and the content type follows the file's
 * extension. The last test walks the build output directory and checks that the embedded table
 * holds the same files, byte for byte.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "context/page_files.h"
#include "support/scratch.h"

namespace pendra {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  // The buffer is sized by Brotli's own worst-case bound plus slack; BrotliEncoderCompress reads
  // size as the capacity and writes back the bytes used, hence the resize.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_EQ(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                  reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()),
            BROTLI_TRUE);
  out.resize(size);
  return out;
}

// A table of small files, as the build would embed them.
class Fixture {
 public:
  explicit Fixture(std::map<std::string, std::string> files) {
    for (const auto& [key, content] : files) {
      keys_.push_back(key);
      compressed_.push_back(compress(content));
    }
    // Entries are made in a second pass, once keys_ and compressed_ have stopped growing, so no
    // later push_back moves the strings and buffers the entries were made from.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], compressed_[i], files.at(keys_[i]).size()});
    }
  }
  // Each call builds a new table over the current entries, so a change made through entries()
  // shows in tables built afterwards.
  PageFileTable table() const { return PageFileTable(entries_); }
  std::vector<EmbeddedFile>& entries() { return entries_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<EmbeddedFile> entries_;
};

// Five files cover an entry document at /index.html, a file in a subdirectory, a page reached
// without its extension, a directory with its own index and a name holding a space.
Fixture site() {
  return Fixture({
      {"/index.html", "entry"},
      {"/assets/app.js", "script"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
      {"/a b.svg", "svg"},
  });
}

TEST(PageFileTable, FindsFilesByTheirRoutes) {
  auto fixture = site();
  const auto table = fixture.table();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "entry"},   // the empty path is the entry document
      {"/", "entry"},  // so is the root
      {"/index.html", "entry"},
      {"/assets/app.js", "script"},
      {"/assets/app.js/", "script"},   // one trailing "/" is dropped
      {"/assets/app%2Ejs", "script"},  // escapes are undone
      {"/a%20b.svg", "svg"},
      {"/about", "about"},  // + ".html"
      {"/about/", "about"},
      {"/docs", "docs"},  // + "/index.html"
      {"/docs/", "docs"},
      {"/settings/actions", "entry"},  // a page route: the entry document
      {"/assets/missing.js", "entry"},
      {"/%zz", "entry"},  // a malformed escape stays as it is
      {"//", "entry"},
  };
  // Every path must succeed, since an unknown one is answered with the entry document rather than
  // an error.
  for (const auto& [path, content] : cases) {
    auto served = table.serve(path);
    ASSERT_TRUE(served.ok()) << path;
    EXPECT_EQ(served.value().bytes, content) << path;
  }
}

TEST(PageFileTable, AnswersWithTheContentTypeOfTheFileFound) {
  auto fixture = site();
  const auto table = fixture.table();
  EXPECT_EQ(table.serve("/assets/app.js").value().content_type, "text/javascript");
  EXPECT_EQ(table.serve("/about").value().content_type, "text/html");
  EXPECT_EQ(table.serve("/a%20b.svg").value().content_type, "image/svg+xml");
  EXPECT_EQ(table.serve("/no/such/file.png").value().content_type, "text/html");  // the entry document
}

TEST(PageFileTable, FailsWithoutAnEntryDocumentOrOnDamagedData) {
  // Without /index.html a named file is still served, but the root has nothing to fall back to and
  // fails.
  Fixture no_entry(std::map<std::string, std::string>{{"/app.js", "script"}});
  EXPECT_TRUE(no_entry.table().serve("/app.js").ok());
  EXPECT_FALSE(no_entry.table().serve("/").ok());

  auto damaged = site();
  damaged.entries()[0].size += 1;  // more bytes promised than the data holds
  // Serving the damaged entry by its own key fails, since decompression yields fewer bytes than
  // its recorded size.
  EXPECT_FALSE(damaged.table().serve(std::string(damaged.entries()[0].key)).ok());
}

TEST(ContentType, FollowsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "text/html"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},
      {"logo.svg", "image/svg+xml"},
      {"favicon.png", "image/png"},
      {"A.PNG", "image/png"},
      {"data.json", "application/json"},
      {"blob", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  // The extension is matched in any case ("A.PNG"), and an unlisted one such as ".gz" gets
  // application/octet-stream.
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(PercentDecode, UndoesOnlyWellFormedEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2F"), "a b/c/");
  // A "%" stays as it is when fewer than two characters follow or one is not hex, and decoding
  // resumes right after it, so "%g1%41" becomes "%g1A".
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1%41"), "%g1A");
}

// The table the build embedded holds the page's build output, byte for byte.
TEST(EmbeddedPageFiles, AreThePageBuildOutput) {
  // The directory path comes from the build as PENDRA_DIST_DIR.
  const auto dist = std::filesystem::path(PENDRA_DIST_DIR);
  const PageFileTable table(embedded_page_files());
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Joined as paths: GCC 12 at -O3 reports a false -Wrestrict on "/" + std::string.
    const std::string key =
        (std::filesystem::path("/") / std::filesystem::relative(entry.path(), dist)).generic_string();
    ASSERT_TRUE(table.contains(key)) << key;
    auto served = table.serve(key);
    ASSERT_TRUE(served.ok()) << key;
    EXPECT_EQ(served.value().bytes, test::read_file(entry.path())) << key;
  }
  // Every file on disk was already found in the table, so equal counts mean the table holds no
  // file beyond them.
  EXPECT_EQ(embedded_page_files().size(), files);
  EXPECT_TRUE(table.contains("/index.html"));
  EXPECT_TRUE(table.contains("/favicon.png"));
}

}  // namespace
}  // namespace pendra
