/*
 * Checks an address before passing it to the installed opener or, without one, to the desktop. A
 * refused address is logged and never reaches either.
 */
#include "shared/web_page.h"

#include "core/url_policy.h"
#include "shared/ui_log.h"

#include <QDesktopServices>
#include <QUrl>

namespace veltrix::ui {

namespace {

WebPageOpener &opener()
{
    // Created on first use, so it exists whenever a caller needs it.
    static WebPageOpener installed;
    return installed;
}

} // namespace

bool openWebPage(const QUrl &url)
{
    const QByteArray address = url.toEncoded();
    if (!isWebAddress(std::string_view(address.constData(), static_cast<size_t>(address.size())))) {
        // Cut to 200 bytes to keep the log line short.
        qCWarning(lcUi).noquote() << "Not opened, not a web address:" << QString::fromUtf8(address.left(200));
        return false;
    }
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setWebPageOpener(WebPageOpener replacement)
{
    opener() = std::move(replacement);
}

} // namespace veltrix::ui
