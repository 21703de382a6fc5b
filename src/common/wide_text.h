#pragma once
// Windows only: its wide-character calls take UTF-16, the rest of the host speaks UTF-8. Every
// conversion between the two goes through here.
#include <string>
#include <string_view>

namespace qel {

// Invalid UTF-8 becomes U+FFFD, as does a lone surrogate going the other way.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// The system's description of a GetLastError() code, in UTF-8, without the trailing line break.
std::string windows_error_text(unsigned long code);

}  // namespace qel
