#pragma once
// The operating system's side of OutputFile: one file of its own per platform.
#include <filesystem>
#include <string_view>
#include <variant>

namespace qel::downloads::os {

struct Descriptor {
  int fd;
};

// A new file, opened for writing only if nothing of that name exists; else the errno
// (EEXIST when the name is taken).
std::variant<Descriptor, int> create_new(const std::filesystem::path& path);
// The new file takes the permissions of the regular file it will replace, if there is one.
void copy_permissions(const std::filesystem::path& existing, int fd);
// 0 or the errno.
int write_all(int fd, std::string_view data);
int close_file(int fd);
// Puts `from` in the place of `to`, replacing what is there.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether a file of this name cannot be made in a folder; Windows opens a device for "NUL",
// "con.txt", …, and takes dots and spaces off the end of a name.
bool is_reserved_name(const std::filesystem::path& file_name);

}  // namespace qel::downloads::os
