#pragma once
// Where interpreters are looked for, and the system's tar, in the running platform's forms.
#include <string>
#include <vector>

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

// The program that unpacks the packaged runtime.
std::string tar_program();

}  // namespace qel::local_agent
