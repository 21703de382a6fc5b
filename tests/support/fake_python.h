#pragma once
// Windows tests: copies of fake_python.exe (tests/support/fake_python_win.cpp, built beside the
// tests) where an interpreter would be.
#include <filesystem>

namespace qel::test {

// A copy at the path doing what the mode says (the modes of fake_python_win.cpp).
std::filesystem::path fake_python(const std::filesystem::path& at, const char* mode = "passes");

}  // namespace qel::test
