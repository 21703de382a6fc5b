#pragma once
// Where interpreters are looked for, and the system's tar, in the running platform's forms.
#include <filesystem>
#include <string>
#include <vector>

#include "common/process.h"

namespace qel::local_agent {

// Relative names, each list in the order its candidates are tried.
struct PythonPlaces {
  std::vector<const char*> data_venv;  // in the data directory
  std::vector<const char*> packaged;   // in the unpacked runtime
  std::vector<const char*> source;     // in the development source directory
  std::vector<const char*> project;    // in the project directory
  std::vector<const char*> commands;   // bare names, looked up on the program search path
};
const PythonPlaces& python_places();

// The system's tar.
std::string tar_program();
// The tar run that unpacks the archive into the directory.
ProcessSpec unpack_command(const std::filesystem::path& archive, const std::filesystem::path& dir);

}  // namespace qel::local_agent
