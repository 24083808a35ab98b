#pragma once
// Files the user owns and may have arranged by hand (linked into a dotfiles repository, made private
// or read-only): replaced in place without undoing that, and copied aside without replacing anything.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pendra {

// Whether a write to path may replace what is there: true when nothing is there yet; false for
// anything but a regular file, for a file without any write permission bit (read-only by the user's
// choice, which holds for root too) and for a file the process may not write. Follows links.
bool is_replaceable(const std::filesystem::path& path);

// Replaces the file at the end of path's symbolic links with text: a new file written in that file's
// directory and renamed over it, so a failed write leaves the old file whole and the links stay. The
// new file keeps the old one's mode and, where permitted, its owner; a new file gets 0666 less the
// file-creation mask. Fails without touching anything when the file is not replaceable.
Status replace_file(const std::filesystem::path& path, std::string_view text);

// Why a file's text could not be read.
struct FileReadFailure {
  enum class Kind {
    not_regular,  // a named pipe, a device, a socket, a directory, a loop of links: nothing was read
    too_large,    // longer than the most bytes asked for, as it was opened or while it was read
    unreadable,   // the system refused it: `cause` says why
  } kind;
  std::string cause;        // what the file is (not_regular), or the system's text
  std::uintmax_t size = 0;  // too_large: the file's size when the read stopped
};

// The whole text of the regular file at path (following links), at most max_bytes of it. Anything else
// (a named pipe, a device, a socket, a directory) fails before a byte is read and without waiting on a
// writer; a longer file is not read at all, and one that grows past max_bytes while it is read stops there.
Result<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Gives the regular file at path (following links) one more name, the first name_for(1), name_for(2), ...
// that nothing holds yet, and returns that name: the same bytes under two names, nothing copied.
// Nothing that exists is ever replaced; fails where the file system has no such names.
Result<std::filesystem::path> link_to_free_name(const std::filesystem::path& path,
                                                const std::function<std::filesystem::path(unsigned)>& name_for);

// Copies the regular file at path (following links) to the first name_for(1), name_for(2), ... that
// nothing holds yet, and returns that name. The copy keeps the file's mode and, where permitted, its
// owner. Nothing that exists is ever replaced.
Result<std::filesystem::path> copy_to_free_name(const std::filesystem::path& path,
                                                const std::function<std::filesystem::path(unsigned)>& name_for);

}  // namespace pendra
