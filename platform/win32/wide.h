#pragma once
// The Windows build's one conversion between the program's UTF-8 texts and
// the UTF-16 of the W functions (platform/win32/wide.cpp). Bytes that are not
// UTF-8 become U+FFFD, as the system's own conversion does.
#include <cstddef>
#include <string>

namespace plat::win {

std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text, size_t length);
std::string Utf8(const std::wstring& text);

}  // namespace plat::win
