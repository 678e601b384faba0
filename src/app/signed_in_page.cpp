/*
 * Shows who is signed in and passes a click on "Sign out" to the AuthBloc as an event. The page
 * does not change or close itself; the text is copied from the user once, in the constructor.
 */
#include "app/signed_in_page.h"

#include "data/models/app_user.h"
#include "features/auth/auth_bloc.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/text_lines.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrix {

SignedInPage::SignedInPage(const AppUser &user, AuthBloc &bloc, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectorHome"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);

    // Without a full name the email stands in, and then appears in both lines.
    const QString name = QString::fromStdString(user.fullName.empty() ? user.email : user.fullName);
    auto *title = new QLabel(QStringLiteral("Signed in as %1").arg(name), this);
    title->setObjectName(QStringLiteral("homeUserName"));
    // Otherwise QLabel guesses the format, and a name containing tags could be drawn as rich text.
    title->setTextFormat(Qt::PlainText);
    ui::applyTextRole(title, ui::TextRole::headlineMedium);
    auto *firm = new ui::HelperText(QString::fromStdString(user.firmName) + QStringLiteral(" · ")
                                        + QString::fromStdString(user.email),
                                    this);
    firm->setTextFormat(Qt::PlainText);
    firm->setObjectName(QStringLiteral("homeFirm"));

    auto *signOut = ui::outlinedButton(QStringLiteral("Sign out"), this);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    // The bloc is captured by reference and must outlive the page; the connection ends with the
    // page.
    connect(signOut, &QPushButton::clicked, this, [&bloc] { bloc.add(AuthLogoutRequested{}); });

    layout->addWidget(title);
    layout->addWidget(firm);
    layout->addSpacing(8);
    layout->addWidget(signOut, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

} // namespace veltrix
