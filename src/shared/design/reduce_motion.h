#pragma once

// Whether the platform asks for no animations, followed while the program runs.
//   Windows: the client-area-animation system parameter, re-read on WM_SETTINGCHANGE.
//   Linux:   org.gnome.desktop.interface enable-animations through the settings
//            portal on the session bus (absent: animations on).
//   macOS:   the accessibility reduce-motion flag.
// VELTRIX_REDUCE_MOTION=1 in the environment forces it on (tests, screenshots).
//
//     if (reduceMotion()) ...;
//     connect(ReduceMotion::instance(), &ReduceMotion::changed, this, [](bool reduce) { ... });

#include <QObject>

#include <memory>
#include <optional>

class QWidget;

namespace veltrix::ui {

class ReduceMotion : public QObject {
    Q_OBJECT
public:
    static ReduceMotion *instance();
    ~ReduceMotion() override;

    bool value() const;
    // Test seam: a fixed answer in place of the platform's (nullopt: the platform's again).
    void setOverride(std::optional<bool> reduce);

    // Called by the platform's watcher.
    void setPlatformValue(bool reduce);

    class Source {
    public:
        virtual ~Source() = default;
    };

Q_SIGNALS:
    void changed(bool reduce);

private:
    ReduceMotion();
    void publish(bool before);

    bool m_platform = false;
    bool m_forcedByEnvironment = false;
    std::optional<bool> m_override;
    std::unique_ptr<Source> m_source;
};

// Shorthand for ReduceMotion::instance()->value(); `context` is unused today
// (the setting is the platform's, not a window's) but keeps call sites honest.
bool reduceMotion(const QWidget *context = nullptr);

namespace detail {
// One implementation per platform (reduce_motion_<platform>.cpp).
std::unique_ptr<ReduceMotion::Source> startReduceMotionWatcher(ReduceMotion *target);
} // namespace detail

} // namespace veltrix::ui
