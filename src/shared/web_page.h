#pragma once

#include <functional>

class QUrl;

namespace veltrix::ui {

// Opens a page in the user's browser. Only absolute http and https addresses
// are opened (core/url_policy.h): anything else handed to the system could
// start a program instead of the browser. False when refused or not opened.
bool openWebPage(const QUrl &url);

// What opens an address that passed the check: the desktop's opener unless
// the program was given another (the Windows host's URL opener plugin). A
// null function restores the desktop's.
using WebPageOpener = std::function<bool(const QUrl &)>;
void setWebPageOpener(WebPageOpener opener);

} // namespace veltrix::ui
