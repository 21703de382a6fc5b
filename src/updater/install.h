#pragma once
// Puts a verified update package in place of the running installation.
#include <filesystem>

#include "common/result.h"

namespace qel::updater {

// The operating system the update endpoint is asked for ("linux", "windows").
extern const char* const kUpdateTarget;

// Whether the installation folder of `executable` is the user's own and writable (a per-user install);
// a system-wide one cannot be updated in place.
bool can_update_in_place(const std::filesystem::path& executable);

// The package is a gzip tar archive of the installation folder's content: the executable
// (under the running one's file name) and anything beside it, such as its resource folder.
// It is unpacked beside the installation; each of its top-level entries then replaces the
// installed one (the executable last), and the old ones are removed only once all are in place.
// On failure every entry already replaced is put back: nothing installed is changed.
Status install_archive(const std::filesystem::path& package, const std::filesystem::path& executable);

// Removes what an earlier install had to leave beside `executable` because it was still in use
// (on Windows the running program can be renamed but not deleted). Run at start.
void remove_replaced_files(const std::filesystem::path& executable);

}  // namespace qel::updater
