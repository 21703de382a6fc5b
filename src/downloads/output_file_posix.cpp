/*
 * Carries out the file steps of a download with plain POSIX calls: exclusive create, optional copy
 * of the mode, writes, close, then a rename over the target. Failures come back as errno values,
 * except in the permission copy, which is best effort and reports nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "downloads/output_file_os.h"

namespace qel::downloads::os {

std::variant<Descriptor, int> create_new(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_EXCL, 0644);
  if (fd < 0) return errno;
  return Descriptor{fd};
}

void copy_permissions(const std::filesystem::path& existing, int fd) {
  struct stat st {};
  // fchmod is not subject to the umask, so the mode arrives exactly; the mask drops set-user-ID,
  // set-group-ID and sticky bits.
  if (::stat(existing.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 0777);
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Every name a POSIX file system takes is a file.
bool is_reserved_name(const std::filesystem::path&) { return false; }

}  // namespace qel::downloads::os
