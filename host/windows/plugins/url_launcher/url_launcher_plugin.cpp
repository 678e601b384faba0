/*
 * Answers messages on the URL launcher channel. The payload is taken as a UTF-8 address, checked
 * against the web address policy, converted to UTF-16 and handed to the shell's open verb. The
 * reply is one byte: 1 when the shell reports success, 0 for a refused address, a failed
 * conversion or an exception.
 */
#include "url_launcher_plugin.h"

#include "url_policy.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>

namespace {

std::wstring utf16FromUtf8(std::string_view text)
{
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

bool openInBrowser(std::string_view address)
{
    if (!veltrix::isWebAddress(address))
        return false;
    const std::wstring wide = utf16FromUtf8(address);
    // Invalid UTF-8 ends here too: MB_ERR_INVALID_CHARS makes the conversion fail instead of
    // substituting characters, so no altered address is opened.
    if (wide.empty())
        return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32; // ShellExecute's way of saying it worked
}

void onMessage(VeltrixMessengerRef messenger, const VeltrixMessage *message, void *)
{
    uint8_t opened = 0;
    try {
        const std::string_view address(reinterpret_cast<const char *>(message->message), message->message_size);
        opened = message->message && openInBrowser(address) ? 1 : 0;
    } catch (...) {
        opened = 0; // nothing may escape into the engine
    }
    // Sent after the catch block, so a failure is answered as well and the sender is not left
    // waiting.
    VeltrixMessengerSendResponse(messenger, message->response_handle, &opened, sizeof(opened));
}

} // namespace

void UrlLauncherPluginRegisterWithRegistrar(VeltrixPluginRegistrarRef registrar)
{
    VeltrixMessengerRef messenger = VeltrixPluginRegistrarGetMessenger(registrar);
    if (!messenger)
        return;
    VeltrixMessengerSetCallback(messenger, VELTRIX_URL_LAUNCHER_CHANNEL, onMessage, nullptr);
}
