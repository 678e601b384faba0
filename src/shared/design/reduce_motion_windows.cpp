// Windows: SPI_GETCLIENTAREAANIMATION (Settings > Accessibility > Visual effects >
// Animation effects), read at start and again on every WM_SETTINGCHANGE.

#include "shared/design/reduce_motion.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace veltrix::ui::detail {

namespace {

bool animationsOff()
{
    BOOL enabled = TRUE;
    // A failed query counts as animations on, the same default as on the other platform.
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return false;
    return !enabled;
}

class SettingChangeFilter : public QAbstractNativeEventFilter, public ReduceMotion::Source {
public:
    explicit SettingChangeFilter(ReduceMotion *target) : m_target(target)
    {
        // Synchronous, so the first value() call already sees the system's setting. Without an
        // application object that start value is the only one.
        m_target->setPlatformValue(animationsOff());
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SettingChangeFilter() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The type is compared first because `message` is a MSG only for that event type.
        // Unrelated setting changes also cause a re-read, which is harmless: the target signals
        // only a different result.
        if (eventType == "windows_generic_MSG" && static_cast<MSG *>(message)->message == WM_SETTINGCHANGE)
            m_target->setPlatformValue(animationsOff());
        // False lets Qt and other filters handle the message as well.
        return false;
    }

private:
    ReduceMotion *m_target;
};

} // namespace

std::unique_ptr<ReduceMotion::Source> startReduceMotionWatcher(ReduceMotion *target)
{
    return std::make_unique<SettingChangeFilter>(target);
}

} // namespace veltrix::ui::detail
