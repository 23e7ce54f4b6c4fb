// UTF-8 coding shared by the window layer and the application. Wide strings hold UTF-32 here
// (wchar_t is 32 bits on Linux).
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Appends one code point as UTF-8; a surrogate or a value above U+10FFFF is written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-8 of wide text, each character as AppendUtf8 writes it (zero characters are kept).
std::string EncodeUtf8(const std::wstring& text);

// Decodes UTF-8 into code points. Each ill-formed sequence (its maximal valid prefix, or one stray
// byte) becomes U+FFFD; zero bytes are kept; an empty input gives an empty result.
std::wstring DecodeUtf8(const std::string& utf8);

// The length of wide text in UTF-16 code units: a character above U+FFFF counts 2 (one that is no
// code point at all counts 1, as the U+FFFD it is written as).
size_t Utf16Length(const std::wstring& text);

}  // namespace os
