/*
 * Runs two animations around a child widget: an entrance that fades it in while it rises into
 * place, and a band of light that sweeps over placeholder boxes. FadeSlideIn feeds elapsed time
 * through fadeSlideProgress into a graphics effect, then drops both effect and animation. Shimmer
 * loops a value from 0 to 1, which its overlay turns into a gradient through bandLine. Both follow
 * ReduceMotion while they live: the entrance jumps to its end, and the shimmer stands still.
 */
#include "shared/design/motion.h"

#include "shared/design/reduce_motion.h"
#include "shared/design/tokens.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace veltrix::ui {

namespace {

constexpr int entranceMs = 250;
constexpr int shimmerPeriodMs = 1400;

// Opacity and a downward offset in one effect, removed when the entrance ends
// (an effect makes every later paint slower).
class FadeSlideEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setProgress(double progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const double height = boundingRect().height();
        painter->save();
        painter->setOpacity(m_progress);
        // The offset shrinks as progress grows: a source 100 high starts 6 below its place, is 3
        // below at 0.5 and arrives at 1.
        painter->drawPixmap(offset + QPointF(0, 0.06 * height * (1.0 - m_progress)), pixmap);
        painter->restore();
    }

private:
    double m_progress = 0;
};

} // namespace

int fadeSlideDelayMs(int staggerIndex)
{
    // The clamp caps the wait for long lists: index 3 waits 90 ms, index 10 and beyond 300 ms, and
    // a negative index starts at once.
    return 30 * std::clamp(staggerIndex, 0, 10);
}
int fadeSlideTotalMs(int staggerIndex)
{
    return fadeSlideDelayMs(staggerIndex) + entranceMs;
}

// Maps time since the start, delay included, to eased progress. For index 2 the delay is 60 and
// the total 310; at 185 ms half of the entrance proper has passed, and OutCubic turns 0.5 into
// 0.875. The total is at least 250, so the divisions never meet zero.
double fadeSlideProgress(int staggerIndex, int elapsedMs)
{
    const double total = fadeSlideTotalMs(staggerIndex);
    const double start = fadeSlideDelayMs(staggerIndex) / total;
    const double t = std::clamp(elapsedMs / total, 0.0, 1.0);
    if (t <= start)
        return 0.0;
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress((t - start) / (1.0 - start));
}

FadeSlideIn::FadeSlideIn(int staggerIndex, QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // With reduced motion neither effect nor animation is made, and the child shows in place at
    // once.
    if (reduceMotion(this))
        return;
    auto *effect = new FadeSlideEffect(this);
    effect->setProgress(0);
    setGraphicsEffect(effect);
    m_animation = new QVariantAnimation(this);
    // The value runs from 0 to the total over as many milliseconds, so it reads as elapsed time.
    // Easing belongs in fadeSlideProgress; a curve set here as well would apply twice.
    m_animation->setStartValue(0);
    m_animation->setEndValue(fadeSlideTotalMs(staggerIndex));
    m_animation->setDuration(fadeSlideTotalMs(staggerIndex));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this, staggerIndex, effect](const QVariant &v) {
        effect->setProgress(fadeSlideProgress(staggerIndex, v.toInt()));
    });
    connect(m_animation, &QVariantAnimation::finished, this, &FadeSlideIn::finish);
    connect(ReduceMotion::instance(), &ReduceMotion::changed, this, [this](bool reduce) {
        if (reduce)
            finish();
    });
    m_animation->start();
}

FadeSlideIn::~FadeSlideIn() = default;

bool FadeSlideIn::isRunning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void FadeSlideIn::finish()
{
    // Both the animation's end and a ReduceMotion change lead here, so a repeated call must do
    // nothing.
    if (!m_animation)
        return;
    // Stopping comes before the effect goes, because the valueChanged handler holds a plain
    // pointer to it.
    m_animation->stop();
    // This may be running inside the animation's own finished signal, so deletion waits for the
    // event loop.
    m_animation->deleteLater();
    m_animation = nullptr;
    // Clearing the effect also deletes it, and the child then paints directly at full opacity.
    setGraphicsEffect(nullptr);
    disconnect(ReduceMotion::instance(), nullptr, this, nullptr);
}

namespace {

// Paints the child's own rendering again with the band composed over its opaque
// pixels; it sits on top of the child and takes no input.
class ShimmerOverlay : public QWidget {
public:
    ShimmerOverlay(QWidget *child, QVariantAnimation *animation, QWidget *parent)
        : QWidget(parent), m_child(child), m_animation(animation)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // Without DrawWindowBackground the gaps between the boxes stay transparent, and
            // SourceAtop then colours only what the child painted. The overlay is the child's
            // sibling, so this does not render the overlay into itself.
            m_child->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            if (m_animation->state() == QAbstractAnimation::Running) {
                const auto [x1, x2] = Shimmer::bandLine(m_animation->currentValue().toDouble(), width());
                QLinearGradient band(QPointF(x1, height() / 2.0), QPointF(x2, height() / 2.0));
                band.setColorAt(0.2, QColor(AppColors::divider));
                band.setColorAt(0.5, QColor(AppColors::pageBackground));
                band.setColorAt(0.8, QColor(AppColors::divider));
                p.fillRect(QRectF(0, 0, width(), height()), band);
            } else {
                // Standing still, the boxes keep the band's edge colour: white
                // boxes would vanish on the page's near-white background.
                p.fillRect(QRectF(0, 0, width(), height()), QColor(AppColors::divider));
            }
        }
        QPainter(this).drawImage(0, 0, image);
    }

private:
    QWidget *m_child;
    QVariantAnimation *m_animation;
};

} // namespace

Shimmer::Shimmer(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_animation(new QVariantAnimation(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_overlay = new ShimmerOverlay(child, m_animation, this);
    // An explicit hide keeps the overlay from appearing along with its parent; updateRunning shows
    // it once it has a geometry.
    m_overlay->hide();
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(shimmerPeriodMs);
    // Loops until stopped, so updateRunning has to stop it when the widget is hidden.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, m_overlay, qOverload<>(&QWidget::update));
    connect(ReduceMotion::instance(), &ReduceMotion::changed, this, &Shimmer::updateRunning);
}

Shimmer::~Shimmer() = default;

bool Shimmer::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Gives the gradient's two ends in pixels, always half a width apart. At width 300 they are -150
// and 0 for value 0, 75 and 225 for 0.5, and 300 and 450 for 1: the band starts and ends outside
// the widget, so the loop's jump back is not seen.
std::pair<double, double> Shimmer::bandLine(double value, double width)
{
    // In units where -1 is the left edge and +1 the right edge.
    const auto toPixels = [width](double unit) { return (unit + 1.0) / 2.0 * width; };
    return {toPixels(3 * value - 2), toPixels(3 * value - 1)};
}

void Shimmer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateRunning();
}

void Shimmer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

void Shimmer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is not in the layout, so it must be resized by hand to keep covering the child.
    m_overlay->setGeometry(rect());
}

void Shimmer::updateRunning()
{
    const bool run = isVisible() && !reduceMotion(this);
    if (run && !isAnimating()) {
        m_animation->start();
    } else if (!run && isAnimating()) {
        m_animation->stop();
        // Stopping emits no valueChanged, so the repaint in the flat colour has to be asked for.
        m_overlay->update(); // the band stands still, the boxes stay in view
    }
    // Runs even with reduced motion, since the overlay also paints the still boxes. isHidden stays
    // false when only the parent is hidden, so this happens on the first show alone.
    if (isVisible() && m_overlay->isHidden()) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
    }
}

} // namespace veltrix::ui
