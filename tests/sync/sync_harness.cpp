/*
 * Supplies the sync tests with simulated servers, a recorder on each side of the connector, and
 * the JSON the service should hold, worked out from the simulator's books. Repository calls and
 * HTTP requests are logged first and then passed on, so a test sees real traffic as well as its
 * record. The expected records and keyed() both give maps by name or GUID, which firstDifference()
 * compares and reports as the path of the first mismatch. Amounts are integer paise in the books
 * and rupees in the JSON, and ledger amounts change sign on the way.
 */
#include "sync/sync_harness.h"

#include "features/tally/gateway/tally_exception.h"

#include <httplib.h>

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace veltrix::synctest {

namespace {

using tsim::Paise;

// Reserved names carry TallyPrime's control-character prefix in the books; the
// connector reads them without it.
std::string plain(std::string_view name)
{
    // Only a leading prefix is cut; a name without it comes back unchanged.
    if (name.starts_with(tsim::kSystemPrefix))
        name.remove_prefix(tsim::kSystemPrefix.size());
    return std::string(name);
}

OrderedJson textOrNull(std::string_view text)
{
    // Blank text counts as absent: "  " gives null, and " Pune " gives "Pune".
    const std::string_view trimmed = tsim::trim(text);
    return trimmed.empty() ? OrderedJson(nullptr) : OrderedJson(std::string(trimmed));
}

OrderedJson daysOrNull(int days)
{
    // A negative count means that no credit period is set; 0 is a real value and stays 0.
    return days < 0 ? OrderedJson(nullptr) : OrderedJson(days);
}

// Debit positive, in rupees.
double rupees(Paise tallySigned)
{
    // The books keep debits negative, so -12345 paise becomes 123.45. Zero comes out as -0.0,
    // which still compares equal to 0.0.
    return -static_cast<double>(tallySigned) / 100.0;
}

double size(Paise paise)
{
    // Drops the sign: both -12345 and 12345 paise give 123.45.
    return static_cast<double>(paise < 0 ? -paise : paise) / 100.0;
}

// The group a ledger's group leads up to: a reserved group, or a top-level one.
std::string primaryGroupOf(const tsim::Company &c, const std::string &parent)
{
    // The climb ends at the first of these names, even if the books place that group under another
    // one. Names are matched with exact case.
    static const std::set<std::string> reserved = {
        "Sundry Debtors",     "Sundry Creditors",  "Bank Accounts",
        "Bank OD A/c",        "Cash-in-Hand",      "Duties & Taxes",
        "Stock-in-Hand",      "Deposits (Asset)",  "Loans & Advances (Asset)",
        "Provisions",         "Secured Loans",     "Unsecured Loans",
        "Reserves & Surplus", "Sales Accounts",    "Purchase Accounts",
        "Direct Expenses",    "Indirect Expenses", "Direct Incomes",
        "Indirect Incomes"};
    std::string current = parent;
    std::set<std::string> seen;
    // Inserting into seen ends the climb on a loop of parents: with A under B and B under A,
    // starting at A returns A instead of running forever.
    while (!current.empty() && seen.insert(current).second && !reserved.contains(current)) {
        const std::uint32_t slot = c.findGroup(current);
        // A group the books do not know is returned as it stands, as the furthest point reached.
        if (slot == tsim::kNone)
            break;
        const std::string up = plain(c.groups[slot].parent);
        // No parent, or "Primary" in any case, marks the top; the answer is the group below it,
        // never "Primary" itself.
        if (up.empty() || tsim::lower(up) == "primary")
            break;
        current = up;
    }
    return current;
}

// Climbs as primaryGroupOf() does but without reserved names to stop at, so a type "Export Sales"
// under "Sales" under "Primary" gives "Sales". The slot passed in must be a valid index into
// voucherTypes, since it is used unchecked.
std::string baseTypeOf(const tsim::Company &c, std::uint32_t type)
{
    std::string current = c.voucherTypes[type].name;
    std::set<std::string> seen;
    while (seen.insert(current).second) {
        const std::uint32_t slot = c.findVoucherType(current);
        if (slot == tsim::kNone)
            break;
        const std::string up = plain(c.voucherTypes[slot].parent);
        if (up.empty() || tsim::lower(up) == "primary")
            break;
        current = up;
    }
    return current;
}

std::string ledgerName(const tsim::Company &c, std::uint32_t slot)
{
    // A slot past the end gives an empty name instead of reading outside the vector.
    return slot < c.ledgers.size() ? c.ledgers[slot].name : std::string();
}

// The ledger lines of a voucher: its own lines plus, for stock lines, one line
// per ledger they are booked to. Sorted, since their order is TallyPrime's.
OrderedJson expectedEntries(const tsim::Company &c, const tsim::Voucher &v)
{
    std::vector<std::pair<std::string, Paise>> lines;
    for (const tsim::LedgerLine &line : v.lines)
        lines.emplace_back(ledgerName(c, line.ledger), line.amount);
    // Sums by ledger over all stock lines: allocations of -10000 and -5000 paise to one ledger
    // become a single line of -15000. The voucher's own lines are not merged in, so a ledger found
    // in both places keeps separate lines.
    std::map<std::uint32_t, Paise> booked;
    for (const tsim::StockLine &stock : v.stock) {
        for (const tsim::Allocation &a : stock.allocations)
            booked[a.ledger] += a.amount;
    }
    for (const auto &[ledger, amount] : booked)
        lines.emplace_back(ledgerName(c, ledger), amount);
    std::sort(lines.begin(), lines.end());
    OrderedJson entries = OrderedJson::array();
    for (const auto &[ledger, amount] : lines)
        entries.push_back(OrderedJson{{"ledger", ledger}, {"amount", rupees(amount)}});
    return entries;
}

OrderedJson sortedEntries(OrderedJson entries)
{
    // A line without a ledger or an amount sorts as "" or 0.0 instead of throwing.
    std::sort(entries.begin(), entries.end(), [](const OrderedJson &a, const OrderedJson &b) {
        return std::make_pair(a.value("ledger", ""), a.value("amount", 0.0))
               < std::make_pair(b.value("ledger", ""), b.value("amount", 0.0));
    });
    return entries;
}

tsim::Date dateOf(const std::string &iso)
{
    const auto date = tsim::parseDate(iso);
    // A mistyped date in a test stops it here and does not turn into wrong expected figures.
    if (!date)
        throw std::invalid_argument("not a date: " + iso);
    return *date;
}

} // namespace

// ---- Stand-ins ----

std::unique_ptr<tsim::TallySimServer> startTallySim()
{
    tsim::TallySimOptions options;
    options.books.companies = 0;
    auto sim = std::make_unique<tsim::TallySimServer>(options);
    sim->start();
    return sim;
}

std::unique_ptr<ssim::ServiceSimServer> startServiceSim()
{
    ssim::ServiceSimOptions options;
    options.passwordIterations = 1000;
    options.workerThreads = 4;
    options.claimTimeout = std::chrono::hours(1);
    options.hangDuration = std::chrono::seconds(20);
    auto service = std::make_unique<ssim::ServiceSimServer>(options);
    service->start();
    // ServiceSession asks for a token for kOwner by default, so this account is created before the
    // server is handed to any test.
    ssim::NewAccount owner;
    owner.email = kOwner;
    owner.password = "not used by these tests";
    owner.fullName = "Owner";
    owner.firmName = "Veltrix Traders";
    service->createAccount(owner);
    return service;
}

std::string addCompany(tsim::TallySimServer &sim, tsim::CompanyPlan plan)
{
    std::unique_ptr<tsim::Company> company = tsim::generateCompany(plan);
    // The name is copied first, because the move below leaves the pointer empty.
    std::string name = company->name;
    sim.modify([&](tsim::Books &books) { books.companies.push_back(std::move(company)); });
    return name;
}

TallyClientOptions quickTally()
{
    TallyClientOptions options;
    options.connectTimeout = std::chrono::seconds(5);
    options.receiveTimeout = std::chrono::seconds(20);
    options.runningTimeout = std::chrono::seconds(5);
    return options;
}

std::unique_ptr<TallyClient> tallyClient(std::uint16_t port, TallyClientOptions options)
{
    return std::make_unique<TallyClient>("127.0.0.1", port, options);
}

TallyCompanyInfo openCompany(std::uint16_t port, const std::string &name)
{
    const auto client = tallyClient(port);
    // Goes through a real client and blocks until the list is there, so the result holds what the
    // connector would read, not what the books say.
    for (TallyCompanyInfo &info : runTask(client->companies())) {
        if (info.name == name)
            return info;
    }
    // Throwing with the name makes a company that is absent from the list fail at this point, not
    // later in the sync.
    throw std::runtime_error("company not open in the stand-in: " + name);
}

// ---- Recording repository ----

class RecordingRepository::Flight {
public:
    // Logs a call for as long as the object lives. Held as a local in a coroutine, it spans the
    // awaited request, so two overlapping uploads raise maxInFlight to 2. The entry is written
    // before the request is made, so calls that fail are in the list too.
    Flight(RecordingRepository &repository, std::string op, std::size_t size = 0, bool counted = true)
        : m_repository(repository), m_counted(counted)
    {
        repository.calls.push_back({std::move(op), size});
        if (counted) {
            ++repository.inFlight;
            repository.maxInFlight = std::max(repository.maxInFlight, repository.inFlight);
        }
    }
    // Runs when the coroutine returns, throws or is destroyed while suspended, so a failed request
    // does not leave inFlight too high.
    ~Flight()
    {
        if (m_counted)
            --m_repository.inFlight;
    }
    // A copy would lower inFlight twice for one call.
    Flight(const Flight &) = delete;
    Flight &operator=(const Flight &) = delete;

private:
    // A reference, so the repository has to outlive every task it has started.
    RecordingRepository &m_repository;
    bool m_counted;
};

std::vector<std::string> RecordingRepository::ops() const
{
    // The order is that in which the calls started, not the order in which they finished.
    std::vector<std::string> out;
    for (const Call &call : calls)
        out.push_back(call.op);
    return out;
}

std::size_t RecordingRepository::count(const std::string &op) const
{
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call &call) { return call.op == op; }));
}

QCoro::Task<std::vector<TallyCompany>> RecordingRepository::companies()
{
    // Logged but not counted in flight. The co_await matters here and in the methods below:
    // returning the base class's task directly would end the Flight before the request was done.
    const Flight flight(*this, "companies", 0, false);
    co_return co_await TallyRepository::companies();
}

// Arguments are taken by value so that the coroutine's frame owns them across suspension, and are
// then moved on to the base class.
QCoro::Task<TallyCompany> RecordingRepository::link(TallyCompanyInfo info, std::optional<std::string> tallyVersion)
{
    const Flight flight(*this, "link");
    co_return co_await TallyRepository::link(std::move(info), std::move(tallyVersion));
}

QCoro::Task<void> RecordingRepository::unlink(std::string companyId)
{
    const Flight flight(*this, "unlink");
    co_await TallyRepository::unlink(std::move(companyId));
}

QCoro::Task<void> RecordingRepository::putMasters(std::string companyId, std::vector<TallyLedger> ledgers,
                                                  std::vector<TallyStockItem> stockItems,
                                                  std::vector<TallyStockValue> stockValues)
{
    // The size is the number of ledgers alone; stock items and values are not counted. It has to
    // be read before the vector is moved away.
    const Flight flight(*this, "putMasters", ledgers.size());
    co_await TallyRepository::putMasters(std::move(companyId), std::move(ledgers), std::move(stockItems),
                                         std::move(stockValues));
}

QCoro::Task<std::int64_t> RecordingRepository::postVouchers(std::string companyId, std::vector<TallyVoucher> vouchers)
{
    // The batch size, read before the move, lets a test check how the vouchers were split into
    // uploads.
    const Flight flight(*this, "postVouchers", vouchers.size());
    co_return co_await TallyRepository::postVouchers(std::move(companyId), std::move(vouchers));
}

QCoro::Task<std::int64_t> RecordingRepository::prune(std::string companyId, std::vector<std::string> keep)
{
    // The size is the length of the keep list, not the number of records removed.
    const Flight flight(*this, "prune", keep.size());
    co_return co_await TallyRepository::prune(std::move(companyId), std::move(keep));
}

QCoro::Task<TallyCompany> RecordingRepository::syncDone(std::string companyId, std::int64_t altMstId,
                                                        std::int64_t altVchId, std::int64_t syncedAlterId,
                                                        std::optional<std::string> tallyVersion)
{
    const Flight flight(*this, "syncDone");
    co_return co_await TallyRepository::syncDone(std::move(companyId), altMstId, altVchId, syncedAlterId,
                                                 std::move(tallyVersion));
}

QCoro::Task<void> RecordingRepository::syncFailed(std::string companyId, std::string error)
{
    // Only the operation is logged; the error text goes to the service and has to be checked
    // there.
    const Flight flight(*this, "syncFailed");
    co_await TallyRepository::syncFailed(std::move(companyId), std::move(error));
}

QCoro::Task<std::vector<TallyOutboxClaim>> RecordingRepository::claimOutbox(std::string companyId)
{
    const Flight flight(*this, "claimOutbox");
    co_return co_await TallyRepository::claimOutbox(std::move(companyId));
}

QCoro::Task<void> RecordingRepository::reportOutbox(std::string companyId, std::string rowId, bool ok,
                                                    std::optional<std::string> error, std::optional<std::string> masterId)
{
    const Flight flight(*this, "reportOutbox");
    co_await TallyRepository::reportOutbox(std::move(companyId), std::move(rowId), ok, std::move(error), std::move(masterId));
}

// Members are built in the order of their declaration: the token first, then the client that uses
// it, then the repository on top of that client. Reordering them in the struct would hand out
// objects not yet constructed.
ServiceSession::ServiceSession(ssim::ServiceSimServer &service, const std::string &email)
    : tokens(service.issueToken(email, std::chrono::hours(1))),
      api(tokens, QUrl(QString::fromStdString(service.baseUrl()))), repository(api)
{
}

// ---- Tap ----

TallyTap::TallyTap(std::uint16_t target) : m_target(target), m_server(std::make_unique<httplib::Server>())
{
    // Runs on the server's own threads, which is why the request list and the rewrite function are
    // reached only under the mutex.
    const auto forward = [this](const httplib::Request &request, httplib::Response &response) {
        {
            // The lock covers the append alone and is free during the forwarded call, so a test
            // can read requests() while an answer is pending. Requests that never get an answer
            // are recorded as well.
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(request.body);
        }
        // A client for each request keeps the handler threads from sharing a connection. The 30
        // second read timeout is longer than the 20 seconds of quickTally(), so with those options
        // the connector gives up first.
        httplib::Client client("127.0.0.1", m_target);
        client.set_read_timeout(30);
        client.set_tcp_nodelay(true);
        // Only the body and its content type travel on; other request headers are dropped.
        const httplib::Result answer = request.method == "GET"
                                           ? client.Get("/")
                                           : client.Post("/", request.body, request.get_header_value("Content-Type"));
        // No answer at all becomes a 502, which differs from an error status sent by the target,
        // passed through below.
        if (!answer) {
            response.status = 502;
            return;
        }
        std::string body = answer->body;
        {
            // The rewrite runs with the mutex held, so it must not call the tap's own methods that
            // lock: std::mutex is not recursive. In return, setRewrite() cannot swap the function
            // while it is running.
            const std::lock_guard lock(m_mutex);
            if (m_rewrite)
                body = m_rewrite(std::move(body));
        }
        response.status = answer->status;
        response.set_content(body, answer->get_header_value("Content-Type"));
    };
    m_server->set_tcp_nodelay(true);
    m_server->Get("/", forward);
    m_server->Post("/", forward);
    // The system picks a free port, so several taps or test runs can exist side by side.
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("the tap cannot listen");
    m_port = static_cast<std::uint16_t>(port);
    // listen_after_bind() blocks until stop(), hence the thread of its own. m_port is already set,
    // so the thread start does not race with it.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waiting here means that the port answers once the constructor returns, and that a tap
    // destroyed at once does not call stop() before the server runs and then hang in join().
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TallyTap::~TallyTap()
{
    // stop() lets the listening thread return, and join() then waits for it while the server,
    // mutex and list it uses still exist. Destroying a joinable std::thread would end the program.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TallyTap::setRewrite(std::function<std::string(std::string)> rewrite)
{
    // Applies to answers that reach the rewrite step from now on; an empty function turns
    // rewriting off.
    const std::lock_guard lock(m_mutex);
    m_rewrite = std::move(rewrite);
}

std::vector<std::string> TallyTap::requests() const
{
    // Returns a copy, since a reference would be read outside the lock while handlers append.
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void TallyTap::clearRequests()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// ---- Expected records ----

std::map<std::string, OrderedJson> expectedLedgers(const tsim::Company &c)
{
    std::map<std::string, OrderedJson> out;
    for (const tsim::Ledger &l : c.ledgers) {
        if (l.deleted)
            continue;
        const std::string parent = plain(l.parent);
        std::string address;
        std::set<std::string> seen;
        for (const std::string &line : l.address) {
            // Blank and repeated lines are left out after trimming: "12 Hill Road", " 12 Hill Road
            // ", "" and "Pune" become "12 Hill Road, Pune".
            const std::string trimmed(tsim::trim(line));
            if (trimmed.empty() || !seen.insert(trimmed).second)
                continue;
            address += (address.empty() ? "" : ", ") + trimmed;
        }
        OrderedJson bills = OrderedJson::array();
        for (const tsim::OpeningBill &b : l.bills) {
            // Bills keep the order of the books, and firstDifference() compares them by position.
            // A date of 0 or below means none and becomes null.
            bills.push_back(OrderedJson{{"name", b.name},
                                        {"date", b.date > 0 ? OrderedJson(tsim::isoDate(b.date)) : OrderedJson(nullptr)},
                                        {"creditDays", daysOrNull(b.creditDays)},
                                        {"amount", rupees(b.amount)}});
        }
        // The mobile number wins over the phone when both are filled in. A ledger without a parent
        // gets an empty primary group and no climb.
        out[l.name] = OrderedJson{{"name", l.name},
                                  {"parent", parent},
                                  {"primaryGroup", parent.empty() ? std::string() : primaryGroupOf(c, parent)},
                                  {"openingBalance", rupees(l.opening)},
                                  {"gstin", textOrNull(l.gstin)},
                                  {"phone", textOrNull(l.mobile.empty() ? l.phone : l.mobile)},
                                  {"email", textOrNull(l.email)},
                                  {"state", textOrNull(l.state)},
                                  {"address", textOrNull(address)},
                                  {"pincode", textOrNull(l.pincode)},
                                  {"creditDays", daysOrNull(l.creditDays)},
                                  {"openingBills", bills}};
    }
    return out;
}

std::map<std::string, OrderedJson> expectedStockItems(const tsim::Company &c, const std::string &from, const std::string &today)
{
    // Positions are indexed by the same slot as c.items, so deleted items are skipped inside the
    // loop and not filtered out beforehand, which would shift the indexes.
    const std::vector<tsim::StockPosition> positions = c.stockPositions(dateOf(from), dateOf(today));
    // The sign comes from the quantity, not from the value: a quantity of -2000 with a value of
    // 5000 paise gives -50.0. A zero quantity counts as positive.
    const auto signedSize = [](tsim::Milli qty, Paise value) { return (qty < 0 ? -1.0 : 1.0) * size(value); };
    std::map<std::string, OrderedJson> out;
    for (std::size_t slot = 0; slot < c.items.size(); ++slot) {
        const tsim::StockItem &item = c.items[slot];
        if (item.deleted)
            continue;
        const tsim::StockPosition &p = positions[slot];
        // Quantities are stored in thousandths and the rate in hundredths: 2500 becomes 2.5 and
        // 1800 becomes 18.0. A negative rate means none is set and gives null, while 0 stays a
        // rate of 0.
        out[item.name] = OrderedJson{
            {"name", item.name},
            {"parent", plain(item.parent)},
            {"unit", item.unit},
            {"hsn", textOrNull(item.hsn)},
            {"gstRate", item.gstRateHundredths < 0 ? OrderedJson(nullptr) : OrderedJson(item.gstRateHundredths / 100.0)},
            {"openingQty", static_cast<double>(p.openingQty) / 1000.0},
            {"openingValue", signedSize(p.openingQty, p.openingValue)},
            {"closingQty", static_cast<double>(p.closingQty) / 1000.0},
            {"closingValue", signedSize(p.closingQty, p.closingValue)}};
    }
    return out;
}

OrderedJson expectedStockValues(const tsim::Company &c, const std::string &from, const std::vector<std::string> &dates)
{
    OrderedJson out = OrderedJson::array();
    for (const std::string &date : dates) {
        // Each date is worked out afresh from the same start, so every value is a closing figure
        // and not the change since the date before.
        const std::vector<tsim::StockPosition> positions = c.stockPositions(dateOf(from), dateOf(date));
        Paise total = 0;
        for (std::size_t slot = 0; slot < c.items.size(); ++slot) {
            // Stock below zero is subtracted: closing values of 5000 paise on hand and 2000 paise
            // on a negative quantity total 3000, reported as 30.0.
            if (!c.items[slot].deleted)
                total += positions[slot].closingQty < 0 ? -positions[slot].closingValue : positions[slot].closingValue;
        }
        out.push_back(OrderedJson{{"asOf", date}, {"value", static_cast<double>(total) / 100.0}});
    }
    return out;
}

std::map<std::string, OrderedJson> expectedVouchers(const tsim::Company &c)
{
    std::map<std::string, OrderedJson> out;
    // Only vouchers listed by byDate() are expected. Their date order is lost in the map, which
    // sorts by GUID.
    for (std::uint32_t slot : c.byDate()) {
        const tsim::Voucher &v = c.vouchers[slot];
        OrderedJson bills = OrderedJson::array();
        for (const tsim::LedgerLine &line : v.lines) {
            for (const tsim::BillAllocation &b : line.bills) {
                // An empty type stands for "New Ref". Bills stay in line order, because keyed()
                // sorts only the entries of a record.
                bills.push_back(OrderedJson{{"ledger", ledgerName(c, line.ledger)},
                                            {"name", b.name},
                                            {"type", b.type.empty() ? std::string("New Ref") : b.type},
                                            {"creditDays", daysOrNull(b.creditDays)},
                                            {"amount", rupees(b.amount)}});
            }
        }
        OrderedJson items = OrderedJson::array();
        for (const tsim::StockLine &line : v.stock) {
            const tsim::StockItem &item = c.items[line.item];
            // Quantity, rate and amount lose their sign here, unlike the ledger entries. A line
            // with no quantity has no unit either, so its unit is an empty string and not null.
            items.push_back(OrderedJson{{"item", item.name},
                                        {"qty", static_cast<double>(line.qty < 0 ? -line.qty : line.qty) / 1000.0},
                                        {"unit", line.qty == 0 ? std::string() : item.unit},
                                        {"rate", size(line.rate)},
                                        {"amount", size(line.amount)}});
        }
        const std::string guid = c.voucherGuid(v);
        out[guid] = OrderedJson{{"guid", guid},
                                {"alterId", v.ids.alterId},
                                {"date", tsim::isoDate(v.date)},
                                {"voucherType", c.voucherTypes[v.type].name},
                                {"baseType", baseTypeOf(c, v.type)},
                                {"number", textOrNull(v.number)},
                                {"party", v.party == tsim::kNone ? OrderedJson(nullptr) : textOrNull(ledgerName(c, v.party))},
                                {"reference", textOrNull(v.reference)},
                                {"narration", textOrNull(v.narration)},
                                {"cancelled", v.cancelled},
                                {"optional", v.optional},
                                {"entries", expectedEntries(c, v)},
                                {"bills", bills},
                                {"items", items}};
    }
    return out;
}

std::map<std::string, OrderedJson> keyed(const OrderedJson &records, const std::string &key)
{
    std::map<std::string, OrderedJson> out;
    for (const OrderedJson &record : records) {
        // Works on a copy, since the caller's records are const and the entries may be reordered.
        OrderedJson copy = record;
        // Ledger lines are compared without their order (it is TallyPrime's).
        if (copy.contains("entries") && copy["entries"].is_array())
            copy["entries"] = sortedEntries(copy["entries"]);
        // A record without the key, or with one that is not a string, throws. When two records
        // share a key, the later one replaces the earlier.
        out[record.at(key).get<std::string>()] = std::move(copy);
    }
    return out;
}

std::string firstDifference(const OrderedJson &expected, const OrderedJson &actual, const std::string &path)
{
    const auto differ = [&] { return path + ": expected " + expected.dump() + ", got " + actual.dump(); };
    // Numbers come before the type check because JSON keeps integers and floats as different
    // types: 5 and 5.0 must count as equal.
    if (expected.is_number() && actual.is_number()) {
        const double a = expected.get<double>();
        const double b = actual.get<double>();
        // The tolerance is 0.00001 for expected values up to 1 in size and grows in proportion
        // above that, so 1000 accepts 1000.005 but not 1000.02.
        return std::abs(a - b) <= 1e-5 * std::max(1.0, std::abs(a)) ? std::string() : differ();
    }
    // Null and an empty string are different types and therefore a difference, so the expected
    // records have to choose the right one.
    if (expected.type() != actual.type())
        return differ();
    if (expected.is_object()) {
        // Expected fields are checked first and surplus ones after, so both sides must have
        // exactly the same keys. Nested calls extend the path, as in
        // "Cash.openingBills[0].amount".
        for (const auto &[key, value] : expected.items()) {
            if (!actual.contains(key))
                return path + "." + key + ": missing";
            if (std::string d = firstDifference(value, actual[key], path + "." + key); !d.empty())
                return d;
        }
        for (const auto &[key, value] : actual.items()) {
            if (!expected.contains(key))
                return path + "." + key + ": not expected";
        }
        return {};
    }
    if (expected.is_array()) {
        // Equal lengths are settled first, which keeps actual[i] in range below. The dump is cut
        // to 2000 characters to keep the failure message readable.
        if (expected.size() != actual.size())
            return path + ": expected " + std::to_string(expected.size()) + " elements, got "
                   + std::to_string(actual.size()) + ": " + actual.dump().substr(0, 2000);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::string d = firstDifference(expected[i], actual[i], path + "[" + std::to_string(i) + "]"); !d.empty())
                return d;
        }
        return {};
    }
    return expected == actual ? std::string() : differ();
}

std::string firstDifference(const std::map<std::string, OrderedJson> &expected,
                            const std::map<std::string, OrderedJson> &actual)
{
    // Keys are visited in sorted order and each serves as the start of the path, so a message
    // opens with the ledger, item or GUID concerned.
    for (const auto &[key, value] : expected) {
        const auto it = actual.find(key);
        if (it == actual.end())
            return key + ": missing";
        if (std::string d = firstDifference(value, it->second, key); !d.empty())
            return d;
    }
    for (const auto &[key, value] : actual) {
        if (!expected.contains(key))
            return key + ": not expected";
    }
    return {};
}

OrderedJson serviceCompany(ssim::ServiceSimServer &service, const std::string &guid)
{
    for (const OrderedJson &company : service.companies()) {
        // A record without a guid reads as "" here instead of throwing. When nothing matches, the
        // result is JSON null, so callers need to check it before reading fields.
        if (company.value("guid", "") == guid)
            return company;
    }
    return nullptr;
}

QDateTime at(const char *text)
{
    // Text that does not fit the pattern gives an invalid QDateTime without an error. Hours run
    // from 00 to 23, as in "2025-04-01 18:30".
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace veltrix::synctest
