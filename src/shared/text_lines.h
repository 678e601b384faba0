#pragma once

#include <QLabel>

namespace veltrix::ui {

// A help line under a control: 12, muted, wrapping.
class HelperText : public QLabel {
    Q_OBJECT
public:
    explicit HelperText(const QString &text, QWidget *parent = nullptr);
};

// An error line: 12 in the error colour, wrapping, hidden while empty.
class ErrorText : public QLabel {
    Q_OBJECT
public:
    explicit ErrorText(const QString &text = {}, QWidget *parent = nullptr);
    void setMessage(const QString &text);
};

} // namespace veltrix::ui
