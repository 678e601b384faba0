#include "startup_messages.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace startup_messages {

namespace {

struct Held {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

// Only the main thread starts engines and installs the handler, but Qt may
// log from its own threads meanwhile: the held list is shared, so every touch
// of it takes the lock.
QtMessageHandler previous = nullptr;
bool holding = false;
std::mutex heldLock;
std::vector<Held> &held()
{
    static std::vector<Held> messages;
    return messages;
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) { // the process ends: say why
        if (previous)
            previous(type, context, text);
        return;
    }
    const std::lock_guard<std::mutex> guard(heldLock);
    held().push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                      context.category ? context.category : "", context.line, text});
}

} // namespace

void holdBack()
{
    if (holding)
        return;
    holding = true;
    previous = qInstallMessageHandler(hold);
}

void release(bool passOn)
{
    if (!holding)
        return;
    holding = false;
    qInstallMessageHandler(previous);
    std::vector<Held> messages;
    {
        const std::lock_guard<std::mutex> guard(heldLock);
        messages.swap(held());
    }
    if (!passOn)
        return;
    for (const Held &message : messages) {
        const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                         message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace startup_messages
