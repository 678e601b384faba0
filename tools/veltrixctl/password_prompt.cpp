/*
 * Reads one line from standard input as a password, hiding it when a person types at a terminal.
 * Echo is switched off by an object whose destructor restores the saved terminal mode, so the
 * shell is left as it was found. With piped input there is neither prompt nor echo handling.
 */
#include "password_prompt.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace veltrixctl {

namespace {

bool stdinIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Switches echo off for as long as it lives.
class EchoOff {
public:
    EchoOff()
    {
#ifdef _WIN32
        m_handle = GetStdHandle(STD_INPUT_HANDLE);
        // True only if the old mode was read and the new one set; the destructor relies on this to
        // restore nothing it did not save.
        m_ok = GetConsoleMode(m_handle, &m_mode) && SetConsoleMode(m_handle, m_mode & ~ENABLE_ECHO_INPUT);
#else
        m_ok = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_ok) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards what was typed before the prompt.
            m_ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_ok)
            return;
#ifdef _WIN32
        SetConsoleMode(m_handle, m_mode);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_ok = false;
#ifdef _WIN32
    HANDLE m_handle = nullptr;
    DWORD m_mode = 0;
#else
    termios m_saved{};
#endif
};

} // namespace

std::optional<std::string> readPassword(const std::string &prompt)
{
    std::string line;
    if (stdinIsTerminal()) {
        // Standard error keeps the prompt out of redirected output.
        std::cerr << prompt << std::flush;
        bool read = false;
        {
            const EchoOff quiet;
            read = static_cast<bool>(std::getline(std::cin, line));
        }
        // The user's Enter was not echoed, so the line is ended here.
        std::cerr << '\n';
        if (!read)
            return std::nullopt;
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // Piped text with Windows line ends arrives as "abc\r", since getline removes only the
    // newline. An empty line gives an empty password, not null.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace veltrixctl
