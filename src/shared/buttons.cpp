/*
 * Creates push and tool buttons whose look follows from dynamic properties that the style sheet
 * selects on. The push buttons all come from one helper, so a change there reaches every variant,
 * segments included. Disabling a focused control leaves a small child object on it that records
 * where the focus went; enabling it again reads and deletes that record, so the two calls work as
 * a pair. Segments are numbered by their place in the label list, and that number is their id both
 * in and out.
 */
#include "shared/buttons.h"

#include "shared/design/tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>

namespace veltrix::ui {

namespace {

QPushButton *variantButton(const QString &text, const char *variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // whichever one has the focus. A dialog that wants a button for Enter has to call setDefault
    // itself.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QPushButton *filledButton(const QString &text, QWidget *parent)
{
    return variantButton(text, "filled", parent);
}
QPushButton *outlinedButton(const QString &text, QWidget *parent)
{
    return variantButton(text, "outlined", parent);
}
QPushButton *tonalButton(const QString &text, QWidget *parent)
{
    return variantButton(text, "tonal", parent);
}
namespace {

// Where focus went when a focused control was disabled.
class FocusReturn : public QObject {
public:
    explicit FocusReturn(QWidget *control) : QObject(control) { setObjectName(QStringLiteral("focusReturn")); }
    QPointer<QWidget> movedTo;

    // Without Q_OBJECT of its own, it is told apart by its name.
    static FocusReturn *of(QWidget *control)
    {
        return dynamic_cast<FocusReturn *>(
            control->findChild<QObject *>(QStringLiteral("focusReturn"), Qt::FindDirectChildrenOnly));
    }
};

} // namespace

void setEnabledKeepingFocus(QWidget *control, bool enabled)
{
    if (enabled == control->isEnabled())
        return;
    FocusReturn *memo = FocusReturn::of(control);
    if (!enabled) {
        // Read before disabling, since Qt moves the focus away inside setEnabled(false). A control
        // without the focus gets no memo, so enabling it later moves nothing.
        const bool focused = control->hasFocus();
        control->setEnabled(false);
        if (focused) {
            if (!memo)
                memo = new FocusReturn(control);
            memo->movedTo = QApplication::focusWidget();
        }
        return;
    }
    control->setEnabled(true);
    if (!memo)
        return;
    // The focus returns only if it is still where Qt put it. When no other widget took it, both
    // sides are null, which counts as unmoved.
    if (QApplication::focusWidget() == memo->movedTo.data() && control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
    delete memo;
}

void setBusy(QPushButton *button, bool busy)
{
    // Runs even when the busy mark is unchanged: setBusy(button, false) also enables a button that
    // was never busy.
    setEnabledKeepingFocus(button, !busy);
    if (button->property("busy").toBool() == busy)
        return;
    button->setProperty("busy", busy);
    // Property selectors in the style sheet are matched at polish time.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}
QPushButton *textButton(const QString &text, QWidget *parent)
{
    return variantButton(text, "text", parent);
}
QPushButton *destructiveButton(const QString &text, QWidget *parent)
{
    return variantButton(text, "destructive", parent);
}

QPushButton *chip(const QString &text, QWidget *parent)
{
    auto *button = variantButton(text, "chip", parent);
    button->setCheckable(true);
    return button;
}

QToolButton *iconButton(IconKind kind, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    setIconButton(button, kind, tooltip);
    return button;
}

void setIconButton(QToolButton *button, IconKind kind, const QString &tooltip)
{
    // The kind is stored plus one because an unset property reads as 0: a kind of value 0 is
    // stored as 1, so a new button is not mistaken for one that already has it.
    if (button->property("iconKind").toInt() == int(kind) + 1 && button->toolTip() == tooltip)
        return;
    button->setProperty("iconKind", int(kind) + 1);
    QIcon normal = icon(kind, QColor(AppColors::text));
    normal.addPixmap(iconPixmap(kind, QColor(AppColors::outline), 18), QIcon::Disabled);
    normal.addPixmap(iconPixmap(kind, QColor(AppColors::outline), 18, 2.0), QIcon::Disabled);
    button->setIcon(normal);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
}

SegmentedButtons::SegmentedButtons(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = variantButton(labels[i], "segment", this);
        button->setCheckable(true);
        if (i == 0)
            button->setProperty("segment", QStringLiteral("first"));
        if (i == labels.size() - 1)
            button->setProperty("segment", QStringLiteral("last"));
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    if (!labels.isEmpty())
        m_group->button(0)->setChecked(true);
    // idClicked comes from clicks and not from setChecked, so setCurrent does not emit chosen; a
    // click on the segment already checked does.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedButtons::chosen);
}

// Gives -1 when the row was made without labels.
int SegmentedButtons::current() const
{
    return m_group->checkedId();
}
void SegmentedButtons::setCurrent(int index)
{
    if (auto *b = m_group->button(index))
        b->setChecked(true);
}
QPushButton *SegmentedButtons::button(int index) const
{
    return static_cast<QPushButton *>(m_group->button(index));
}

} // namespace veltrix::ui
