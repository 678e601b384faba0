#pragma once

#include "data/models/tally.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace veltrix {

class TallyRepository;
class WaitingCubit;

// Under a linked company: how many of its vouchers made in the app still wait
// to go into Tally, and how many Tally refused. Takes no space while there are
// none. A button whose name is its sentence: clicking it (or Enter, Space)
// opens the dialog that lists them.
class WaitingLine : public QAbstractButton {
    Q_OBJECT

public:
    WaitingLine(TallyRepository &repository, std::string companyId, QWidget *parent = nullptr);
    ~WaitingLine() override;

    WaitingCubit &cubit() const { return *m_cubit; }
    void openDialog();
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render(const std::vector<TallyOutboxRow> &rows);

    WaitingCubit *m_cubit;
    QWidget *m_badges;
};

// "Not yet in Tally": the waiting vouchers of one company with their state;
// a refused one can be sent again, any but one being sent can be discarded.
// Redraws from the line's holder, which it borrows and does not close.
class WaitingDialog : public QDialog {
    Q_OBJECT

public:
    WaitingDialog(WaitingCubit &cubit, QWidget *parent = nullptr);
    ~WaitingDialog() override;

    void sendAgain(const std::string &rowId);
    void discard(const std::string &rowId);
    // Grows the dialog under its "Close" button by the height of the message
    // on show, so the message covers no button; shrinks it back when it goes.
    void fitMessageRoom();

private:
    void render(const std::vector<TallyOutboxRow> &rows);
    void build(const std::vector<TallyOutboxRow> &rows);

    QPointer<WaitingCubit> m_cubit;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QSpacerItem *m_messageRoom;
    int m_roomHeight = 0;
    QWidget *m_close;
};

} // namespace veltrix
