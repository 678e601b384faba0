#pragma once

// The two motion effects. Both honour reduceMotion() and hold a running
// animation only while something moves.
//
//     layout->addWidget(new FadeSlideIn(indexOnPage, rowWidget));  // plays once, at creation
//     new Shimmer(placeholders, parent);                             // a band over the opaque parts

#include <QWidget>

class QVariantAnimation;

namespace veltrix::ui {

// The entrance's timing: 30 ms per stagger step (steps capped at 10), then 250 ms.
int fadeSlideDelayMs(int staggerIndex);
int fadeSlideTotalMs(int staggerIndex);
// Progress 0..1 of the visible part (eased) at `elapsedMs` into the animation.
double fadeSlideProgress(int staggerIndex, int elapsedMs);

// The child fades in while sliding up from 6 % of its height below its place.
// Runs once, when created; a FadeSlideIn kept across redraws never plays again.
class FadeSlideIn : public QWidget {
    Q_OBJECT
public:
    FadeSlideIn(int staggerIndex, QWidget *child, QWidget *parent = nullptr);
    ~FadeSlideIn() override;
    QWidget *child() const { return m_child; }
    bool isRunning() const;

private:
    void finish();

    QWidget *m_child;
    QVariantAnimation *m_animation = nullptr;
};

// The child with a light band sweeping left to right over its opaque parts
// (source-atop), repeating every 1400 ms while on screen and reduce-motion is off.
// With reduce-motion on, the band stands still and the opaque parts keep its
// edge colour, so white placeholders stay visible on a light page.
class Shimmer : public QWidget {
    Q_OBJECT
public:
    explicit Shimmer(QWidget *child, QWidget *parent = nullptr);
    ~Shimmer() override;
    QWidget *child() const { return m_child; }
    bool isAnimating() const;
    // The band's position for an animation value in 0..1, in the child's pixels:
    // the gradient's start and end x for a width.
    static std::pair<double, double> bandLine(double value, double width);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRunning();

    QWidget *m_child;
    QWidget *m_overlay;
    QVariantAnimation *m_animation;
};

} // namespace veltrix::ui
