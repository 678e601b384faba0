// Linux: the desktop's enable-animations setting through the XDG settings portal.
// Read once without blocking at start, then followed through SettingChanged. No
// session bus, no portal or no such key: animations stay on.

#include "shared/design/reduce_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace veltrix::ui::detail {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString settingNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString settingKey = QStringLiteral("enable-animations");

// Read() wraps the value in one variant more than ReadOne(); unwrap all of them.
QVariant unwrap(QVariant value)
{
    // Peels one layer per pass and stops at the first value that is not a QDBusVariant. A bool
    // inside two variants takes two passes; a bare bool comes back unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Owned by the ReduceMotion it reports to, through m_source, so it has no QObject parent and
// m_target outlives it.
class PortalWatcher : public QObject, public ReduceMotion::Source {
    Q_OBJECT
public:
    explicit PortalWatcher(ReduceMotion *target) : m_target(target)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus nothing is ever reported, and the target keeps its initial false.
        if (!bus.isConnected())
            return;
        // Subscribed before the first read is sent, so a change made while that read is pending
        // still arrives.
        bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                                           QStringLiteral("Read"));
        read << settingNamespace << settingKey;
        // The reply comes through the event loop or fails after 2000 ms; until then value()
        // answers as if animations were on. Parenting the watcher to this object ties a pending
        // call to its lifetime.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            QDBusPendingReply<QVariant> reply = *call;
            if (!reply.isError())
                apply(unwrap(reply.value()));
        });
    }

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        // The signal also reports other desktop settings, so both group and key have to match.
        if (group == settingNamespace && key == settingKey)
            apply(unwrap(value.variant()));
    }

private:
    void apply(const QVariant &value)
    {
        // The setting says "animations enabled" while the target wants "reduce", hence the
        // negation: false here becomes setPlatformValue(true). A value that is not a bool is
        // ignored and the last known answer stays.
        if (value.metaType().id() == QMetaType::Bool)
            m_target->setPlatformValue(!value.toBool());
    }

    ReduceMotion *m_target;
};

} // namespace

std::unique_ptr<ReduceMotion::Source> startReduceMotionWatcher(ReduceMotion *target)
{
    return std::make_unique<PortalWatcher>(target);
}

} // namespace veltrix::ui::detail

#include "reduce_motion_linux.moc"
