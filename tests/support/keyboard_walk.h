#pragma once

// A keyboard user's walk through a window: Tab from the first stop until the
// focus comes round again, noting at each stop what a screen reader would say
// and whether the focus ring is drawn around it, whole. Needs the theme
// (the focus ring) applied to the application.

#include "shared/design/focus_ring.h"
#include "shared/design/tokens.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::test {

// Makes a shown window the active one, as a user's click would. Bare Xvfb has
// no window manager: the window is mapped first, then activated by hand.
inline bool showActive(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

struct FocusStop {
    QPointer<QWidget> widget;
    std::string objectName;
    std::string name; // as the accessibility interface gives it
    bool ring = false; // the ring surrounds it
    bool ringWhole = false; // drawn around its whole edge, inside the window, cut by nothing
};

inline std::string accessibleNameOf(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

inline FocusStop focusStopOf(QWidget *widget)
{
    FocusStop stop{widget, widget->objectName().toStdString(), accessibleNameOf(widget)};
    stop.ring = ui::AppFocus::hasRing(widget);
    if (stop.ring) {
        const ui::FocusRing &ring = *ui::FocusRing::instance();
        const int w = ui::AppFocus::ringWidth;
        const QRect expected = QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()).adjusted(-w, -w, w, w);
        stop.ringWhole = ring.ringRect() == expected && ring.paintedRegion() == QRegion(expected)
                         && widget->window()->rect().contains(expected);
    }
    return stop;
}

// Tabs from the stop after the focus the window has now round to a stop
// already seen: every stop is reached with Tab.
inline std::vector<FocusStop> walkWithTab(QWidget *window, int limit = 300)
{
    std::vector<FocusStop> stops;
    QWidget *now = QApplication::focusWidget();
    QTest::keyClick(now && now->window() == window ? now : window, Qt::Key_Tab);
    for (QWidget *at = QApplication::focusWidget(); at && static_cast<int>(stops.size()) < limit;) {
        for (const FocusStop &seen : stops)
            if (seen.widget == at)
                return stops;
        QTest::qWait(0); // a page scrolled to the stop is laid out, the ring follows it
        stops.push_back(focusStopOf(at));
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
    }
    return stops;
}

// Every stop is named and ringed whole; `where` names the screen in failures.
inline void expectNamedAndRinged(const std::vector<FocusStop> &stops, const char *where)
{
    SCOPED_TRACE(where);
    EXPECT_GT(stops.size(), 1u);
    for (const FocusStop &stop : stops) {
        EXPECT_FALSE(stop.name.empty()) << "a stop without a name: " << stop.objectName;
        EXPECT_TRUE(stop.ring) << stop.objectName << " (" << stop.name << ") shows no ring";
        EXPECT_TRUE(stop.ringWhole) << stop.objectName << " (" << stop.name << ") has its ring cut";
    }
}

// What a screen reader finds in the window: each node's role, name and object.
struct AccessibleNode {
    QAccessible::Role role;
    std::string name;
    QObject *object;
};

inline void collectAccessible(QAccessibleInterface *face, std::vector<AccessibleNode> &into, int depth = 0)
{
    if (!face || depth > 64)
        return;
    into.push_back({face->role(), face->text(QAccessible::Name).toStdString(), face->object()});
    for (int i = 0; i < face->childCount(); ++i)
        collectAccessible(face->child(i), into, depth + 1);
}

inline std::vector<AccessibleNode> accessibleTree(QWidget *window)
{
    std::vector<AccessibleNode> nodes;
    collectAccessible(QAccessible::queryAccessibleInterface(window), nodes);
    return nodes;
}

// Buttons a screen reader would announce without a name (visible ones only).
inline std::vector<std::string> unnamedButtons(QWidget *window)
{
    std::vector<std::string> unnamed;
    for (const AccessibleNode &node : accessibleTree(window)) {
        const auto *widget = qobject_cast<QWidget *>(node.object);
        const bool button = node.role == QAccessible::Button || node.role == QAccessible::CheckBox
                            || node.role == QAccessible::RadioButton;
        if (button && node.name.empty() && widget && widget->isVisible())
            unnamed.push_back(widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString());
    }
    return unnamed;
}

} // namespace veltrix::test
