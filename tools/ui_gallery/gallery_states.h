#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace veltrix::gallery {

// One state of one element: builds its content into an empty page, then (once
// the page is on screen) puts it in that state, e.g. gives a control keyboard focus.
struct GalleryState {
    QString name; // also the PNG's file name
    QSize size;
    std::function<void(QWidget *page)> build;
    std::function<void(QWidget *page)> afterShown = {};
    bool motion = false; // shown with animations on (otherwise reduce-motion, so shots are still)
    int settleMs = 0; // extra time before the shot
};

std::vector<GalleryState> galleryStates();

} // namespace veltrix::gallery
