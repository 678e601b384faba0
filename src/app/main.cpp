/*
 * Builds one run, from the command line to a root window that is not shown yet. The API address
 * and the kind of token store are settled first, then the platform check decides whether the
 * keychain is used, and the token store goes into the backend. The backend must be open before the
 * root view, which takes references into it, and ownership of it passes to that view once it
 * exists.
 */
#include "app/main.h"

#include "app/app_icon.h"
#include "app/composition/composition.h"
#include "app/composition/launch_options.h"
#include "app/composition/session_token_store.h"
#include "app/connector_app.h"
#include "app/platform_services.h"
#include "core/keychain_token_store.h"
#include "core/prefs_store.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "shared/design/theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QLocale>

#include <iostream>
#include <string>
#include <vector>

namespace veltrix {

namespace {

constexpr int kWindowWidth = 1100;
constexpr int kWindowHeight = 820;

} // namespace

// The two conditions are tested separately, so the list holds none, one or two notices, the
// folder's before the damaged file's.
QStringList startNotices(const PrefsStore &prefs)
{
    QStringList notices;
    if (const auto &why = prefs.unwritable())
        notices << QStringLiteral("Veltrix cannot save anything in its data folder %1 (%2), so it will not remember "
                                  "your sign-in or your settings: you will be asked to sign in again the next time it "
                                  "starts.")
                       .arg(QDir::toNativeSeparators(prefs.folder()), QString::fromStdString(*why));
    if (const auto &copy = prefs.damagedCopy())
        notices << QStringLiteral("Veltrix could not read its saved settings and started without them; the damaged "
                                  "file is kept as %1.")
                       .arg(QDir::toNativeSeparators(*copy));
    return notices;
}

QWidget *veltrixMain(int argc, const char *const *argv)
{
    std::vector<std::string> arguments(argv, argv + argc);

    QUrl apiUrl;
    TokenStoreKind storeKind = TokenStoreKind::keychain;
    // A LaunchError ends the run before anything is registered or opened, so nothing has to be
    // undone; the program's main turns the null into exit code 2.
    try {
        apiUrl = launchApiBaseUrl(apiUrlSwitch(arguments));
        storeKind = tokenStoreKind();
    } catch (const LaunchError &e) {
        std::cerr << "veltrix: " << e.what() << '\n';
        return nullptr;
    }

    const PlatformServices services = registerPlatformServices(storeKind == TokenStoreKind::keychain);

    // Does not own the store. It stays null for the memory store, and the steps below that deal
    // with lost remembering are then skipped.
    SessionTokenStore *sessionTokens = nullptr;
    std::unique_ptr<TokenStore> tokens;
    if (storeKind == TokenStoreKind::memory) {
        tokens = std::make_unique<MemoryTokenStore>();
    } else {
        // When the credential check failed, null goes in where the keychain store would be.
        auto store = std::make_unique<SessionTokenStore>(services.credentialStore ? std::make_unique<KeychainTokenStore>()
                                                                                  : nullptr);
        // Taken before the move, which empties `store` but leaves the object at the same address.
        sessionTokens = store.get();
        tokens = std::move(store);
    }

    // One language for every text and number the window shows: English (United States).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ui::applyTheme(*app);
        // Title bar and task switcher; the desktop matches the window to veltrix.desktop.
        QApplication::setWindowIcon(appIcon());
        QGuiApplication::setDesktopFileName(QStringLiteral("veltrix"));
    }

    // Reading the preferences file is quick; nothing is shown before it is read.
    std::unique_ptr<Backend> backend = QCoro::waitFor(openBackend(apiUrl, std::move(tokens)));
    // Refers to the object the backend holds, not to the local pointer, so the lambda below can
    // still use it after the backend has moved into the root.
    PrefsStore &prefs = *backend->prefs;
    // Without its data folder the program keeps nothing across runs: the
    // session is not kept either, rather than half of it (a token without the
    // user and the settings that go with it).
    if (prefs.unwritable() && sessionTokens)
        sessionTokens->rememberForThisRunOnly();
    auto *root = new VeltrixApp(
        *backend->auth, *backend->tally,
        [&prefs](TallyRepository &repository, AllowedStream &allowed, bool current) {
        return createConnector(repository, prefs, allowed, current);
        },
        webAppUrl(apiUrl.toString().toStdString()));
    if (sessionTokens) {
        QObject::connect(sessionTokens, &SessionTokenStore::rememberingUnavailable, root,
                         &VeltrixApp::noteSessionNotRemembered);
        // The store may have stopped remembering before the connection existed, as through
        // rememberForThisRunOnly() above, so its present state is asked for as well.
        if (!sessionTokens->remembers())
            root->noteSessionNotRemembered();
    }
    for (const QString &notice : startNotices(prefs))
        root->noteAtStart(notice);
    root->keepAlive(std::move(backend));
    root->resize(kWindowWidth, kWindowHeight);
    return root;
}

} // namespace veltrix
