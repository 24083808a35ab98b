#include "platform/user_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace pendra {
namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MAX_LINK_HOPS = 40;
// Far more copies than anyone keeps; beyond that a copy is refused rather than searched for forever.
constexpr unsigned MAX_COPY_NAMES = 1000;
// What a file may grow by beyond twice its size while it is read, before the read gives up on it.
constexpr std::size_t READ_SLACK_BYTES = 64 * 1024;

std::string last_error() {
  return std::strerror(errno);
}

// path with its symbolic links followed; the last link may point to nothing yet.
Result<fs::path> link_target(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return fail(last_error());
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(std::strerror(ELOOP));
}

bool is_replaceable(const fs::path& file, const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & 0222) != 0 &&
         ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

// Gives a new file the mode of the one it stands for, and its owner where the process may.
void take_mode_and_owner(int fd, const struct stat& original) {
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    // Only root (or the owner, for a group it belongs to) may give a file away: then it stays ours.
  }
  if (::fchmod(fd, original.st_mode & 07777) != 0) {
    // The mode given at creation (0600 or 0666 less the mask) stays.
  }
}

bool write_all(int fd, std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes, flushes to disk and closes; on any failure removes the file again.
Status finish_new_file(int fd, const fs::path& name, std::string_view text) {
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const std::string cause = written ? "" : last_error();
  const bool closed = ::close(fd) == 0;
  if (written && closed) return done();
  ::unlink(name.c_str());
  return fail(written ? last_error() : cause);
}

// Reads into text to the end (true), or until more than `limit` bytes have come (false); or the system's text.
Result<bool> read_all(int fd, std::size_t limit, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error());
    if (n == 0) return true;
    if (static_cast<std::size_t>(n) > limit - text.size()) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string what_it_is(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "something else";
}

FileReadFailure unreadable() {
  return {FileReadFailure::Kind::unreadable, last_error()};
}

// The file's text, and its status as it was opened. With max_bytes, a longer file is too large; without,
// the read gives up once the file has grown past a small multiple of its size.
Result<std::pair<std::string, struct stat>, FileReadFailure> read_regular(const fs::path& path,
                                                                          std::optional<std::size_t> max_bytes) {
  // A look first, so that a device is never even opened; the open does not wait for a pipe's writer.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ELOOP) return fail_with(FileReadFailure{FileReadFailure::Kind::not_regular, "a loop of links"});
    return fail_with(unreadable());
  }
  if (!S_ISREG(status.st_mode)) {
    return fail_with(FileReadFailure{FileReadFailure::Kind::not_regular, what_it_is(status.st_mode)});
  }
  const auto too_large = [&status] {
    return FileReadFailure{FileReadFailure::Kind::too_large, {}, static_cast<std::uintmax_t>(status.st_size)};
  };
  if (max_bytes && static_cast<std::uintmax_t>(status.st_size) > *max_bytes) return fail_with(too_large());
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail_with(unreadable());
  std::string text;
  std::optional<FileReadFailure> failure;
  if (::fstat(fd, &status) != 0) {
    failure = unreadable();
  } else if (!S_ISREG(status.st_mode)) {
    failure = FileReadFailure{FileReadFailure::Kind::not_regular, what_it_is(status.st_mode)};
  } else if (max_bytes && static_cast<std::uintmax_t>(status.st_size) > *max_bytes) {
    failure = too_large();
  } else {
    // A file the kernel makes up as it is read (under /proc) says it is empty: the slack still reads it.
    const std::size_t limit = max_bytes ? *max_bytes : 2 * static_cast<std::size_t>(status.st_size) + READ_SLACK_BYTES;
    auto read = read_all(fd, limit, text);
    if (!read) {
      failure = FileReadFailure{FileReadFailure::Kind::unreadable, read.error()};
    } else if (!read.value() && !max_bytes) {
      failure = FileReadFailure{FileReadFailure::Kind::unreadable, "the file keeps growing"};
    } else if (!read.value()) {
      // Grown past the limit while it was read: its size now, as a look at it would show.
      if (::fstat(fd, &status) != 0 || static_cast<std::uintmax_t>(status.st_size) <= *max_bytes) {
        status.st_size = static_cast<off_t>(*max_bytes + 1);
      }
      failure = too_large();
    }
  }
  ::close(fd);
  if (failure) return fail_with(std::move(*failure));
  return std::pair{std::move(text), status};
}

}  // namespace

bool is_replaceable(const fs::path& path) {
  auto target = link_target(path);
  if (!target) return false;
  struct stat status {};
  if (::stat(target.value().c_str(), &status) != 0) return errno == ENOENT;
  return is_replaceable(target.value(), status);
}

Status replace_file(const fs::path& path, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  auto target = link_target(path);
  if (!target) return fail(target.error());
  const fs::path& file = target.value();
  struct stat original {};
  const bool existed = ::stat(file.c_str(), &original) == 0;
  if (!existed && errno != ENOENT) return fail(last_error());
  if (existed && !is_replaceable(file, original)) return fail(fmt::format("{} may not be written", file.string()));

  fs::path temporary = file;
  temporary += fmt::format(".{}.{}.tmp", ::getpid(), counter++);
  // A new file: 0666 less the file-creation mask, as for any; a replacement: private until it has
  // the old file's mode.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
  if (fd < 0) return fail(last_error());
  if (existed) take_mode_and_owner(fd, original);
  if (auto written = finish_new_file(fd, temporary, text); !written) return written;
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string cause = last_error();
    ::unlink(temporary.c_str());
    return fail(cause);
  }
  return done();
}

Result<std::string, FileReadFailure> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  auto read = read_regular(path, max_bytes);
  if (!read) return fail_with(read.error());
  return std::move(read.value().first);
}

Result<fs::path> link_to_free_name(const fs::path& path, const std::function<fs::path(unsigned)>& name_for) {
  for (unsigned attempt = 1; attempt <= MAX_COPY_NAMES; ++attempt) {
    fs::path name = name_for(attempt);
    // The file the links lead to, not the last link; whatever holds the name already stays as it is.
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(fmt::format("all of {} names are taken", MAX_COPY_NAMES));
}

Result<fs::path> copy_to_free_name(const fs::path& path, const std::function<fs::path(unsigned)>& name_for) {
  auto read = read_regular(path, std::nullopt);
  if (!read) return fail(read.error().cause);
  const auto& [text, original] = read.value();

  for (unsigned attempt = 1; attempt <= MAX_COPY_NAMES; ++attempt) {
    fs::path name = name_for(attempt);
    // O_EXCL: whatever holds the name, a file, a directory or a link, stays as it is.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(last_error());
    take_mode_and_owner(fd, original);
    if (auto written = finish_new_file(fd, name, text); !written) return fail(written.error());
    return name;
  }
  return fail(fmt::format("all of {} names are taken", MAX_COPY_NAMES));
}

}  // namespace pendra
