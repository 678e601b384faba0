#pragma once

#include "shared/design/tokens.h"

#include <QLabel>

namespace veltrix::ui {

// A short status on a rounded chip in one of the five tones; a screen reader reads its text.
class StatusBadge : public QLabel {
    Q_OBJECT
public:
    StatusBadge(const QString &text, BadgeTone tone, QWidget *parent = nullptr);
    void setStatus(const QString &text, BadgeTone tone);
    BadgeTone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BadgeTone m_tone;
};

} // namespace veltrix::ui
