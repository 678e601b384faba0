/*
 * Turns the process's UTF-16 command line into UTF-8 strings, letting the shell's parser split it
 * and leaving out the program path.
 */
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr size_t kMaxArgumentUnits = 32767;

} // namespace

std::string utf8FromUtf16(const wchar_t *text)
{
    if (!text)
        return {};
    const int units = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
    if (units == 0)
        return {};
    // The first call only measures. With an explicit length no terminator is counted, so "é" gives
    // 2 bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};

    std::vector<std::string> utf8Arguments;
    if (count > 1)
        utf8Arguments.reserve(static_cast<size_t>(count - 1));
    // An argument that is empty or cannot be converted still adds an empty string, so later
    // arguments keep their positions.
    for (int i = 1; i < count; ++i)
        utf8Arguments.push_back(utf8FromUtf16(arguments[i]));
    LocalFree(arguments);
    return utf8Arguments;
}
