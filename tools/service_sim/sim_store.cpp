/*
 * Keeps the simulated service's state in one SQLite database: accounts and firms, linked companies
 * with their masters and vouchers, and an outbox of vouchers to send. Methods called for a firm
 * check their input, take m_mutex and confirm that the company belongs to that firm; changes run
 * in a transaction that is committed last, and refusals are thrown as ApiError. Private helpers
 * such as companyJson and rowJson do not lock, so their callers must hold the mutex. An outbox row
 * normally goes from pending_approval or queued to sending when claimed, then to posted or failed
 * when reported.
 */
#include "sim_store.h"

#include "sim_crypto.h"
#include "upload_scan.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_set>

namespace veltrix::service_sim {

namespace {

// Runs each time a store opens, and IF NOT EXISTS leaves existing tables as they are, so a column
// changed here does not reach a database file that already has the table. Rows that belong to a
// company go with it through ON DELETE CASCADE. Masters and vouchers are kept whole as JSON text
// in body, next to a few columns copied out of it.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS firms (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    full_name TEXT NOT NULL,
    firm_id TEXT REFERENCES firms(id),
    role TEXT NOT NULL,
    master INTEGER NOT NULL,
    salt BLOB NOT NULL,
    password_hash BLOB NOT NULL,
    iterations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS companies (
    id TEXT PRIMARY KEY,
    firm_id TEXT NOT NULL REFERENCES firms(id),
    guid TEXT NOT NULL,
    name TEXT NOT NULL,
    data_path TEXT,
    books_from TEXT,
    tally_version TEXT,
    alt_mst_id INTEGER NOT NULL DEFAULT 0,
    alt_vch_id INTEGER NOT NULL DEFAULT 0,
    synced_alter_id INTEGER NOT NULL DEFAULT 0,
    last_sync_at TEXT,
    last_sync_error TEXT,
    voucher_count INTEGER NOT NULL DEFAULT 0,
    mirror_enabled INTEGER NOT NULL DEFAULT 0,
    mirror_firm_id TEXT,
    mirror_app_balances TEXT,
    created_at TEXT NOT NULL,
    UNIQUE (firm_id, guid));
CREATE TABLE IF NOT EXISTS ledgers (
    company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    name TEXT NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (company_id, seq));
CREATE TABLE IF NOT EXISTS stock_items (
    company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    name TEXT NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (company_id, seq));
CREATE TABLE IF NOT EXISTS stock_values (
    company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    as_of TEXT NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (company_id, seq));
CREATE TABLE IF NOT EXISTS vouchers (
    company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    guid TEXT NOT NULL,
    alter_id INTEGER NOT NULL,
    date TEXT,
    body TEXT NOT NULL,
    UNIQUE (company_id, guid));
CREATE INDEX IF NOT EXISTS vouchers_by_date ON vouchers (company_id, date);
CREATE TABLE IF NOT EXISTS outbox (
    id TEXT NOT NULL UNIQUE,
    company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    voucher TEXT NOT NULL,
    target_guid TEXT,
    marker TEXT NOT NULL UNIQUE,
    attempts INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL,
    error TEXT,
    total REAL NOT NULL,
    created_by TEXT,
    approved_by TEXT,
    reject_reason TEXT,
    created_at TEXT NOT NULL,
    posted_at TEXT,
    master_id TEXT,
    claimed_at INTEGER);
CREATE INDEX IF NOT EXISTS outbox_by_company ON outbox (company_id, status);
)sql";

// A text of nothing but blanks, tabs and line ends becomes empty, which is how createAccount
// notices a blank address or firm name.
std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Callers carry on after their check as if it had passed, so this must not return.
[[noreturn]] void invalid(const std::string &message)
{
    throw ApiError(422, "invalid", message);
}

// Gives a reference into body, or to a shared null when the key is absent, so absent and explicit
// null look the same to callers. The reference is valid only as long as body is. A body that is
// not an object is refused even when the field asked for is optional.
const Json &member(const Json &body, const char *key)
{
    static const Json null;
    if (!body.is_object())
        invalid("The request body must be a JSON object.");
    const auto it = body.find(key);
    return it == body.end() ? null : *it;
}

// Nothing is trimmed, so a text of blanks passes. With allowEmpty only the type is checked.
std::string requiredString(const Json &body, const char *key, bool allowEmpty = false)
{
    const Json &value = member(body, key);
    if (!value.is_string() || (!allowEmpty && value.get_ref<const std::string &>().empty()))
        invalid(std::string("\"") + key + "\" must be a non-empty text.");
    return value.get<std::string>();
}

// An empty text counts as a value; only null or an absent key gives nullopt.
std::optional<std::string> optionalString(const Json &body, const char *key)
{
    const Json &value = member(body, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        invalid(std::string("\"") + key + "\" must be a text or null.");
    return value.get<std::string>();
}

// Whole numbers the connector sends as JSON numbers; a fraction is dropped.
std::int64_t requiredInteger(const Json &body, const char *key)
{
    const Json &value = member(body, key);
    if (!value.is_number())
        invalid(std::string("\"") + key + "\" must be a number.");
    // The fraction is cut toward zero: 12.9 gives 12 and -12.9 gives -12. Integers skip this path
    // because large ones would lose digits as a double.
    if (value.is_number_float())
        return static_cast<std::int64_t>(std::trunc(value.get<double>()));
    return value.get<std::int64_t>();
}

// An empty list passes. The result points into body, which must outlive it.
const Json &requiredArray(const Json &body, const char *key)
{
    const Json &value = member(body, key);
    if (!value.is_array())
        invalid(std::string("\"") + key + "\" must be a list.");
    return value;
}

Json parseStored(const std::string &text)
{
    return Json::parse(text);
}

// Keeps the key in the answer with a null value when there is no text.
Json nullable(const std::optional<std::string> &text)
{
    return text ? Json(*text) : Json(nullptr);
}

// Rounds to two decimals: 1.239 becomes 123.9, then 124, then 1.24.
double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

[[noreturn]] void companyNotFound()
{
    throw ApiError(404, "company_not_found", "That Tally company is not linked to this firm.");
}

[[noreturn]] void rowNotFound()
{
    throw ApiError(404, "outbox_row_not_found", "That voucher is no longer waiting for Tally.");
}

} // namespace

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Expects a time from 1970 on. 1500 splits into 1 second and 500 milliseconds and gives
// "1970-01-01T00:00:01.500Z". The fixed width lets the texts sort in time order.
std::string isoTimeUtc(std::int64_t epochMs)
{
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm parts{};
    // Fills the caller's own struct; plain gmtime would return a buffer shared between threads.
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(epochMs % 1000));
    return buffer;
}

SimStore::SimStore(const std::string &path, int passwordIterations) : m_db(path), m_iterations(passwordIterations)
{
    // WAL needs a database file, so an in-memory store skips both settings. With WAL, NORMAL may
    // lose the latest commits on a power cut but keeps the file consistent.
    if (!path.empty()) {
        m_db.exec("PRAGMA journal_mode = WAL");
        m_db.exec("PRAGMA synchronous = NORMAL");
    }
    // SQLite ignores this setting inside a transaction, so it must come before createSchema opens
    // one. Without it, deleting a company would leave its ledgers, vouchers and outbox rows
    // behind.
    m_db.exec("PRAGMA foreign_keys = ON");
    // The meta table must exist before the secret can be looked up in it.
    createSchema();
    loadOrCreateSecret();
}

void SimStore::createSchema()
{
    Transaction tx(m_db);
    m_db.exec(kSchema);
    tx.commit();
}

// Makes the secret on first use and reads it back on later opens, so a database file keeps the
// same one across restarts. An in-memory store starts empty and gets a new one each time.
void SimStore::loadOrCreateSecret()
{
    Transaction tx(m_db);
    {
        // The inner block ends this statement before the insert and the commit run.
        auto select = m_db.prepare("SELECT value FROM meta WHERE key = 'token_secret'");
        if (select.step()) {
            m_secret = select.blob(0);
            return;
        }
    }
    m_secret = crypto::randomBytes(32);
    m_db.prepare("INSERT INTO meta (key, value) VALUES ('token_secret', ?)")
        .bindBlob(1, m_secret.data(), m_secret.size())
        .run();
    tx.commit();
}

// ---- accounts ------------------------------------------------------------------------

UserRecord SimStore::createAccount(const NewAccount &account)
{
    // The trimmed address is the one stored, and userByEmail and checkPassword trim theirs too, so
    // blanks around an address make no difference when it is looked up.
    const std::string email = trim(account.email);
    if (email.empty() || email.find('@') == std::string::npos)
        invalid("An account needs an e-mail address.");
    if (account.password.empty())
        invalid("An account needs a password.");
    // This check and the next make it one or the other: a master account has no firm and an
    // ordinary account must name one. Users with a null firm_id are therefore master accounts.
    if (account.master && account.firmName)
        invalid("The master account belongs to no firm.");
    if (!account.master && (!account.firmName || trim(*account.firmName).empty()))
        invalid("An account needs a firm.");

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    {
        auto exists = m_db.prepare("SELECT 1 FROM users WHERE email = ?");
        if (exists.bind(1, email).step())
            throw ApiError(409, "email_taken", "An account with that e-mail address exists already.");
    }

    UserRecord user;
    user.id = "usr_" + crypto::randomHex(12);
    user.email = email;
    // An empty full name falls back to the address and an empty role to "owner".
    user.fullName = account.fullName.empty() ? email : account.fullName;
    user.role = account.role.empty() ? "owner" : account.role;
    user.master = account.master;
    if (account.firmName) {
        const std::string firmName = trim(*account.firmName);
        // Accounts that give the same firm name join the same firm. Unlike addresses, firm names
        // are compared with case, so "North" and "north" become two firms.
        auto find = m_db.prepare("SELECT id FROM firms WHERE name = ?");
        if (find.bind(1, firmName).step()) {
            user.firmId = find.text(0);
        } else {
            // A new firm is inserted before the user, because users.firm_id refers to it.
            user.firmId = "firm_" + crypto::randomHex(12);
            m_db.prepare("INSERT INTO firms (id, name) VALUES (?, ?)").bind(1, *user.firmId).bind(2, firmName).run();
        }
        user.firmName = firmName;
    }

    // Each account gets its own salt, and the number of rounds is stored beside the hash. A store
    // opened later with another number can still check older passwords, since checkPassword uses
    // the stored one.
    const std::string salt = crypto::randomBytes(16);
    const std::string hash = crypto::pbkdf2Sha256(account.password, salt, m_iterations);
    m_db.prepare("INSERT INTO users (id, email, full_name, firm_id, role, master, salt, password_hash, iterations) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, user.id)
        .bind(2, user.email)
        .bind(3, user.fullName)
        .bind(4, user.firmId)
        .bind(5, user.role)
        .bind(6, std::int64_t(user.master))
        .bindBlob(7, salt.data(), salt.size())
        .bindBlob(8, hash.data(), hash.size())
        .bind(9, std::int64_t(m_iterations))
        .run();
    tx.commit();
    return user;
}

Json SimStore::accounts()
{
    std::lock_guard lock(m_mutex);
    // Ids are collected first, so the list select has ended before readUser prepares its own
    // statement for each of them. Row order lists accounts as they were created.
    std::vector<std::string> ids;
    {
        auto select = m_db.prepare("SELECT id FROM users ORDER BY rowid");
        while (select.step())
            ids.push_back(select.text(0));
    }
    Json list = Json::array();
    for (const auto &id : ids) {
        if (auto found = readUser("SELECT u.id, u.email, u.full_name, u.firm_id, f.name, u.role, u.master "
                                  "FROM users u LEFT JOIN firms f ON f.id = u.firm_id WHERE u.id = ?",
                                  id))
            list.push_back(userJson(*found));
    }
    return list;
}

// The sql must take one parameter and select id, email, full name, firm id, firm name, role and
// master in that order, because columns are read by position. The callers' LEFT JOIN keeps master
// accounts, which have no firm row to join. Gives nullopt when nothing matches.
std::optional<UserRecord> SimStore::readUser(const char *sql, const std::string &key)
{
    auto select = m_db.prepare(sql);
    if (!select.bind(1, key).step())
        return std::nullopt;
    UserRecord user;
    user.id = select.text(0);
    user.email = select.text(1);
    user.fullName = select.text(2);
    user.firmId = select.optionalText(3);
    user.firmName = select.optionalText(4);
    user.role = select.text(5);
    user.master = select.integer(6) != 0;
    return user;
}

std::optional<UserRecord> SimStore::user(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    return readUser("SELECT u.id, u.email, u.full_name, u.firm_id, f.name, u.role, u.master "
                    "FROM users u LEFT JOIN firms f ON f.id = u.firm_id WHERE u.id = ?",
                    id);
}

// The comparison follows the column's NOCASE rule, so the case of ASCII letters in the address
// does not matter.
std::optional<UserRecord> SimStore::userByEmail(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    return readUser("SELECT u.id, u.email, u.full_name, u.firm_id, f.name, u.role, u.master "
                    "FROM users u LEFT JOIN firms f ON f.id = u.firm_id WHERE u.email = ?",
                    trim(email));
}

// Reads the salt, hash and rounds under the lock, then runs the slow PBKDF2 without it so other
// calls are not held up. An unknown address and a wrong password both give nullopt, so a caller
// cannot tell them apart.
std::optional<UserRecord> SimStore::checkPassword(const std::string &email, const std::string &password)
{
    std::string salt;
    std::string hash;
    // Stays at the store's own setting when the address is unknown; a known account replaces it
    // with the rounds its hash was made with.
    int iterations = m_iterations;
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        auto select = m_db.prepare("SELECT id, salt, password_hash, iterations FROM users WHERE email = ?");
        if (select.bind(1, trim(email)).step()) {
            id = select.text(0);
            salt = select.blob(1);
            hash = select.blob(2);
            iterations = static_cast<int>(select.integer(3));
        }
    }
    // An unknown address costs the same work as a known one, so timing tells nothing.
    if (id.empty()) {
        crypto::pbkdf2Sha256(password, std::string(16, '\0'), iterations);
        return std::nullopt;
    }
    if (!crypto::equalConstantTime(crypto::pbkdf2Sha256(password, salt, iterations), hash))
        return std::nullopt;
    // user() takes the mutex itself, so this call has to stay outside the locked block above.
    return user(id);
}

// A master account gets a null firm rather than no firm key. platformAdmin and fromTally are fixed
// to false for each account.
Json SimStore::userJson(const UserRecord &user)
{
    Json out = Json::object();
    out["id"] = user.id;
    out["email"] = user.email;
    out["fullName"] = user.fullName;
    if (user.firmId) {
        Json firm = Json::object();
        firm["id"] = *user.firmId;
        firm["name"] = user.firmName.value_or(std::string());
        out["firm"] = std::move(firm);
    } else {
        out["firm"] = nullptr;
    }
    out["role"] = user.role;
    out["platformAdmin"] = false;
    out["master"] = user.master;
    out["fromTally"] = false;
    return out;
}

// ---- companies -----------------------------------------------------------------------

void SimStore::requireCompany(const std::string &firmId, const std::string &companyId)
{
    // Asks for id and firm together, so a company of another firm gets the same 404 as an id that
    // does not exist.
    auto select = m_db.prepare("SELECT 1 FROM companies WHERE id = ? AND firm_id = ?");
    if (!select.bind(1, companyId).bind(2, firmId).step())
        companyNotFound();
}

// The control methods use this in place of requireCompany because they have no firm to compare
// with. Some call it only for its 404 and drop the result.
std::string SimStore::firmOfCompany(const std::string &companyId)
{
    auto select = m_db.prepare("SELECT firm_id FROM companies WHERE id = ?");
    if (!select.bind(1, companyId).step())
        throw ApiError(404, "company_not_found", "No company has that id.");
    return select.text(0);
}

// Builds the answer from the company row plus counts taken from the other tables. It runs inside
// the caller's lock and, where there is one, its transaction, so changes not yet committed show up
// in the result.
Json SimStore::companyJson(const std::string &companyId)
{
    Json out = Json::object();
    // These three are copied out because they are needed after the statement that reads them has
    // ended.
    bool mirrorEnabled = false;
    std::optional<std::string> mirrorFirm;
    std::optional<std::string> appBalances;
    {
        auto select = m_db.prepare(
            "SELECT id, guid, name, data_path, books_from, tally_version, alt_mst_id, alt_vch_id, synced_alter_id, "
            "last_sync_at, last_sync_error, voucher_count, mirror_enabled, mirror_firm_id, mirror_app_balances "
            "FROM companies WHERE id = ?");
        if (!select.bind(1, companyId).step())
            companyNotFound();
        out["id"] = select.text(0);
        out["guid"] = select.text(1);
        out["name"] = select.text(2);
        out["dataPath"] = nullable(select.optionalText(3));
        out["booksFrom"] = nullable(select.optionalText(4));
        out["tallyVersion"] = nullable(select.optionalText(5));
        out["altMstId"] = select.integer(6);
        out["altVchId"] = select.integer(7);
        out["syncedAlterId"] = select.integer(8);
        out["lastSyncAt"] = nullable(select.optionalText(9));
        out["lastSyncError"] = nullable(select.optionalText(10));
        // This is the running total that postVouchers and prune maintain, not a count of rows.
        // Code that adds or removes vouchers in some other way has to adjust voucher_count as
        // well.
        out["voucherCount"] = select.integer(11);
        mirrorEnabled = select.integer(12) != 0;
        mirrorFirm = select.optionalText(13);
        appBalances = select.optionalText(14);
    }
    {
        auto count = m_db.prepare("SELECT count(*) FROM ledgers WHERE company_id = ?");
        count.bind(1, companyId).step();
        out["ledgerCount"] = count.integer(0);
    }
    {
        auto count = m_db.prepare("SELECT count(*) FROM stock_items WHERE company_id = ?");
        count.bind(1, companyId).step();
        out["stockItemCount"] = count.integer(0);
    }
    {
        // max() returns one row even when the company has no vouchers; its value is then NULL and
        // the date comes out as null. Dates are compared as text, so the result is the latest one
        // when they are written year first.
        auto last = m_db.prepare("SELECT max(date) FROM vouchers WHERE company_id = ?");
        last.bind(1, companyId).step();
        out["lastVoucherDate"] = nullable(last.optionalText(0));
    }
    // While mirroring is off, the firm and report are null even if setMirror stored a firm and
    // balances.
    out["mirrorFirmId"] = mirrorEnabled ? nullable(mirrorFirm) : Json(nullptr);
    out["mirrorReport"] = mirrorEnabled ? mirrorReport(companyId, appBalances) : Json(nullptr);
    return out;
}

// What mirroring the company into a billing-app firm would give: parties are the
// ledgers under Sundry Debtors or Creditors, and each party's balance in the app is
// its Tally balance unless the control interface has set another one.
Json SimStore::mirrorReport(const std::string &companyId, const std::optional<std::string> &appBalances)
{
    Json report = Json::object();
    // A sorted map, so mismatches come out in order of party name. A party with an opening balance
    // of 1000 and voucher entries of 500 ends at 1500; if the control interface set 1400 for it,
    // one mismatch is listed with app 1400 and tally 1500.
    std::map<std::string, double> partyBalances; // opening balance plus movements
    {
        // A ledger without an opening balance starts at 0, and one without a primaryGroup matches
        // neither group and is left out.
        auto parties = m_db.prepare(
            "SELECT name, coalesce(json_extract(body, '$.openingBalance'), 0) FROM ledgers WHERE company_id = ? "
            "AND json_extract(body, '$.primaryGroup') IN ('Sundry Debtors', 'Sundry Creditors')");
        parties.bind(1, companyId);
        while (parties.step())
            partyBalances[parties.text(0)] = parties.real(1);
    }
    {
        // json_each turns each voucher's entries into rows, which are then added up per ledger.
        // Cancelled and optional vouchers are left out, and a voucher that lacks those flags
        // counts as neither.
        auto movements = m_db.prepare("SELECT json_extract(e.value, '$.ledger'), total(json_extract(e.value, '$.amount')) "
                                      "FROM vouchers v, json_each(v.body, '$.entries') e WHERE v.company_id = ? "
                                      "AND coalesce(json_extract(v.body, '$.cancelled'), 0) = 0 "
                                      "AND coalesce(json_extract(v.body, '$.optional'), 0) = 0 GROUP BY 1");
        movements.bind(1, companyId);
        while (movements.step()) {
            // Entries also name ledgers that are not parties, such as sales or tax; their sums are
            // dropped here.
            const auto it = partyBalances.find(movements.text(0));
            if (it != partyBalances.end())
                it->second += movements.real(1);
        }
    }
    std::int64_t items = 0;
    {
        auto count = m_db.prepare("SELECT count(*) FROM stock_items WHERE company_id = ?");
        count.bind(1, companyId).step();
        items = count.integer(0);
    }
    std::int64_t invoices = 0, payments = 0, expenses = 0, cancelled = 0, optional = 0;
    {
        // Each comparison yields 1 or 0, so total() counts the vouchers for which it holds. A
        // Payment with a party counts under payments and one without under expenses; base types
        // not named here are counted nowhere. A voucher that is both cancelled and optional adds
        // to both skipped figures.
        auto kinds = m_db.prepare(
            "SELECT "
            "total(ok AND bt IN ('Sales', 'Purchase', 'Credit Note', 'Debit Note')), "
            "total(ok AND (bt = 'Receipt' OR (bt = 'Payment' AND party IS NOT NULL))), "
            "total(ok AND bt = 'Payment' AND party IS NULL), "
            "total(c), total(o) "
            "FROM (SELECT json_extract(body, '$.baseType') AS bt, json_extract(body, '$.party') AS party, "
            "coalesce(json_extract(body, '$.cancelled'), 0) AS c, coalesce(json_extract(body, '$.optional'), 0) AS o, "
            "coalesce(json_extract(body, '$.cancelled'), 0) = 0 AND coalesce(json_extract(body, '$.optional'), 0) = 0 AS ok "
            "FROM vouchers WHERE company_id = ?)");
        kinds.bind(1, companyId).step();
        // total() gives a real number, 0.0 when there are no rows, hence the casts and the plain
        // zeros for an empty company.
        invoices = static_cast<std::int64_t>(kinds.real(0));
        payments = static_cast<std::int64_t>(kinds.real(1));
        expenses = static_cast<std::int64_t>(kinds.real(2));
        cancelled = static_cast<std::int64_t>(kinds.real(3));
        optional = static_cast<std::int64_t>(kinds.real(4));
    }
    // Parsing without exceptions gives a discarded value on bad text. That is not an object, so
    // the loop below then finds no overrides.
    Json overrides = appBalances ? Json::parse(*appBalances, nullptr, false) : Json::object();
    Json mismatches = Json::array();
    for (const auto &[party, tallyBalance] : partyBalances) {
        double app = tallyBalance;
        // The loop runs over the parties, so an override for a name that is not a party has no
        // effect.
        if (overrides.is_object() && overrides.contains(party) && overrides[party].is_number())
            app = overrides[party].get<double>();
        // Half a hundredth is the limit, so differences that vanish at two decimals are ignored:
        // 100.004 against 100 passes, 100.01 against 100 is listed.
        if (std::fabs(app - tallyBalance) >= 0.005) {
            Json row = Json::object();
            row["party"] = party;
            row["app"] = round2(app);
            row["tally"] = round2(tallyBalance);
            mismatches.push_back(std::move(row));
        }
    }
    report["parties"] = static_cast<std::int64_t>(partyBalances.size());
    report["items"] = items;
    report["invoices"] = invoices;
    report["payments"] = payments;
    report["expenses"] = expenses;
    report["mismatches"] = std::move(mismatches);
    Json skipped = Json::object();
    skipped["cancelled"] = cancelled;
    skipped["optional"] = optional;
    report["skipped"] = std::move(skipped);
    return report;
}

Json SimStore::companies(const std::string &firmId)
{
    std::lock_guard lock(m_mutex);
    // The id select ends before companyJson runs its own statements. Companies come in the order
    // they were first linked.
    std::vector<std::string> ids;
    {
        auto select = m_db.prepare("SELECT id FROM companies WHERE firm_id = ? ORDER BY rowid");
        select.bind(1, firmId);
        while (select.step())
            ids.push_back(select.text(0));
    }
    Json list = Json::array();
    for (const auto &id : ids)
        list.push_back(companyJson(id));
    return list;
}

// Creates the company on the first call and updates it on later ones, so the same GUID sent again
// by a firm returns the same id.
Json SimStore::link(const std::string &firmId, const Json &body)
{
    const std::string guid = requiredString(body, "guid");
    const std::string name = requiredString(body, "name");
    const auto dataPath = optionalString(body, "dataPath");
    const auto booksFrom = optionalString(body, "booksFrom");
    const auto tallyVersion = optionalString(body, "tallyVersion");

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    std::string id;
    {
        // A GUID is unique only within a firm, so two firms can each link the same company and get
        // separate records.
        auto find = m_db.prepare("SELECT id FROM companies WHERE firm_id = ? AND guid = ?");
        if (find.bind(1, firmId).bind(2, guid).step())
            id = find.text(0);
    }
    // A new company starts with zero counters from the column defaults. On a relink the sync state
    // stays; an absent dataPath or booksFrom clears the stored value, while an absent tallyVersion
    // keeps the old one through coalesce.
    if (id.empty()) {
        id = "cmp_" + crypto::randomHex(12);
        m_db.prepare("INSERT INTO companies (id, firm_id, guid, name, data_path, books_from, tally_version, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, firmId)
            .bind(3, guid)
            .bind(4, name)
            .bind(5, dataPath)
            .bind(6, booksFrom)
            .bind(7, tallyVersion)
            .bind(8, isoTimeUtc(nowMs()))
            .run();
    } else {
        // The company was renamed or moved in Tally: the service follows.
        m_db.prepare("UPDATE companies SET name = ?, data_path = ?, books_from = ?, "
                     "tally_version = coalesce(?, tally_version) WHERE id = ?")
            .bind(1, name)
            .bind(2, dataPath)
            .bind(3, booksFrom)
            .bind(4, tallyVersion)
            .bind(5, id)
            .run();
    }
    // Read before the commit, so an exception while building the answer leaves before the change
    // is committed.
    Json out = companyJson(id);
    tx.commit();
    return out;
}

void SimStore::unlink(const std::string &firmId, const std::string &companyId)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    // The foreign keys cascade, so ledgers, stock, vouchers and outbox rows go too, whatever state
    // those rows are in.
    m_db.prepare("DELETE FROM companies WHERE id = ?").bind(1, companyId).run();
    tx.commit();
}

// Replaces the company's masters completely. All three lists must be present, and an empty one
// clears what was stored.
Json SimStore::putMasters(const std::string &firmId, const std::string &companyId, const Json &body)
{
    const Json &ledgers = requiredArray(body, "ledgers");
    const Json &stockItems = requiredArray(body, "stockItems");
    const Json &stockValues = requiredArray(body, "stockValues");
    // The results are dropped; these loops only refuse bad entries before anything is deleted. The
    // inserts below rely on them when they read "name" and "asOf" with get_ref, which would throw
    // on another type.
    for (const auto &ledger : ledgers)
        requiredString(ledger, "name");
    for (const auto &item : stockItems)
        requiredString(item, "name");
    for (const auto &value : stockValues)
        requiredString(value, "asOf");

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    m_db.prepare("DELETE FROM ledgers WHERE company_id = ?").bind(1, companyId).run();
    m_db.prepare("DELETE FROM stock_items WHERE company_id = ?").bind(1, companyId).run();
    m_db.prepare("DELETE FROM stock_values WHERE company_id = ?").bind(1, companyId).run();
    // Numbers each list from 0 in the order sent, and masters() sorts by it to return the same
    // order. The key is this number and not the name, so two entries with the same name are both
    // kept.
    std::int64_t seq = 0;
    for (const auto &ledger : ledgers) {
        m_db.prepare("INSERT INTO ledgers (company_id, seq, name, body) VALUES (?, ?, ?, ?)")
            .bind(1, companyId)
            .bind(2, seq++)
            .bind(3, ledger.at("name").get_ref<const std::string &>())
            .bind(4, ledger.dump())
            .run();
    }
    // Each table has its own numbering within the company, so the count restarts for each list.
    seq = 0;
    for (const auto &item : stockItems) {
        m_db.prepare("INSERT INTO stock_items (company_id, seq, name, body) VALUES (?, ?, ?, ?)")
            .bind(1, companyId)
            .bind(2, seq++)
            .bind(3, item.at("name").get_ref<const std::string &>())
            .bind(4, item.dump())
            .run();
    }
    seq = 0;
    for (const auto &value : stockValues) {
        m_db.prepare("INSERT INTO stock_values (company_id, seq, as_of, body) VALUES (?, ?, ?, ?)")
            .bind(1, companyId)
            .bind(2, seq++)
            .bind(3, value.at("asOf").get_ref<const std::string &>())
            .bind(4, value.dump())
            .run();
    }
    tx.commit();
    Json out = Json::object();
    out["ledgerCount"] = static_cast<std::int64_t>(ledgers.size());
    out["stockItemCount"] = static_cast<std::int64_t>(stockItems.size());
    out["stockValueCount"] = static_cast<std::int64_t>(stockValues.size());
    return out;
}

// Takes the raw request text and works from what scanVoucherUpload extracts, storing each
// voucher's text as its body. Returns the company's voucher count after the upload, not the number
// of vouchers sent.
std::int64_t SimStore::postVouchers(const std::string &firmId, const std::string &companyId, std::string_view body)
{
    // Scanning and checking come before the lock, so a large or bad upload does not hold up other
    // calls during that part.
    const UploadScan scan = scanVoucherUpload(body);
    if (!scan.validJson)
        throw ApiError(400, "bad_json", "The request body is not valid JSON.");
    if (!scan.hasVouchers)
        invalid("\"vouchers\" must be a list.");
    // The whole batch is checked before anything is written: a bad voucher refuses the
    // request and leaves the company as it was.
    for (const auto &voucher : scan.vouchers) {
        if (!voucher.isObject || !voucher.guid || voucher.guid->empty())
            invalid("Every voucher needs a \"guid\" text.");
        if (!voucher.dateValid)
            invalid("\"date\" must be a text or null.");
    }

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    std::int64_t added = 0;
    for (const auto &voucher : scan.vouchers) {
        // Tries the insert first and lets changes() tell whether the GUID was new: 1 means a row
        // was added, 0 that it was there already and must be updated. With three vouchers of which
        // one is stored, added ends at 2. A GUID sent twice in one batch is inserted, then
        // updated, so it counts once and the last one stands.
        m_db.prepare("INSERT INTO vouchers (company_id, guid, alter_id, date, body) VALUES (?, ?, ?, ?, ?) "
                     "ON CONFLICT (company_id, guid) DO NOTHING")
            .bind(1, companyId)
            .bind(2, *voucher.guid)
            .bind(3, voucher.alterId)
            .bind(4, voucher.date)
            .bind(5, voucher.text)
            .run();
        // changes() refers to the latest statement, so nothing may run between the insert and this
        // check.
        if (m_db.changes() == 1) {
            ++added;
            continue;
        }
        // Updating in place keeps the row's position, so vouchers() still lists it where it first
        // arrived.
        m_db.prepare("UPDATE vouchers SET alter_id = ?, date = ?, body = ? WHERE company_id = ? AND guid = ?")
            .bind(1, voucher.alterId)
            .bind(2, voucher.date)
            .bind(3, voucher.text)
            .bind(4, companyId)
            .bind(5, *voucher.guid)
            .run();
    }
    // Only new vouchers raise the total; updated ones are in it already.
    m_db.prepare("UPDATE companies SET voucher_count = voucher_count + ? WHERE id = ?")
        .bind(1, added)
        .bind(2, companyId)
        .run();
    auto count = m_db.prepare("SELECT voucher_count FROM companies WHERE id = ?");
    count.bind(1, companyId).step();
    const std::int64_t result = count.integer(0);
    // Ends the read before the commit.
    count.reset();
    tx.commit();
    return result;
}

// Deletes the company's vouchers whose GUID is not in "keep" and returns how many remain. An empty
// list deletes them all, and GUIDs in the list that are not stored have no effect.
std::int64_t SimStore::prune(const std::string &firmId, const std::string &companyId, const Json &body)
{
    const Json &keepList = requiredArray(body, "keep");
    // A set makes each lookup quick however long the list is, and drops repeated GUIDs.
    std::unordered_set<std::string> keep;
    keep.reserve(keepList.size());
    for (const auto &guid : keepList) {
        if (!guid.is_string())
            invalid("\"keep\" must be a list of GUID texts.");
        keep.insert(guid.get<std::string>());
    }

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    // The GUIDs to delete are gathered first, so the table is not changed while the select is
    // still walking through it.
    std::vector<std::string> gone;
    {
        auto select = m_db.prepare("SELECT guid FROM vouchers WHERE company_id = ?");
        select.bind(1, companyId);
        while (select.step()) {
            std::string guid = select.text(0);
            if (!keep.count(guid))
                gone.push_back(std::move(guid));
        }
    }
    for (const auto &guid : gone)
        m_db.prepare("DELETE FROM vouchers WHERE company_id = ? AND guid = ?").bind(1, companyId).bind(2, guid).run();
    // A GUID occurs once per company, so gone.size() equals the rows deleted. With five stored and
    // three of them kept, gone holds 2 and the count drops to 3.
    m_db.prepare("UPDATE companies SET voucher_count = voucher_count - ? WHERE id = ?")
        .bind(1, static_cast<std::int64_t>(gone.size()))
        .bind(2, companyId)
        .run();
    auto count = m_db.prepare("SELECT voucher_count FROM companies WHERE id = ?");
    count.bind(1, companyId).step();
    const std::int64_t result = count.integer(0);
    count.reset();
    tx.commit();
    return result;
}

// Records a finished sync. The three numbers are stored as given, without comparing them with the
// earlier ones.
Json SimStore::syncDone(const std::string &firmId, const std::string &companyId, const Json &body)
{
    const std::int64_t altMstId = requiredInteger(body, "altMstId");
    const std::int64_t altVchId = requiredInteger(body, "altVchId");
    const std::int64_t syncedAlterId = requiredInteger(body, "syncedAlterId");
    const auto tallyVersion = optionalString(body, "tallyVersion");

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    // Clears the error of an earlier failed sync, and keeps the known tally_version when the body
    // has none.
    m_db.prepare("UPDATE companies SET alt_mst_id = ?, alt_vch_id = ?, synced_alter_id = ?, "
                 "tally_version = coalesce(?, tally_version), last_sync_at = ?, last_sync_error = NULL WHERE id = ?")
        .bind(1, altMstId)
        .bind(2, altVchId)
        .bind(3, syncedAlterId)
        .bind(4, tallyVersion)
        .bind(5, isoTimeUtc(nowMs()))
        .bind(6, companyId)
        .run();
    Json out = companyJson(companyId);
    tx.commit();
    return out;
}

// Stores only the error text. The time of the last good sync and the counters stay, so companyJson
// shows both until the next syncDone clears the error.
void SimStore::syncFailed(const std::string &firmId, const std::string &companyId, const Json &body)
{
    // An empty error text is accepted, though the key itself must be there.
    const std::string error = requiredString(body, "error", true);
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    m_db.prepare("UPDATE companies SET last_sync_error = ? WHERE id = ?").bind(1, error).bind(2, companyId).run();
    tx.commit();
}

// ---- outbox --------------------------------------------------------------------------

Json SimStore::claimJson(const std::string &rowId)
{
    // Selects just what is needed to send the voucher. claim() calls this after its update, so
    // attempts already includes the current claim.
    auto select = m_db.prepare("SELECT id, action, voucher, target_guid, marker, attempts FROM outbox WHERE id = ?");
    if (!select.bind(1, rowId).step())
        rowNotFound();
    Json out = Json::object();
    out["id"] = select.text(0);
    out["action"] = select.text(1);
    out["voucher"] = parseStored(select.text(2));
    out["targetGuid"] = nullable(select.optionalText(3));
    out["marker"] = select.text(4);
    out["attempts"] = select.integer(5);
    return out;
}

// Firm callers get the short form; the control methods pass full to add the target, master id,
// company and claim time.
Json SimStore::rowJson(const std::string &rowId, bool full)
{
    auto select = m_db.prepare(
        "SELECT id, action, status, voucher, total, marker, attempts, error, created_by, approved_by, reject_reason, "
        "created_at, posted_at, target_guid, master_id, company_id, claimed_at FROM outbox WHERE id = ?");
    if (!select.bind(1, rowId).step())
        rowNotFound();
    Json out = Json::object();
    out["id"] = select.text(0);
    out["action"] = select.text(1);
    out["status"] = select.text(2);
    out["voucher"] = parseStored(select.text(3));
    out["total"] = select.real(4);
    out["marker"] = select.text(5);
    out["attempts"] = select.integer(6);
    out["error"] = nullable(select.optionalText(7));
    out["createdBy"] = nullable(select.optionalText(8));
    out["approvedBy"] = nullable(select.optionalText(9));
    out["rejectReason"] = nullable(select.optionalText(10));
    out["createdAt"] = select.text(11);
    out["postedAt"] = nullable(select.optionalText(12));
    if (full) {
        out["targetGuid"] = nullable(select.optionalText(13));
        out["masterId"] = nullable(select.optionalText(14));
        out["companyId"] = select.text(15);
        // Stored as epoch milliseconds so claim() can compare it as a number, and shown as text.
        // It stays null until the row is first claimed.
        out["claimedAt"] = select.isNull(16) ? Json(nullptr) : Json(isoTimeUtc(select.integer(16)));
    }
    return out;
}

// Looks up the row by company as well, so a row id from another company is answered as not found.
std::string SimStore::rowStatus(const std::string &companyId, const std::string &rowId)
{
    auto select = m_db.prepare("SELECT status FROM outbox WHERE id = ? AND company_id = ?");
    if (!select.bind(1, rowId).bind(2, companyId).step())
        rowNotFound();
    return select.text(0);
}

// Hands out up to limit rows, oldest first, and marks them as sending within the same transaction.
// Since the lock covers both steps, two callers cannot receive the same row until its claim has
// gone stale.
Json SimStore::claim(const std::string &firmId, const std::string &companyId, std::int64_t now,
                     std::int64_t staleBeforeMs, int limit)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    std::vector<std::string> ids;
    {
        // Rows stuck in sending are picked up again once their claim is old enough: with
        // staleBeforeMs at 700000, a row claimed at 700000 qualifies and one claimed at 700001
        // does not. Failed, rejected and pending rows are left out.
        auto select = m_db.prepare("SELECT id FROM outbox WHERE company_id = ? AND (status = 'queued' OR "
                                   "(status = 'sending' AND claimed_at <= ?)) ORDER BY rowid LIMIT ?");
        select.bind(1, companyId).bind(2, staleBeforeMs).bind(3, std::int64_t(limit));
        while (select.step())
            ids.push_back(select.text(0));
    }
    Json list = Json::array();
    for (const auto &id : ids) {
        // Renewing claimed_at gives a row that is handed out again a fresh waiting period. Its
        // marker does not change, so both deliveries carry the same one.
        m_db.prepare("UPDATE outbox SET status = 'sending', attempts = attempts + 1, claimed_at = ? WHERE id = ?")
            .bind(1, now)
            .bind(2, id)
            .run();
        list.push_back(claimJson(id));
    }
    // The new status is committed before the list goes back to the caller.
    tx.commit();
    return list;
}

// Takes the outcome of sending one row. A success needs no particular earlier status, so it also
// turns a failed row into a posted one; a failure is recorded unless the row is already posted.
void SimStore::report(const std::string &firmId, const std::string &companyId, const std::string &rowId, const Json &body)
{
    const Json &ok = member(body, "ok");
    if (!ok.is_boolean())
        invalid("\"ok\" must be true or false.");
    const auto error = optionalString(body, "error");
    const auto masterId = optionalString(body, "masterId");

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    // Also gives the 404 for an unknown row, which the updates below would otherwise pass over
    // without changing anything.
    const std::string status = rowStatus(companyId, rowId);
    if (ok.get<bool>()) {
        m_db.prepare("UPDATE outbox SET status = 'posted', master_id = ?, error = NULL, posted_at = ? WHERE id = ?")
            .bind(1, masterId)
            .bind(2, isoTimeUtc(nowMs()))
            .bind(3, rowId)
            .run();
    } else if (status != "posted") {
        // A late refusal from a second attempt must not hide that the voucher is in Tally.
        m_db.prepare("UPDATE outbox SET status = 'failed', error = ? WHERE id = ?").bind(1, error).bind(2, rowId).run();
    }
    tx.commit();
}

Json SimStore::outbox(const std::string &firmId, const std::string &companyId, const std::optional<std::string> &status)
{
    std::lock_guard lock(m_mutex);
    requireCompany(firmId, companyId);
    std::vector<std::string> ids;
    {
        auto select = m_db.prepare("SELECT id, status FROM outbox WHERE company_id = ? ORDER BY rowid");
        select.bind(1, companyId);
        while (select.step()) {
            const std::string rowStatusText = select.text(1);
            // "unsent" is not a stored status: it takes all rows except posted ones, so failed,
            // rejected and pending rows are included. Other texts must match exactly, and an
            // unknown one gives an empty list. Without a status all rows are returned.
            const bool wanted = !status || (*status == "unsent" ? rowStatusText != "posted" : rowStatusText == *status);
            if (wanted)
                ids.push_back(select.text(0));
        }
    }
    Json list = Json::array();
    for (const auto &id : ids)
        list.push_back(rowJson(id, false));
    return list;
}

// Puts a failed row back in the queue with its marker and attempt count unchanged, so the next
// claim goes on counting from there.
void SimStore::retry(const std::string &firmId, const std::string &companyId, const std::string &rowId)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    if (rowStatus(companyId, rowId) != "failed")
        throw ApiError(409, "not_failed", "Only a voucher that Tally refused can be sent again.");
    m_db.prepare("UPDATE outbox SET status = 'queued', error = NULL WHERE id = ?").bind(1, rowId).run();
    tx.commit();
}

// Removes the row entirely. Rows in any other status may go, posted ones included; the check and
// the delete share one lock, so a claim cannot come in between.
void SimStore::discard(const std::string &firmId, const std::string &companyId, const std::string &rowId)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    requireCompany(firmId, companyId);
    // A voucher being written into Tally right now cannot be taken back.
    if (rowStatus(companyId, rowId) == "sending")
        throw ApiError(409, "sending", "That voucher is being put into Tally right now.");
    m_db.prepare("DELETE FROM outbox WHERE id = ?").bind(1, rowId).run();
    tx.commit();
}

// ---- control -------------------------------------------------------------------------

Json SimStore::allCompanies()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, std::string>> ids;
    {
        auto select = m_db.prepare("SELECT id, firm_id FROM companies ORDER BY rowid");
        while (select.step())
            ids.emplace_back(select.text(0), select.text(1));
    }
    Json list = Json::array();
    for (const auto &[id, firm] : ids) {
        // companyJson leaves the firm out, so the control methods add it themselves.
        Json company = companyJson(id);
        company["firmId"] = firm;
        list.push_back(std::move(company));
    }
    return list;
}

Json SimStore::company(const std::string &companyId)
{
    std::lock_guard lock(m_mutex);
    // Called first so that an unknown id gets the control interface's own 404 message rather than
    // the one from companyJson.
    const std::string firm = firmOfCompany(companyId);
    Json out = companyJson(companyId);
    out["firmId"] = firm;
    return out;
}

Json SimStore::masters(const std::string &companyId)
{
    std::lock_guard lock(m_mutex);
    // Only the check matters here: an unknown company gives a 404 instead of three empty lists.
    firmOfCompany(companyId);
    Json out = Json::object();
    // Each sql must select the body as its first column and take the company id as its one
    // parameter.
    const auto read = [&](const char *sql) {
        Json list = Json::array();
        auto select = m_db.prepare(sql);
        select.bind(1, companyId);
        while (select.step())
            list.push_back(parseStored(select.text(0)));
        return list;
    };
    out["ledgers"] = read("SELECT body FROM ledgers WHERE company_id = ? ORDER BY seq");
    out["stockItems"] = read("SELECT body FROM stock_items WHERE company_id = ? ORDER BY seq");
    out["stockValues"] = read("SELECT body FROM stock_values WHERE company_id = ? ORDER BY seq");
    return out;
}

// With a GUID the list holds at most one voucher, since GUIDs are unique per company, and an
// unknown GUID gives an empty list rather than an error. Without one, all vouchers come in the
// order they first arrived.
Json SimStore::vouchers(const std::string &companyId, const std::optional<std::string> &guid)
{
    std::lock_guard lock(m_mutex);
    firmOfCompany(companyId);
    Json list = Json::array();
    if (guid) {
        auto select = m_db.prepare("SELECT body FROM vouchers WHERE company_id = ? AND guid = ?");
        select.bind(1, companyId).bind(2, *guid);
        while (select.step())
            list.push_back(parseStored(select.text(0)));
    } else {
        auto select = m_db.prepare("SELECT body FROM vouchers WHERE company_id = ? ORDER BY rowid");
        select.bind(1, companyId);
        while (select.step())
            list.push_back(parseStored(select.text(0)));
    }
    Json out = Json::object();
    out["vouchers"] = std::move(list);
    return out;
}

// Lists the rows in every status and in the full form, unlike outbox(), which can filter and shows
// the short form.
Json SimStore::outboxRows(const std::string &companyId)
{
    std::lock_guard lock(m_mutex);
    firmOfCompany(companyId);
    std::vector<std::string> ids;
    {
        auto select = m_db.prepare("SELECT id FROM outbox WHERE company_id = ? ORDER BY rowid");
        select.bind(1, companyId);
        while (select.step())
            ids.push_back(select.text(0));
    }
    Json list = Json::array();
    for (const auto &id : ids)
        list.push_back(rowJson(id, true));
    return list;
}

// Adds an outbox row for the company and returns it in full. The status is the one given in the
// fields, else it follows the maker's role, else it is "queued".
Json SimStore::enqueue(const std::string &companyId, const Json &fields)
{
    const Json &voucher = member(fields, "voucher");
    // Deliberately not checked further: tests hand the connector odd vouchers on purpose.
    if (!voucher.is_object())
        invalid("\"voucher\" must be a JSON object.");
    // Any text is accepted as the action and stored as it is; only an absent one becomes "create".
    const std::string action = optionalString(fields, "action").value_or("create");
    const auto targetGuid = optionalString(fields, "targetGuid");
    auto createdBy = optionalString(fields, "createdBy");
    // A given status is not checked against the known ones, so a caller can place a row directly
    // at any stage.
    auto status = optionalString(fields, "status");
    // A number in "total" is stored unchanged. Without one, the positive entry amounts are added
    // up: 118, -100 and -18 give 118. With neither a number nor a list of entries the total stays
    // 0, and a value of any other type is refused.
    double total = 0;
    const Json &totalValue = member(fields, "total");
    if (totalValue.is_number()) {
        total = totalValue.get<double>();
    } else if (!totalValue.is_null()) {
        invalid("\"total\" must be a number.");
    } else if (voucher.contains("entries") && voucher["entries"].is_array()) {
        // The voucher's value: the sum of its debit lines.
        for (const auto &entry : voucher["entries"])
            if (entry.is_object() && entry.contains("amount") && entry["amount"].is_number())
                total += std::max(0.0, entry["amount"].get<double>());
        // Removes the residue of adding doubles: 0.1 + 0.2 becomes 0.3.
        total = round2(total);
    }

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    firmOfCompany(companyId);
    // A createdBy that matches an account's address is replaced by that person's full name. One
    // that matches none is stored as given, and the row is then queued unless a status was set.
    if (createdBy) {
        // An entry made by a salesman waits for an owner's approval, as in the app.
        if (auto maker = readUser("SELECT u.id, u.email, u.full_name, u.firm_id, f.name, u.role, u.master "
                                  "FROM users u LEFT JOIN firms f ON f.id = u.firm_id WHERE u.email = ?",
                                  trim(*createdBy))) {
            // A status given by the caller wins over the one the role would lead to.
            if (!status)
                status = maker->role == "salesman" ? "pending_approval" : "queued";
            createdBy = maker->fullName;
        }
    }
    const std::string id = "obx_" + crypto::randomHex(12);
    // The marker, "vx" and 16 hex digits, is set here and by no later update, so it identifies the
    // row through retries. attempts starts at 0 from the column default.
    m_db.prepare("INSERT INTO outbox (id, company_id, action, voucher, target_guid, marker, status, total, created_by, "
                 "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, companyId)
        .bind(3, action)
        .bind(4, voucher.dump())
        .bind(5, targetGuid)
        .bind(6, "vx" + crypto::randomHex(8))
        .bind(7, status.value_or("queued"))
        .bind(8, total)
        .bind(9, createdBy)
        .bind(10, isoTimeUtc(nowMs()))
        .run();
    Json out = rowJson(id, true);
    tx.commit();
    return out;
}

// Moves a pending row to the queue, where claim() can pick it up. Other statuses give a 409, so
// approving twice fails the second time. Row ids are unique across companies, so no company is
// needed.
Json SimStore::approve(const std::string &rowId, const std::optional<std::string> &approvedBy)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    auto select = m_db.prepare("SELECT status FROM outbox WHERE id = ?");
    if (!select.bind(1, rowId).step())
        rowNotFound();
    if (select.text(0) != "pending_approval")
        throw ApiError(409, "not_pending", "Only a voucher waiting for approval can be approved.");
    // The status has been read; resetting ends the select before the same row is updated.
    select.reset();
    m_db.prepare("UPDATE outbox SET status = 'queued', approved_by = ? WHERE id = ?").bind(1, approvedBy).bind(2, rowId).run();
    Json out = rowJson(rowId, true);
    tx.commit();
    return out;
}

// Works like approve() but ends in "rejected", a status that claim() does not pick up and retry()
// refuses. discard() can still remove the row.
Json SimStore::reject(const std::string &rowId, const std::optional<std::string> &reason)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    auto select = m_db.prepare("SELECT status FROM outbox WHERE id = ?");
    if (!select.bind(1, rowId).step())
        rowNotFound();
    if (select.text(0) != "pending_approval")
        throw ApiError(409, "not_pending", "Only a voucher waiting for approval can be rejected.");
    select.reset();
    m_db.prepare("UPDATE outbox SET status = 'rejected', reject_reason = ? WHERE id = ?").bind(1, reason).bind(2, rowId).run();
    Json out = rowJson(rowId, true);
    tx.commit();
    return out;
}

// Replaces the whole mirror setting at once. Leaving out appBalances clears the earlier overrides,
// and leaving out firmId stores the company's own firm.
Json SimStore::setMirror(const std::string &companyId, const Json &fields)
{
    const Json &enabled = member(fields, "enabled");
    if (!enabled.is_boolean())
        invalid("\"enabled\" must be true or false.");
    const auto firmId = optionalString(fields, "firmId");
    const Json &balances = member(fields, "appBalances");
    if (!balances.is_null() && !balances.is_object())
        invalid("\"appBalances\" must map party names to numbers.");
    // All balances are checked before anything is written, so one bad value refuses the whole
    // request and keeps the old setting.
    if (balances.is_object()) {
        for (auto it = balances.begin(); it != balances.end(); ++it)
            if (!it.value().is_number())
                invalid("\"appBalances\" must map party names to numbers.");
    }

    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    const std::string firm = firmOfCompany(companyId);
    m_db.prepare("UPDATE companies SET mirror_enabled = ?, mirror_firm_id = ?, mirror_app_balances = ? WHERE id = ?")
        .bind(1, std::int64_t(enabled.get<bool>()))
        .bind(2, firmId.value_or(firm))
        .bind(3, balances.is_object() ? std::optional<std::string>(balances.dump()) : std::nullopt)
        .bind(4, companyId)
        .run();
    // Builds the report from the settings just written, so the caller sees the effect of new
    // balances at once.
    Json out = companyJson(companyId);
    out["firmId"] = firm;
    tx.commit();
    return out;
}

} // namespace veltrix::service_sim
