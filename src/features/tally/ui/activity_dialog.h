#pragma once

#include "features/tally/sync/activity_log.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace veltrix {

class VeltrixCubit;

// "Activity": the connector's recent events, newest first, redrawn whenever the
// controller notes one; "Copy diagnostics" puts the diagnostics report on the
// clipboard. A passive view: it reads the controller and keeps nothing.
class ActivityDialog : public QDialog {
    Q_OBJECT

public:
    explicit ActivityDialog(VeltrixCubit &cubit, QWidget *parent = nullptr);

    void render(const std::vector<ActivityEvent> &newestFirst);
    // The report "Copy diagnostics" copies.
    QString diagnostics() const;
    void copyDiagnostics();

    // Opens the dialog over `parent`'s window, deleted when closed.
    static ActivityDialog *open(VeltrixCubit &cubit, QWidget *parent);

private:
    QPointer<VeltrixCubit> m_cubit;
    QListWidget *m_list;
    QLabel *m_empty;
    QLabel *m_copied;
};

} // namespace veltrix
