#pragma once

#include <string>
#include <vector>

// The program's arguments as UTF-8, in order, without the program's own path.
std::vector<std::string> commandLineArguments();

// UTF-8 of at most the first 32767 UTF-16 units of text; empty when the text
// is not valid UTF-16 (a lone surrogate).
std::string utf8FromUtf16(const wchar_t *text);
