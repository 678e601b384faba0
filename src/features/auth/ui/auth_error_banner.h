#pragma once

#include <QFrame>

class QLabel;

namespace veltrix {

// Why the last sign-in failed: the sentence beside an error mark, on the error
// container colour. Announced to screen readers as an alert.
class AuthErrorBanner : public QFrame {
    Q_OBJECT
public:
    explicit AuthErrorBanner(const QString &message, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const;

private:
    QLabel *m_text;
};

} // namespace veltrix
