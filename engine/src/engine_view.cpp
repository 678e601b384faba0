#include "engine_view.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

EngineView::EngineView()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Every paint of this view or of a widget inside it is a frame being
    // drawn, whichever widget asked for it.
    qApp->installEventFilter(this);
}

EngineView::~EngineView()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void EngineView::adoptRoot(QWidget *root)
{
    root->setParent(this);
    layout()->addWidget(root);
    setFocusProxy(root);
    // A root that the code already showed as a window of its own was hidden
    // by the new parent; it shows with the view now, not before.
    root->show();
}

void EngineView::setNextFrameCallback(VeltrixVoidCallback callback, void *userData)
{
    m_nextFrame = callback;
    m_nextFrameData = userData;
}

void EngineView::requestFrame()
{
    if (m_frameRequested)
        return;
    m_frameRequested = true;
    QMetaObject::invokeMethod(this, &EngineView::drawFrame, Qt::QueuedConnection);
}

void EngineView::drawFrame()
{
    m_frameRequested = false;
    const QWindow *handle = windowHandle();
    if (handle && handle->isExposed()) {
        update(); // the window system shows it
        return;
    }
    // Not on screen (the host keeps its window hidden until the first frame):
    // the widgets paint into an image, as they will paint on screen.
    const qreal ratio = devicePixelRatioF();
    QImage frame(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    render(&frame);
}

bool EngineView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_frameReportQueued && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        // Reported once the whole frame is drawn (and on screen, flushed):
        // after the event that paints it has been handled.
        m_frameReportQueued = true;
        QMetaObject::invokeMethod(this, &EngineView::frameDrawn, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void EngineView::frameDrawn()
{
    m_frameReportQueued = false;
    const VeltrixVoidCallback callback = m_nextFrame;
    void *const data = m_nextFrameData;
    m_nextFrame = nullptr;
    m_nextFrameData = nullptr;
    if (callback)
        callback(data);
}
