#pragma once
// Files the user owns and may have arranged by hand (linked into a dotfiles repository, made private
// or read-only): replaced in place without undoing that, and copied aside without replacing anything.

#include <filesystem>
#include <functional>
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

// The whole text of the regular file at path (following links). Anything else (a named pipe, a device,
// a socket, a directory) fails before a byte is read and without waiting on a writer; so does a file
// that grows past a small multiple of its size while it is read.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Copies the regular file at path (following links) to the first name_for(1), name_for(2), ... that
// nothing holds yet, and returns that name. The copy keeps the file's mode and, where permitted, its
// owner. Nothing that exists is ever replaced.
Result<std::filesystem::path> copy_to_free_name(const std::filesystem::path& path,
                                                const std::function<std::filesystem::path(unsigned)>& name_for);

}  // namespace pendra
