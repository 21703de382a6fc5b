#pragma once
// Scratch directories and small files for tests.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace qel::test {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes the file, creating its parent directories.
void write_text(const std::filesystem::path& file, std::string_view content);
std::string read_text(const std::filesystem::path& file);
// A "#!/bin/sh" script with the body, made executable: a fake interpreter or downloader.
void write_script(const std::filesystem::path& file, std::string_view body);

// A pipe of C runtime descriptors, the form a child's piped output is handed over in:
// {read end, write end}; throws when none can be made.
std::array<int, 2> open_pipe();
// Writes all the bytes; false on an error.
bool write_all(int fd, std::string_view bytes);
void close_fd(int fd);

// Sets an environment variable for the scope (unset when value is none) and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ScopedEnv(std::string name, const std::filesystem::path& value);
  // Text goes as c_str(): through a path it would be read in the ANSI code page on Windows.
  ScopedEnv(std::string name, const std::string& value) = delete;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace qel::test
