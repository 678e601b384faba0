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

// A one-line label that cuts its text with an ellipsis to the width it gets;
// the whole text stays its tooltip and accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

} // namespace veltrix::ui
