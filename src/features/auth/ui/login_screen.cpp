/*
 * Builds the sign-in form and drives it from one AuthFormCubit. Clicks and Enter reach the cubit
 * as login or togglePasswordVisibility; the result comes back through stateChanged into render,
 * which alone switches the echo mode, the banner and the busy look after construction. LoginScreen
 * makes the cubit first, because the form keeps a reference to it, then gives the form to an
 * AuthLayout that frames it. When the screen is destroyed, the cubit is closed and the password
 * field emptied before the child widgets go.
 */
#include "features/auth/ui/login_screen.h"

#include "features/auth/auth_form_cubit.h"
#include "features/auth/login_validators.h"
#include "features/auth/ui/auth_error_banner.h"
#include "features/auth/ui/auth_icons.h"
#include "features/auth/ui/auth_layout.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/skeleton.h"
#include "shared/text_field.h"
#include "shared/text_lines.h"
#include "shared/validation.h"
#include "shared/web_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace veltrix {

namespace login_detail {

namespace {

// Keeps a shown password out of the clipboard and out of drags: copy and cut do
// nothing, there is no context menu to offer them.
class NoCopyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Both events matter. Accepting ShortcutOverride tells Qt the key belongs to this field,
        // so no shortcut elsewhere takes it; the KeyPress that follows is then swallowed here,
        // before QLineEdit can act on it.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Turns a validator's "nothing wrong" into an empty string for the TextField callbacks. A blank
// password gives "Password is required"; an acceptable one gives an empty text.
QString errorText(const std::optional<QString> &error)
{
    return error.value_or(QString());
}

} // namespace

// The fields, the failure banner, the "Log in" button and the registration link.
// Passive: it redraws from the form's state and calls the cubit.
class LoginForm : public QWidget {
public:
    LoginForm(AuthFormCubit &cubit, QString webAppUrl, QWidget *parent = nullptr)
        : QWidget(parent), m_cubit(cubit), m_webAppUrl(std::move(webAppUrl))
    {
        setObjectName(QStringLiteral("loginForm"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);

        m_notice = new ui::HelperText({}, this);
        m_notice->setObjectName(QStringLiteral("loginNotice"));
        m_notice->hide();
        column->addWidget(m_notice);

        m_email = new ui::TextField(QStringLiteral("Email"), this);
        m_email->setObjectName(QStringLiteral("emailField"));
        QLineEdit *email = m_email->lineEdit();
        email->setObjectName(QStringLiteral("emailInput"));
        email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        m_email->setLeadingIcon(authIcon(AuthIcon::mail, QColor(ui::AppColors::mutedText)));
        m_email->setValidator([](const QString &value) { return errorText(validateEmail(value)); });
        column->addWidget(m_email);

        m_password = new ui::TextField(QStringLiteral("Password"), this);
        m_password->setObjectName(QStringLiteral("passwordField"));
        QLineEdit *password = m_password->lineEdit();
        password->setObjectName(QStringLiteral("passwordInput"));
        password->setEchoMode(QLineEdit::Password);
        password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                      | Qt::ImhNoAutoUppercase);
        // The context menu and dragging are ways to copy text that the key filter does not see, so
        // they are switched off separately. The filter has the line edit as its parent and is
        // deleted with it.
        password->setContextMenuPolicy(Qt::NoContextMenu);
        password->setDragEnabled(false);
        password->installEventFilter(new NoCopyFilter(password));
        m_password->setLeadingIcon(authIcon(AuthIcon::lock, QColor(ui::AppColors::mutedText)));
        m_password->setValidator([](const QString &value) { return errorText(validatePassword(value)); });

        m_eye = new QToolButton(password);
        m_eye->setObjectName(QStringLiteral("passwordVisibilityButton"));
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setAutoRaise(true);
        m_eye->setIconSize(QSize(18, 18));
        m_eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
        // The eye is a child lying over the line edit, outside any layout. This right margin keeps
        // typed text from running beneath it.
        password->setTextMargins(password->textMargins().left(), 0, 30, 0);
        // Installed after m_eye is created, because a resize of the line edit calls placeEye,
        // which uses it.
        password->installEventFilter(this);
        // The click only asks the cubit; the echo mode and icon follow in render, so they cannot
        // disagree with the state.
        connect(m_eye, &QToolButton::clicked, this, [this] { m_cubit.togglePasswordVisibility(); });
        column->addWidget(m_password);

        m_banner = new AuthErrorBanner({}, this);
        m_banner->hide();
        column->addWidget(m_banner);

        m_submit = ui::filledButton(QStringLiteral("Log in"), this);
        m_submit->setObjectName(QStringLiteral("loginButton"));
        m_submit->setFixedHeight(50);
        m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_submit->setDefault(false);
        // In a dialog, an auto-default button would also react to Enter in the e-mail field, which
        // should only move the focus on.
        m_submit->setAutoDefault(false);
        // A layout on the button itself centres the spinner where the label stands; render clears
        // the label while the spinner shows.
        auto *spinnerRow = new QHBoxLayout(m_submit);
        spinnerRow->setContentsMargins(0, 0, 0, 0);
        m_spinner = new ui::InlineSpinner(Qt::white, m_submit);
        m_spinner->setObjectName(QStringLiteral("loginSpinner"));
        m_spinner->hide();
        spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
        column->addWidget(m_submit);

        m_register = ui::textButton(QStringLiteral("No account yet? Create one on the web"), this);
        m_register->setObjectName(QStringLiteral("registerLink"));
        column->addWidget(m_register, 0, Qt::AlignHCenter);

        // Enter in the e-mail moves on; Enter in the password submits.
        connect(email, &QLineEdit::returnPressed, password, [password] { password->setFocus(Qt::TabFocusReason); });
        connect(password, &QLineEdit::returnPressed, this, &LoginForm::submit);
        connect(m_submit, &QPushButton::clicked, this, &LoginForm::submit);
        // The fragment is appended as it stands, with no separator added: a base address ending in
        // "/" becomes one ending in "/#/register".
        connect(m_register, &QPushButton::clicked, this,
                [this] { ui::openWebPage(QUrl(m_webAppUrl + QStringLiteral("#/register"))); });
        // Once touched, a field is checked again at every change.
        connect(email, &QLineEdit::textEdited, m_email, [this] { m_email->validate(); });
        // textEdited reports the user's typing but not setText, so emptying the field in
        // wipePassword does not run this check.
        connect(password, &QLineEdit::textEdited, m_password, [this] { m_password->validate(); });

        setFocusProxy(email);
        // Connecting delivers only later changes, so the starting state is drawn by hand. It comes
        // last because render touches the password field, eye, banner, button and spinner, which
        // must all exist.
        render(m_cubit.state());
        connect(&m_cubit, &AuthFormCubit::stateChanged, this, &LoginForm::render);
    }

    // The child widgets are deleted only after this body, in the base destructor, so the line edit
    // is still there to be emptied.
    ~LoginForm() override { wipePassword(); }

    void wipePassword()
    {
        // setText also drops the undo history, which would otherwise keep the text.
        m_password->lineEdit()->setText(QString());
    }

    void showNotice(const QString &notice)
    {
        m_notice->setText(notice);
        // An empty notice hides the line, so it takes no room above the e-mail field.
        m_notice->setVisible(!notice.isEmpty());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only watches: the event goes on to the line edit, which still has to handle its own
        // resize.
        if (watched == m_password->lineEdit() && event->type() == QEvent::Resize)
            placeEye();
        return QWidget::eventFilter(watched, event);
    }

private:
    void placeEye()
    {
        QLineEdit *edit = m_password->lineEdit();
        const QSize size = m_eye->sizeHint();
        // Six pixels from the right edge and centred in height. In a field of 300 × 40, a 22 × 22
        // button goes to x = 272, y = 9.
        m_eye->move(edit->width() - size.width() - 6, (edit->height() - size.height()) / 2);
    }

    void submit()
    {
        // Enter in the password field can still arrive here while a sign-in runs. Returning first
        // also avoids checking the fields again.
        if (m_cubit.state().status == SubmitStatus::submitting)
            return;
        if (!ui::validateForm(this))
            return;
        // The returned task is not awaited; progress and outcome arrive through render. The
        // password is passed exactly as typed, blanks included.
        m_cubit.login(m_email->text().toStdString(), m_password->text().toStdString());
    }

    void render(const AuthFormState &state)
    {
        const bool obscure = state.obscurePassword;
        m_password->lineEdit()->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
        const QString tip = obscure ? QStringLiteral("Show password") : QStringLiteral("Hide password");
        // The icon and tip name what a click will do, not the present state: a hidden password
        // shows the open eye and "Show password".
        m_eye->setIcon(authIcon(obscure ? AuthIcon::eye : AuthIcon::eyeOff, QColor(ui::AppColors::mutedText)));
        m_eye->setToolTip(tip);
        m_eye->setAccessibleName(tip);
        placeEye();

        // The error is tested as well because it is dereferenced below; a failure without a
        // sentence shows no banner. A new submission leaves the failure status, which hides the
        // old banner.
        const bool failed = state.status == SubmitStatus::failure && state.error;
        if (failed)
            m_banner->setMessage(QString::fromStdString(*state.error));
        m_banner->setVisible(failed);

        const bool busy = state.status == SubmitStatus::submitting;
        ui::setBusy(m_submit, busy);
        m_submit->setText(busy ? QString() : QStringLiteral("Log in"));
        // Set explicitly because the visible text is empty while busy, and the button must keep a
        // name for screen readers.
        m_submit->setAccessibleName(QStringLiteral("Log in"));
        m_spinner->setVisible(busy);
    }

    AuthFormCubit &m_cubit;
    QString m_webAppUrl;
    ui::HelperText *m_notice;
    ui::TextField *m_email;
    ui::TextField *m_password;
    QToolButton *m_eye;
    AuthErrorBanner *m_banner;
    QPushButton *m_submit;
    ui::InlineSpinner *m_spinner;
    QPushButton *m_register;
};

} // namespace login_detail

LoginScreen::LoginScreen(AuthRepository &repository, AuthBloc &bloc, QString webAppUrl, QWidget *parent)
    : QWidget(parent), m_cubit(new AuthFormCubit(repository, bloc, this))
{
    setObjectName(QStringLiteral("loginScreen"));
    // Created without a parent; AuthLayout takes it into its column, which then owns it.
    m_form = new login_detail::LoginForm(*m_cubit, std::move(webAppUrl));
    m_layout = new AuthLayout(QStringLiteral("Sign in to connect Tally"),
                              QStringLiteral("Use the same email and password as on the web or the phone app"),
                              AuthBrand::veltrix(), m_form, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_layout);
    // The form passes focus on to the e-mail input, so focusing the screen puts the cursor there.
    setFocusProxy(m_form);
}

LoginScreen::~LoginScreen()
{
    // The cubit is closed first, while it and the form both still exist; as children of the screen
    // they are deleted after this body.
    m_cubit->close();
    m_form->wipePassword();
}

void LoginScreen::showNotice(const QString &text)
{
    m_form->showNotice(text);
}

} // namespace veltrix
