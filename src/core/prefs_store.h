#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace veltrix {

// The program's preferences: text values under text keys, kept as one JSON file
// ("prefs.json") in the per-user application data folder. Loaded once by open();
// reads come from memory, every change rewrites the file atomically, so a crash
// leaves either the old file or the new one, never half of one.
class PrefsStore {
public:
    // An empty folder means the per-user application data folder.
    explicit PrefsStore(QString folder = {});

    // Loads every stored pair. A file that cannot be read is moved aside (kept
    // next to it as "prefs.json.damaged-<time>") and the store starts empty.
    // Then checks that the folder takes a new file.
    QCoro::Task<void> open();

    // Why the folder could not be written at open(), if it could not. The store
    // then keeps every change in memory for this run, and a failed write no
    // longer raises: the user was told once.
    const std::optional<std::string> &unwritable() const { return m_unwritable; }
    // Where open() kept a file it could not read, if it did.
    const std::optional<QString> &damagedCopy() const { return m_damagedCopy; }
    QString folder() const { return m_folder; }

    std::optional<std::string> read(const std::string &key) const;
    // Both change the copy in memory at once and complete when the file is
    // written. A failed write (a full disk) leaves the file as it was and raises
    // an ApiException; the memory copy keeps the new value, so the program goes
    // on with what the user chose.
    QCoro::Task<void> write(std::string key, std::string value);
    QCoro::Task<void> remove(std::string key);

    QString filePath() const;

private:
    void persist() const;

    QString m_folder;
    std::map<std::string, std::string> m_values;
    std::optional<std::string> m_unwritable;
    std::optional<QString> m_damagedCopy;
};

} // namespace veltrix
