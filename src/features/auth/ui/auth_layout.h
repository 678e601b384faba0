#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;

namespace veltrix {

// What the brand panel shows.
struct AuthBrand {
    QString title;
    QString tagline;

    // "Veltrix" and its one-line promise; the panel draws the sync arrows.
    static AuthBrand veltrix();
};

// The frame of the sign-in screen: from 900 logical units of width, two equal
// halves with the brand panel on the left and the form on the right; narrower,
// the form alone. The form sits in a centred, scrollable column at most 460 wide
// under a title and a subtitle. The choice follows the width as it changes.
class AuthLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 900;
    static constexpr int kColumnWidth = 460;

    AuthLayout(const QString &title, const QString &subtitle, const AuthBrand &brand, QWidget *form,
               QWidget *parent = nullptr);

    bool showsBrand() const;
    // Scrolls the column so that `child` is in view.
    void ensureVisible(QWidget *child);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeBrandPanel(const AuthBrand &brand);
    void chooseLayout(int width);

    QWidget *m_brand;
    QScrollArea *m_scroll;
};

} // namespace veltrix
