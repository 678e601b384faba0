// Messages between the application code and the host's plugins. Everything
// runs on the main thread, so a message is handed to its handler at once.
#include "c_guard.h"
#include "engine_objects.h"

extern "C" {

VeltrixMessengerRef VeltrixPluginRegistrarGetMessenger(VeltrixPluginRegistrarRef registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

// Holds one callback per registrar: a second call replaces the first along with its data, and a
// null callback clears it.
void VeltrixPluginRegistrarSetDestructionHandler(VeltrixPluginRegistrarRef registrar, VeltrixVoidCallback callback,
                                                 void *userData)
{
    if (!registrar)
        return;
    registrar->onDestruction = callback;
    registrar->onDestructionData = userData;
}

bool VeltrixMessengerSend(VeltrixMessengerRef messenger, const char *channel, const uint8_t *message, size_t size)
{
    return guarded(false, [&] {
        if (!messenger || !channel || !messenger->available)
            return false;
        const auto handler = messenger->handlers.find(channel);
        if (handler == messenger->handlers.end())
            return false;
        // The null last field is the response handle: a plain send has no reply to give. The
        // struct lives on this stack frame, so its address is good only during the callback.
        const VeltrixMessage received{sizeof(VeltrixMessage), channel, message, size, nullptr};
        // The iterator is not read once the callback starts, so a handler may remove or replace
        // its own registration.
        handler->second.callback(messenger, &received, handler->second.userData);
        return true;
    });
}

// With a null or unavailable messenger the reply never runs, and userData stays the caller's to
// clean up.
bool VeltrixMessengerSendWithReply(VeltrixMessengerRef messenger, const char *channel, const uint8_t *message,
                                   size_t size, VeltrixBinaryReply reply, void *userData)
{
    return guarded(false, [&] {
        if (!messenger || !channel || !messenger->available)
            return false;
        const auto handler = messenger->handlers.find(channel);
        if (handler == messenger->handlers.end()) {
            if (reply)
                reply(nullptr, 0, userData); // nobody listens: "no answer"
            return true;
        }
        // Ownership goes to the handler: VeltrixMessengerSendResponse frees it, during the
        // callback or later, and must get it only once.
        auto *response = new VeltrixMessageResponseHandle_{reply, userData};
        const VeltrixMessage received{sizeof(VeltrixMessage), channel, message, size, response};
        handler->second.callback(messenger, &received, handler->second.userData);
        return true;
    });
}

void VeltrixMessengerSendResponse(VeltrixMessengerRef, const VeltrixMessageResponseHandle *handle, const uint8_t *data,
                                  size_t size)
{
    // Plain sends carry no handle, so a handler may answer every message alike.
    if (!handle)
        return;
    guarded(0, [&] {
        if (handle->reply)
            handle->reply(data, size, handle->userData);
        return 0;
    });
    // Outside the guarded block, so the handle goes even when the reply throws.
    delete handle;
}

void VeltrixMessengerSetCallback(VeltrixMessengerRef messenger, const char *channel, VeltrixMessageCallback callback,
                                 void *userData)
{
    guarded(0, [&] {
        if (!messenger || !channel)
            return 0;
        // A null callback is never stored, which is why the senders call what they find unchecked.
        if (callback)
            messenger->handlers[channel] = {callback, userData};
        else
            messenger->handlers.erase(channel);
        return 0;
    });
}

VeltrixMessengerRef VeltrixMessengerAddRef(VeltrixMessengerRef messenger)
{
    if (messenger)
        ++messenger->references;
    return messenger;
}

void VeltrixMessengerRelease(VeltrixMessengerRef messenger)
{
    if (messenger && --messenger->references == 0)
        delete messenger;
}

bool VeltrixMessengerIsAvailable(VeltrixMessengerRef messenger)
{
    return messenger && messenger->available;
}

// Takes no reference, so Unlock has none to give back.
VeltrixMessengerRef VeltrixMessengerLock(VeltrixMessengerRef messenger)
{
    return messenger; // one thread: the engine cannot shut down meanwhile
}

void VeltrixMessengerUnlock(VeltrixMessengerRef) { }

} // extern "C"
