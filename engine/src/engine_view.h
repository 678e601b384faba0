#pragma once

#include <veltrix_engine.h>

#include <QWidget>

// The view the engine hands to the host: it holds the application's root
// widget, draws frames on request (off screen while its window is not on
// screen, as a hidden host window cannot show one) and tells the host once a
// frame has been drawn.
class EngineView : public QWidget {
    Q_OBJECT

public:
    EngineView();
    ~EngineView() override;

    // Takes over the application's root widget, which fills the view.
    void adoptRoot(QWidget *root);

    // Runs callback once after the next frame; replaces an earlier one.
    void setNextFrameCallback(VeltrixVoidCallback callback, void *userData);

    // Draws a frame soon, even when nothing changed; requests coalesce.
    void requestFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawFrame();
    void frameDrawn();

    VeltrixVoidCallback m_nextFrame = nullptr;
    void *m_nextFrameData = nullptr;
    bool m_frameRequested = false;
    bool m_frameReportQueued = false;
};
