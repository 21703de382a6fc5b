#pragma once
// Text between the Windows wide-character interfaces and the UTF-8 the rest of the code speaks.
#include <string>
#include <string_view>

namespace qel {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// The system's own description of a Windows error code (FormatMessageW), as UTF-8.
std::string windows_error_text(unsigned long code);

}  // namespace qel
