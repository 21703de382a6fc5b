#pragma once
// What the install needs of the operating system; install_posix.cpp and install_win.cpp.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace qel::updater::os {

// Unpacks the gzip tar package into the (empty) folder. The error is a whole user text.
Status unpack(const std::filesystem::path& package, const std::filesystem::path& into);

// Only folders and regular files with one name: a link (the executable pointing at another
// program, a folder at somewhere outside) would let the archive reach past the installation.
bool plain_tree(const std::filesystem::path& root, std::error_code& ec);

// Whether the unpacked file can be the installation's program.
bool is_program(const std::filesystem::path& file);

// One entry of the package on its way in: `staged` (unpacked) replaces `installed`; where the old
// entry was is kept until the install is done (`aside` is a free name beside the installation).
struct Placement {
  std::filesystem::path staged;
  std::filesystem::path installed;
  std::filesystem::path aside;
  bool replaces = false;  // an entry of that name was installed
};

// Puts the staged entry in place; on failure nothing of this entry has changed. The error is
// the system's description.
Status place(const Placement& entry);
// Undoes a successful `place`.
void put_back(const Placement& entry);

}  // namespace qel::updater::os
