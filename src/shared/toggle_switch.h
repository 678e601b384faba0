#pragma once

#include <QAbstractButton>

namespace veltrix::ui {

// An on/off switch with its label to the right; Space toggles it. The track is
// `primary` when on. Its accessible name is the label.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &label = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace veltrix::ui
