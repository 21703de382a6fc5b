/*
 * Supplies the interpreter locations and the tar command for POSIX systems. The lists are built
 * once, on first use, and shared by reference; their order is the order of trial.
 */
#include "common/files.h"
#include "local_agent/python_places.h"

namespace qel::local_agent {

const PythonPlaces& python_places() {
  // Filled by position, so the braces must follow the member order of PythonPlaces.
  static const PythonPlaces places{
      {"venv/bin/python3", "venv/bin/python", "venv/Scripts/python.exe"},
      {"venv/bin/python3", "venv/bin/python", "venv/Scripts/python.exe", "python/bin/python3", "python/python.exe"},
      {"resources/python-runtime/venv/bin/python3", "resources/python-runtime/venv/bin/python"},
      {".venv/bin/python3", ".venv/bin/python", ".venv/Scripts/python.exe"},
      {"python3.11", "python3", "python"},
  };
  return places;
}

std::string tar_program() { return "tar"; }

ProcessSpec unpack_command(const std::filesystem::path& archive, const std::filesystem::path& dir) {
  ProcessSpec spec;
  spec.program = tar_program();
  // The directory must already exist: tar changes into it before unpacking.
  spec.args = {"-xzf", path_text(archive), "-C", path_text(dir)};
  return spec;
}

}  // namespace qel::local_agent
