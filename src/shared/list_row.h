#pragma once

// A list entry: leading view, title, subtitle and actions. While the window is
// narrower than 720 units the actions move under the entry, right-aligned and
// wrapping; the switch follows the window live.
//
//     auto *row = new ListRow(avatar, "Acme Traders", "Synced 2 min ago", {syncButton, menuButton});

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace veltrix::ui {

class ListRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int narrowBelow = 720;
    // The narrow layout applies for this window width.
    static bool isNarrowFor(int windowWidth, bool hasActions) { return hasActions && windowWidth < narrowBelow; }

    ListRow(QWidget *leading, const QString &title, const QString &subtitle, const QList<QWidget *> &actions,
            QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    // Adds a widget under the subtitle, in the text column (status lines richer than one text).
    void addSubtitleWidget(QWidget *widget);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *actionsBox() const { return m_actions; }
    bool isNarrow() const { return m_narrow; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();
    void applyWidth();

    QGridLayout *m_grid;
    QVBoxLayout *m_text;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_actions = nullptr;
    QWidget *m_watchedWindow = nullptr;
    bool m_narrow = false;
};

} // namespace veltrix::ui
