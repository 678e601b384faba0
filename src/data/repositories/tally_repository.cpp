/*
 * Maps each Tally operation to one HTTP request on the ApiClient and reads the JSON answer back
 * into records. Small bodies are built as ordered documents; the bulk ones (masters, vouchers,
 * GUIDs to keep) are written as text by appendList to save memory. Paths are put together by
 * companyPath and rowPath. Lists are read whole by readList, where one bad record fails the call,
 * except claims, which readClaim takes row by row.
 */
#include "data/repositories/tally_repository.h"

#include "core/api_client.h"
#include "core/service_log.h"
#include "data/models/json_read.h"

#include <QDebug>
#include <QString>

#include <string_view>

namespace veltrix {

namespace {

using OJson = nlohmann::ordered_json;

// `tail` is appended as it stands, so an id inside it must already be encoded: "c1" with
// "/masters" gives "/tally/companies/c1/masters".
std::string companyPath(const std::string &companyId, const std::string &tail = {})
{
    return "/tally/companies/" + pathSegment(companyId) + tail;
}

// Encodes the row id before companyPath appends it unencoded: "c1", "r2" and "/retry" give
// "/tally/companies/c1/outbox/r2/retry".
std::string rowPath(const std::string &companyId, const std::string &rowId, const std::string &tail = {})
{
    return companyPath(companyId, "/outbox/" + pathSegment(rowId) + tail);
}

// All or nothing: an exception from one element's fromJson discards the records read before it.
template <typename Record>
std::vector<Record> readList(const nlohmann::json &array)
{
    std::vector<Record> records;
    records.reserve(array.size());
    for (const auto &element : array)
        records.push_back(Record::fromJson(element));
    return records;
}

// `"key":[...]` written as text directly, each element by `append`: the same
// JSON as a document's dump, without a document of a sync's hundred thousand
// elements beside the list.
template <typename Element, typename Append>
void appendList(std::string &out, std::string_view key, std::vector<Element> &elements, Append append)
{
    out += '"';
    // The key is not escaped, so it must be plain text without quotes or backslashes.
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // The comma goes before each element but the first, so an empty list still gives valid
        // JSON, `[]`.
        if (i > 0)
            out += ',';
        // Elements are passed as non-const so that `append` may move their text out, as prune
        // does.
        append(out, elements[i]);
    }
    out += ']';
}

// `{"key":[...]}`; the elements are freed before the request goes out.
template <typename Element, typename Append>
std::string listBody(std::string_view key, std::vector<Element> elements, std::size_t bytesEach, Append append)
{
    std::string body;
    // The braces, quotes, colon and brackets take 7 bytes, so 8 covers them; the commas must fit
    // in `bytesEach`. Too low an estimate only costs a reallocation.
    body.reserve(elements.size() * bytesEach + key.size() + 8);
    body += '{';
    appendList(body, key, elements, append);
    body += '}';
    return body;
}

constexpr auto appendRecord = [](std::string &out, const auto &record) { record.appendJson(out); };

// Absent text is sent as an explicit null, so the key is present either way.
OJson orNull(const std::optional<std::string> &text)
{
    return text ? OJson(*text) : OJson(nullptr);
}

// Why a claimed row could not be read, for the service's record of the row.
std::string unreadableClaim(const std::exception &error)
{
    std::string sentence = "The service's voucher could not be read";
    // Only a JsonReadError that names its field adds detail. Field "date" with expectation "text"
    // ends the sentence in: no valid "date" (text expected).
    if (const auto *json = dynamic_cast<const JsonReadError *>(&error); json && !json->field().empty())
        return sentence + ": no valid \"" + json->field() + "\" (" + json->expected() + " expected).";
    return sentence + ".";
}

// One claimed row. A row that cannot be read still comes back, by its id, so
// that it is reported and the rows beside it go on; without a readable id it
// cannot even be reported, and is left out.
std::optional<TallyOutboxClaim> readClaim(const nlohmann::json &element, std::size_t index)
{
    try {
        return TallyOutboxClaim::fromJson(element);
    } catch (const std::exception &error) {
        const auto id = element.is_object() ? element.find("id") : element.end();
        // An empty id counts as unreadable too, since rowPath could not address the row with it.
        if (element.is_object() && id != element.end() && id->is_string() && !id->get<std::string>().empty()) {
            TallyOutboxClaim claim;
            claim.id = id->get<std::string>();
            claim.unreadable = unreadableClaim(error);
            return claim;
        }
        qCWarning(lcService).noquote() << "Outbox row" << index + 1 << "of the claim skipped, it has no readable id:"
                                       << QString::fromStdString(error.what());
        return std::nullopt;
    }
}

} // namespace

// The client is held by reference and must outlive the repository and its running requests.
TallyRepository::TallyRepository(ApiClient &api) : m_api(api) { }

QCoro::Task<std::vector<TallyCompany>> TallyRepository::companies()
{
    const auto answer = co_await m_api.get("/tally/companies", {}, JsonShape::Array, CallKind::List);
    co_return readList<TallyCompany>(answer);
}

// Parameters are taken by value because the coroutine's frame keeps them across co_await, where a
// reference to a caller's temporary could dangle.
QCoro::Task<TallyCompany> TallyRepository::link(TallyCompanyInfo info, std::optional<std::string> tallyVersion)
{
    OJson body;
    body["guid"] = info.guid;
    body["name"] = info.name;
    body["dataPath"] = orNull(info.dataPath);
    body["booksFrom"] = orNull(info.booksFrom);
    body["tallyVersion"] = orNull(tallyVersion);
    const auto answer = co_await m_api.post("/tally/companies", std::move(body), JsonShape::Object);
    co_return TallyCompany::fromJson(answer);
}

QCoro::Task<void> TallyRepository::unlink(std::string companyId)
{
    co_await m_api.del(companyPath(companyId));
}

QCoro::Task<void> TallyRepository::putMasters(std::string companyId, std::vector<TallyLedger> ledgers,
                                              std::vector<TallyStockItem> stockItems, std::vector<TallyStockValue> stockValues)
{
    std::string body;
    // Rough bytes per record: 1000 ledgers, 500 stock items and 10 values reserve 320000 + 128000
    // + 400 + 64 = 448464.
    body.reserve(ledgers.size() * 320 + stockItems.size() * 256 + stockValues.size() * 40 + 64);
    body += '{';
    appendList(body, "ledgers", ledgers, appendRecord);
    body += ',';
    appendList(body, "stockItems", stockItems, appendRecord);
    body += ',';
    appendList(body, "stockValues", stockValues, appendRecord);
    body += '}';
    // Parameters live until the coroutine ends, so without this the records and their texts would
    // stay in memory beside the body throughout the request.
    ledgers = {};
    stockItems = {};
    stockValues = {};
    co_await m_api.putText(companyPath(companyId, "/masters"), std::move(body), JsonShape::Ignored);
}

QCoro::Task<std::int64_t> TallyRepository::postVouchers(std::string companyId, std::vector<TallyVoucher> vouchers)
{
    // At 768 bytes each, 500 vouchers reserve 384000 + 8 for the key + 8 = 384016 bytes.
    std::string body = listBody("vouchers", std::move(vouchers), 768, appendRecord);
    const auto answer = co_await m_api.postText(companyPath(companyId, "/vouchers"), std::move(body), JsonShape::Object);
    // A failure here comes after the service has answered, so it does not show that the vouchers
    // were not stored.
    co_return json_read::requiredInteger(answer, "voucherCount");
}

// `keep` must be complete: a GUID left out marks its voucher for deletion, and an empty list is
// sent as {"keep":[]} without any check here.
QCoro::Task<std::int64_t> TallyRepository::prune(std::string companyId, std::vector<std::string> keep)
{
    // Every GUID of the company.
    std::string body = listBody("keep", std::move(keep), 40, [](std::string &out, std::string &guid) {
        // Dumping through a JSON string adds quotes and escapes. The replace handler turns invalid
        // UTF-8 into U+FFFD, where the default would throw and stop the whole prune. A
        // 36-character GUID takes 39 bytes with quotes and comma, within the 40 reserved.
        out += OJson(std::move(guid)).dump(-1, ' ', false, OJson::error_handler_t::replace);
    });
    const auto answer = co_await m_api.postText(companyPath(companyId, "/vouchers/prune"), std::move(body), JsonShape::Object);
    co_return json_read::requiredInteger(answer, "voucherCount");
}

QCoro::Task<TallyCompany> TallyRepository::syncDone(std::string companyId, std::int64_t altMstId, std::int64_t altVchId,
                                                    std::int64_t syncedAlterId, std::optional<std::string> tallyVersion)
{
    OJson body;
    body["altMstId"] = altMstId;
    body["altVchId"] = altVchId;
    body["syncedAlterId"] = syncedAlterId;
    body["tallyVersion"] = orNull(tallyVersion);
    const auto answer = co_await m_api.post(companyPath(companyId, "/sync-done"), std::move(body), JsonShape::Object);
    co_return TallyCompany::fromJson(answer);
}

QCoro::Task<void> TallyRepository::syncFailed(std::string companyId, std::string error)
{
    OJson body;
    // A surrogate pair straddling the limit is dropped whole, leaving 999 units.
    body["error"] = capUtf16(error, 1000);
    co_await m_api.post(companyPath(companyId, "/sync-failed"), std::move(body), JsonShape::Ignored);
}

QCoro::Task<std::vector<TallyOutboxClaim>> TallyRepository::claimOutbox(std::string companyId)
{
    const auto answer = co_await m_api.post(companyPath(companyId, "/outbox/claim"), std::nullopt, JsonShape::Array,
                                            CallKind::List);
    // Read row by row: one row the service spoilt must not hold back the others.
    std::vector<TallyOutboxClaim> claims;
    claims.reserve(answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // Skipped rows leave no gap, so a claim's position need not match its row in the answer;
        // match by id.
        if (auto claim = readClaim(answer[i], i))
            claims.push_back(std::move(*claim));
    }
    co_return claims;
}

QCoro::Task<void> TallyRepository::reportOutbox(std::string companyId, std::string rowId, bool ok,
                                                std::optional<std::string> error, std::optional<std::string> masterId)
{
    OJson body;
    body["ok"] = ok;
    // Unlike the nulls link sends, an absent error or master id leaves its key out. The error is
    // not shortened here.
    if (error)
        body["error"] = *error;
    if (masterId)
        body["masterId"] = *masterId;
    co_await m_api.post(rowPath(companyId, rowId, "/result"), std::move(body), JsonShape::Ignored);
}

QCoro::Task<std::vector<TallyOutboxRow>> TallyRepository::outbox(std::string companyId)
{
    QueryItems query;
    query.emplace_back("status", "unsent");
    const auto answer = co_await m_api.get(companyPath(companyId, "/outbox"), std::move(query), JsonShape::Array,
                                           CallKind::List);
    // One unreadable row fails this whole listing, unlike claimOutbox.
    co_return readList<TallyOutboxRow>(answer);
}

QCoro::Task<void> TallyRepository::retryVoucher(std::string companyId, std::string rowId)
{
    // The row's new state is not handed back; call outbox() to see it.
    co_await m_api.post(rowPath(companyId, rowId, "/retry"), std::nullopt, JsonShape::Ignored);
}

QCoro::Task<void> TallyRepository::discardVoucher(std::string companyId, std::string rowId)
{
    co_await m_api.del(rowPath(companyId, rowId));
}

} // namespace veltrix
