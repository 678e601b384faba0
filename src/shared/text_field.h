#pragma once

// A labelled text field: label above, a white field with a 1-unit border
// (`primary` while focused, red on error), and a line under it for help or error.
//
//     auto *email = new TextField("E-mail address");
//     email->setValidator([](const QString &t) { return t.isEmpty() ? "Enter your e-mail address." : QString(); });
//     email->lineEdit()->setObjectName("emailField");
//
// validateForm (shared/validation.h) finds these fields and runs their validators.

#include <QWidget>

#include <functional>

class QIcon;
class QLabel;
class QLineEdit;

namespace veltrix::ui {

class ErrorText;
class HelperText;

class TextField : public QWidget {
    Q_OBJECT
public:
    // Returns the error text for a value, or an empty text when it is valid.
    using Validator = std::function<QString(const QString &)>;

    explicit TextField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    // A picture before the text, which only decorates (no control of its own).
    void setLeadingIcon(const QIcon &icon);
    QString text() const;
    void setText(const QString &text);
    void setHelperText(const QString &text);
    void setValidator(Validator validator) { m_validator = std::move(validator); }

    // Runs the validator, shows or clears its error, returns true when valid.
    bool validate();
    void setError(const QString &message);
    QString error() const { return m_error; }
    bool hasError() const { return !m_error.isEmpty(); }

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    HelperText *m_helper;
    ErrorText *m_errorLine;
    Validator m_validator;
    QString m_error;
};

} // namespace veltrix::ui
