#pragma once

#include <QString>

namespace veltrix {

// This user's entry that has the desktop start the program, with
// --background, when the user signs in: the value "Veltrix" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run on Windows
// (the one the installer writes), the file veltrix.desktop in the XDG
// autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by
// default) elsewhere. Every call looks at the system; nothing is cached.
class AutostartEntry {
public:
    // `program`: the absolute path of the executable to start.
    explicit AutostartEntry(QString program);

    bool present() const;
    // Writes the entry, or rewrites it for a program that has moved. Throws
    // ApiException with the sentence for the user when it cannot.
    void write() const;
    // Removes the entry; without one there is nothing to do. Throws
    // ApiException when it stays.
    void remove() const;

    // What a user who never chose gets: on Windows what the installer's
    // checkbox left (the entry there or not); elsewhere, on.
    bool defaultOn() const;

    // The command the entry runs: the program, quoted as the system needs, and --background.
    QString command() const;
    // Where the entry lives: the file, or the registry value.
    QString location() const;

private:
    QString m_program;
};

} // namespace veltrix
