#pragma once

#include "shared/design/icons.h"

#include <QWidget>

class QLabel;

namespace veltrix::ui {

// Centred: the icon in a `primarySoft` circle, a 16-semibold title and a muted message.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(IconKind icon, const QString &title, const QString &message, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &message);
    QString title() const;

private:
    QLabel *m_title;
    QLabel *m_message;
};

} // namespace veltrix::ui
