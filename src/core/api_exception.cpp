/*
 * Turns whatever was caught into one sentence for the user, and builds the HttpFailure that the
 * client throws. from() hands the exception to map(), which rethrows it and picks a handler by
 * type. HTTP failures go through fromHttpFailure, which prefers the service's own message to one
 * chosen by status. What no handler can put into words ends in unexpected(), which logs the detail
 * and shows the user only the type's name.
 */
#include "core/api_exception.h"

#include "core/http_failure.h"
#include "core/service_log.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QString>

#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace veltrix {

namespace {

const char *const kOffline = "Cannot reach the server. Check your internet connection.";
const char *const kSlow = "The server took too long to answer. Please try again.";
const char *const kNotResent = "The connection to the server was lost before it answered, so the request was not "
                               "sent a second time. Please try again in a moment.";

// "veltrix::JsonReadError" -> "JsonReadError": the namespace tells the user nothing.
std::string shortTypeName(const char *mangled)
{
    std::string name = mangled ? mangled : "unknown";
#if defined(__GNUG__)
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below, which also accepts the
    // null returned on failure. In that case the raw name is kept.
    char *demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status == 0 && demangled)
        name = demangled;
    std::free(demangled);
#endif
    // Names with template arguments stay whole, because the last "::" may lie inside the brackets:
    // "a::Box<b::Item>" would be cut to "Item>".
    if (name.find('<') == std::string::npos) {
        const auto colon = name.rfind("::");
        if (colon != std::string::npos)
            name = name.substr(colon + 2);
    }
    return name;
}

std::string currentTypeName()
{
#if defined(__GNUG__)
    // This gives a type only while an exception is being handled, as in map()'s last handler. It
    // can name types outside std::exception, so a thrown int is reported as "int".
    if (const std::type_info *type = abi::__cxa_current_exception_type())
        return shortTypeName(type->name());
#endif
    return "unknown";
}

ApiException unexpected(const std::string &typeName, const std::string &text)
{
    // The original text goes to the log alone; the sentence returned below carries just the type.
    qCWarning(lcService).noquote() << QString::fromStdString("Unexpected " + typeName + ": " + text);
    return ApiException("Something went wrong (" + typeName
                        + "). Please try again; if it keeps happening, report this message.");
}

bool isBlank(const std::string &text)
{
    // trimmed() works on Unicode characters, so a text made only of no-break spaces is blank too.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().isEmpty();
}

std::string textForm(const nlohmann::json &value)
{
    // A string is taken as it is, since dump() would wrap it in JSON quotes; a numeric code such
    // as 42 becomes "42".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The service's error body: {"error": {"message": text or [text, ...], "code": any}}.
std::optional<ApiException> fromErrorBody(const std::string &body)
{
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // A failed parse is not an object either, so an HTML error page ends here and the caller falls
    // back to the status.
    if (!json.is_object())
        return std::nullopt;
    const auto error = json.find("error");
    if (error == json.end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || message->is_null())
        return std::nullopt;
    std::string text;
    // Of a list, only the first entry is shown: ["A", "B"] gives "A".
    if (message->is_array()) {
        // An empty list carries no message at all; fall back to the status.
        if (message->empty() || message->front().is_null())
            return std::nullopt;
        text = textForm(message->front());
    } else {
        text = textForm(*message);
    }
    if (isBlank(text))
        return std::nullopt;
    std::optional<std::string> code;
    // The code is optional: when it is absent or null, the message is still used.
    const auto codeValue = error->find("code");
    if (codeValue != error->end() && !codeValue->is_null())
        code = textForm(*codeValue);
    return ApiException(std::move(text), std::move(code));
}

std::string statusMessage(int status)
{
    switch (status) {
    case 401:
        return "Your session has expired. Please sign in again.";
    case 403:
        return "You do not have permission to do that.";
    case 404:
        return "That could not be found. It may have been deleted.";
    case 413:
        return "That file or request is too large.";
    case 429:
        return "Too many requests. Please wait a moment and try again.";
    default:
        break;
    }
    // Codes without a sentence of their own are split at 500: 422 blames the request, 503 the
    // server.
    if (status < 500)
        return "The server could not accept that request (error " + std::to_string(status) + ").";
    return "The server had a problem (error " + std::to_string(status) + "). Please try again in a moment.";
}

std::optional<ApiException> fromHttpFailure(const HttpFailure &failure)
{
    using Kind = HttpFailure::Kind;
    // The body comes before the status table, so a 404 that carries its own message shows that
    // message and not the general one.
    if (failure.kind() == Kind::Status) {
        if (auto fromBody = fromErrorBody(failure.body()))
            return fromBody;
    }
    switch (failure.kind()) {
    case Kind::Connection:
    case Kind::ConnectTimeout:
        // Only these two kinds set the offline flag. A slow answer or a connection lost later does
        // not, since the service may have been reached.
        return ApiException(kOffline, std::nullopt, true);
    case Kind::ReceiveTimeout:
        return ApiException(kSlow);
    case Kind::NotResent:
        return ApiException(kNotResent);
    case Kind::Status:
        // A Status failure without a positive number falls out of the switch, and map() then
        // reports it as unexpected.
        if (failure.status() > 0)
            return ApiException(statusMessage(failure.status()));
        break;
    }
    return std::nullopt;
}

ApiException map(const std::exception_ptr &error)
{
    if (!error)
        return unexpected("null", "no error given");
    // The first handler that fits wins, so the specific types must stand before std::exception.
    // ApiException leads, which lets a failure that is already mapped keep its code, offline flag
    // and status.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e;
    } catch (const std::string &text) {
        if (!isBlank(text))
            return ApiException(text);
        return unexpected("String", text);
    } catch (const char *text) {
        // A thrown pointer can be null, and building a std::string from null is undefined, so it
        // is tested before each use.
        if (text && !isBlank(text))
            return ApiException(text);
        return unexpected("String", text ? text : "");
    } catch (const QString &text) {
        if (!text.trimmed().isEmpty())
            return ApiException(text.toStdString());
        return unexpected("String", text.toStdString());
    } catch (const FormatError &e) {
        if (*e.what() != '\0')
            return ApiException(e.what());
        return unexpected("FormatError", e.what());
    } catch (const nlohmann::json::parse_error &e) {
        if (*e.what() != '\0')
            return ApiException(e.what());
        return unexpected("FormatError", e.what());
    } catch (const HttpFailure &e) {
        if (auto mapped = fromHttpFailure(e))
            return e.kind() == HttpFailure::Kind::Status ? mapped->withStatus(e.status()) : *mapped;
        return unexpected("HttpFailure", e.what());
    } catch (const std::exception &e) {
        // typeid on a reference gives the type actually thrown, so std::out_of_range is named as
        // "out_of_range" and not as "exception".
        return unexpected(shortTypeName(typeid(e).name()), e.what());
    } catch (...) {
        return unexpected(currentTypeName(), "");
    }
}

} // namespace

ApiException::ApiException(std::string message, std::optional<std::string> code, bool offline)
    : m_message(std::move(message)), m_code(std::move(code)), m_offline(offline)
{
    // Every ApiException built from a message passes here, which keeps the message from being
    // empty. Text of only spaces is not caught, so map() tests thrown strings with isBlank first.
    if (m_message.empty())
        m_message = "Something went wrong. Please try again.";
}

ApiException ApiException::from(std::exception_ptr error)
{
    try {
        return map(error);
    } catch (...) {
        // Only an allocation failure can get here; keep the promise of never throwing.
        return ApiException("Something went wrong. Please try again.");
    }
}

HttpFailure::HttpFailure(Kind kind, int status, std::string body)
    : m_kind(kind), m_status(status), m_body(std::move(body))
{
    // Only the Status text carries a number, as in "status 404"; the body stays out of it.
    switch (kind) {
    case Kind::Connection:
        m_what = "connection failed";
        break;
    case Kind::ConnectTimeout:
        m_what = "connect timeout";
        break;
    case Kind::ReceiveTimeout:
        m_what = "receive timeout";
        break;
    case Kind::NotResent:
        m_what = "connection lost before the answer; not sent again";
        break;
    case Kind::Status:
        m_what = "status " + std::to_string(status);
        break;
    }
}

} // namespace veltrix
