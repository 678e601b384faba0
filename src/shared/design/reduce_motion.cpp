/*
 * Resolves one flag from three inputs: an override wins outright, otherwise either the environment
 * or the platform can turn it on. Both setters record value() before writing and hand it to
 * publish(), which emits changed() only when the resolved answer differs.
 */
#include "shared/design/reduce_motion.h"

#include <QtGlobal>

namespace veltrix::ui {

ReduceMotion::ReduceMotion()
{
    m_forcedByEnvironment = qEnvironmentVariableIntValue("VELTRIX_REDUCE_MOTION") == 1;
    // On Windows this calls setPlatformValue() before it returns, so the environment flag has to
    // be set first.
    m_source = detail::startReduceMotionWatcher(this);
}

ReduceMotion::~ReduceMotion() = default;

ReduceMotion *ReduceMotion::instance()
{
    // Created on first use on the UI thread and kept for the whole run.
    static ReduceMotion *instance = new ReduceMotion;
    return instance;
}

bool ReduceMotion::value() const
{
    if (m_override)
        return *m_override;
    return m_forcedByEnvironment || m_platform;
}

void ReduceMotion::setOverride(std::optional<bool> reduce)
{
    const bool before = value();
    m_override = reduce;
    publish(before);
}

void ReduceMotion::setPlatformValue(bool reduce)
{
    const bool before = value();
    m_platform = reduce;
    publish(before);
}

void ReduceMotion::publish(bool before)
{
    if (value() != before)
        Q_EMIT changed(value());
}

bool reduceMotion(const QWidget *)
{
    return ReduceMotion::instance()->value();
}

} // namespace veltrix::ui
