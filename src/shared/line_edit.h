#pragma once

#include <QIcon>
#include <QLineEdit>

namespace veltrix::ui {

// A text field that may show a small picture before its text (a mail, a lock,
// a magnifier). The picture is painted by the field itself, not added as an
// action: an action would be a nameless button to a screen reader, and the
// picture only decorates what the field's name already says.
class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);
    void setLeadingIcon(const QIcon &icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
};

} // namespace veltrix::ui
