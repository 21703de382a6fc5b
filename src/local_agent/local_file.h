#pragma once
// The file and pipe calls of the logs and the model check, one file per platform.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qel::local_agent {

// Appends the bytes with one write on a file opened for appending (created if missing), so that
// lines of concurrent writers never mix; false when it cannot be opened or written. With no
// bytes it only tells whether the file can be opened so.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

// A regular file opened for reading.
class InputFile {
 public:
  // `sequential`: read once from start to end, which lets the system read ahead further.
  static std::optional<InputFile> open(const std::filesystem::path& file, bool sequential = false);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  std::uint64_t size() const { return size_; }
  // Up to `size` bytes from the current position: the count, 0 at the end, -1 on an error.
  long read(char* out, std::size_t size);
  // Exactly `size` bytes at the offset, or false.
  bool read_at(std::uint64_t offset, char* out, std::size_t size);

 private:
  InputFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_;
  std::uint64_t size_;
};

// A child's piped output, as ChildProcess::take_stdout hands it over: the count read, 0 at the
// end, -1 on an error; then closed.
long read_pipe(int fd, char* out, std::size_t size);
void close_pipe(int fd);

}  // namespace qel::local_agent
