/*
 * Turns HTTP requests into reads and changes of the simulator's books, request counts, faults and
 * settings, and answers in JSON. Every handler runs inside one wrapper that converts thrown
 * refusals into error replies, so the helpers throw instead of returning error codes. A request on
 * the books passes through a read or modify callback, where the key in the path is resolved to a
 * company and, below it, a name or id to a slot. The calling order is construct, listen, start,
 * stop: listen binds the port, and start serves it on a separate thread.
 */
#include "tally_sim/control_api.h"

#include "tally_sim/books_json.h"
#include "tally_sim/tally_sim_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace veltrix::tally_sim {

namespace {

// Not derived from std::exception, so guarded needs a separate catch for it. The message reaches
// the client word for word as the "error" text.
struct HttpError {
    int status;
    std::string message;
};

// Sets status and body together, so a second call replaces both; guarded relies on that when a
// handler fails after it has begun its reply. The 204 answers bypass this function and carry no
// body.
void send(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(2), "application/json");
}

// Accepts any JSON value, not just objects, because POST /faults also takes an array. Handlers
// that need an object have to cope with the other forms themselves.
Json body(const httplib::Request &req)
{
    // An empty body reads as {}, so calls whose keys are all optional, such as cancelling a
    // voucher, work without one.
    if (req.body.empty())
        return Json::object();
    // The false argument makes the parser return a discarded value instead of throwing. A thrown
    // parse error would reach the std::exception branch of guarded and be answered with 500
    // instead of 400.
    Json json = Json::parse(req.body, nullptr, false);
    if (json.is_discarded())
        throw HttpError{400, "the body is not JSON"};
    return json;
}

using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

// Maps the readers' and the books' refusals to status codes with a JSON error.
Handler guarded(Handler handler)
{
    // The handler is moved into the closure because the server keeps the wrapped function long
    // after routes() has returned.
    return [handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        try {
            handler(req, res);
        } catch (const HttpError &e) {
            send(res, e.status, Json{{"error", e.message}});
        } catch (const JsonInputError &e) {
            send(res, 400, Json{{"error", e.message}});
        } catch (const std::exception &e) {
            // Library exceptions end here. For example, {"vouchers": "ten"} makes json.value throw
            // a type error, since a key that is present with the wrong type does not fall back to
            // the default.
            send(res, 500, Json{{"error", e.what()}});
        }
    };
}

// Resolves the company key of a path in order of precision: GUID, exact name, then name without
// regard to case. The return type follows companyByGuid, so one template serves both the const
// books of a read and the mutable books of a modify. It returns a pointer that can be dereferenced
// at once, because a failed lookup throws 404.
template <typename BooksT>
auto companyOf(BooksT &books, const std::string &key) -> decltype(books.companyByGuid(key))
{
    if (auto c = books.companyByGuid(key))
        return c;
    // The exact pass has to finish before the looser one starts. With companies "Acme" and "ACME"
    // in that order, the key "ACME" finds the second; a single case-blind pass would stop at the
    // first. Neither pass looks at the open flag, so a closed company can still be found by name
    // and reopened.
    for (auto &c : books.companies) {
        if (c->name == key)
            return c.get();
    }
    for (auto &c : books.companies) {
        if (equalsNoCase(c->name, key))
            return c.get();
    }
    throw HttpError{404, "no company " + key};
}

// Returns a slot, an index into c.vouchers, and never kNone. Callers can therefore index with the
// result directly.
template <typename CompanyT>
std::uint32_t voucherOf(CompanyT &c, const std::string &key)
{
    std::uint32_t slot = c.findVoucherByGuid(key);
    // A GUID match wins; only a key made up entirely of digits is then tried as a master id, so
    // "42" looks up id 42 while "42a" goes straight to the 404. The empty test is needed because
    // find_first_not_of also returns npos for an empty string, which std::stoll would reject.
    if (slot == kNone && !key.empty() && key.find_first_not_of("0123456789") == std::string::npos)
        slot = c.findVoucherByMasterId(std::stoll(key));
    if (slot == kNone)
        throw HttpError{404, "no voucher " + key};
    return slot;
}

// Keeps a missing parameter apart from a malformed one: the first gives nullopt, which the voucher
// list treats as no limit on that side, and the second is refused with 400.
std::optional<Date> dateParam(const httplib::Request &req, const char *name)
{
    if (!req.has_param(name))
        return std::nullopt;
    auto date = parseDate(req.get_param_value(name));
    if (!date)
        throw HttpError{400, std::string(name) + " must be a date YYYY-MM-DD"};
    return date;
}

// Uses the same keys that faultFromJson reads, so a listed fault can be posted back.
Json faultToJson(const Fault &f)
{
    return Json{{"kind", f.kind},   {"action", faultActionName(f.action)},
                {"count", f.count}, {"delayMs", f.delayMs},
                {"text", f.text},   {"status", f.status},
                {"bytes", f.bytes}};
}

// Builds a fault from its JSON form. Only "action" is required: when it is missing, the empty name
// matches no action and the answer is 400. A missing "kind" becomes "any", which applies to every
// request.
Fault faultFromJson(const Json &json)
{
    if (!json.is_object())
        throw HttpError{400, "a fault must be a JSON object"};
    Fault f;
    f.kind = json.value("kind", std::string("any"));
    auto action = faultActionFromName(json.value("action", std::string()));
    if (!action)
        throw HttpError{400, "unknown fault action: " + json.value("action", std::string())};
    f.action = *action;
    // The default is a single use. FaultPlan::arrive counts down only positive values, so 0 or a
    // negative number keeps the fault in force until the faults are cleared.
    f.count = json.value("count", 1);
    f.delayMs = json.value("delayMs", 0);
    f.text = json.value("text", std::string());
    f.status = json.value("status", 500);
    // The fallback is the value a fresh Fault already holds, which leaves that default defined in
    // one place. The range check below it runs for every action, not just for a flood.
    f.bytes = json.value("bytes", f.bytes);
    if (f.bytes < 1)
        throw HttpError{400, "a flood needs at least 1 byte"};
    return f;
}

std::optional<GstHeadsMode> headsFromName(const std::string &name)
{
    if (equalsNoCase(name, "classic"))
        return GstHeadsMode::Classic;
    if (equalsNoCase(name, "duty-head"))
        return GstHeadsMode::DutyHead;
    if (equalsNoCase(name, "mixed"))
        return GstHeadsMode::Mixed;
    return std::nullopt;
}

} // namespace

// Routes are registered before any port is bound, so the server never listens without them. The
// handlers hold a reference to the simulator, which must outlive this object.
ControlApi::ControlApi(TallySimServer &server) : m_sim(server), m_http(std::make_unique<httplib::Server>())
{
    routes();
}

// The serving thread uses m_http and has to be joined before the members are destroyed; destroying
// a std::thread that is still joinable would end the process.
ControlApi::~ControlApi()
{
    stop();
}

// Binds without serving, so a port that is taken is reported to the caller here and not lost on
// the serving thread. Afterwards port() gives the real number, even when 0 was passed to let the
// system choose.
void ControlApi::listen(const std::string &host, std::uint16_t port)
{
    // The two bind calls report differently: bind_to_any_port returns the port or a negative
    // value, bind_to_port only true or false. The inner choice turns the latter into the port or
    // -1, so one test covers both.
    const int bound = port == 0 ? m_http->bind_to_any_port(host) : (m_http->bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + " (control)");
    m_port = static_cast<std::uint16_t>(bound);
}

// Needs a successful listen first. listen_after_bind blocks while it serves, hence the thread; the
// wait that follows polls once per millisecond and gives up after 2000 rounds, so a server that
// fails to come up cannot block the caller forever.
void ControlApi::start()
{
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // stop() only reaches a server that has started listening.
    for (int i = 0; i < 2000 && !m_http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing before start or after an earlier stop, because the thread is not joinable then.
// That lets the destructor call it unconditionally. The server is told to stop before the join,
// which would otherwise wait on a loop that does not end.
void ControlApi::stop()
{
    if (m_thread.joinable()) {
        m_http->stop();
        m_thread.join();
    }
}

void ControlApi::routes()
{
    httplib::Server &http = *m_http;
    // Capturing this local reference by reference binds the handlers to the server object itself,
    // so they stay valid after routes() returns.
    TallySimServer &sim = m_sim;

    http.Get("/health", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                 send(res, 200, Json{{"ok", true}, {"port", sim.port()}});
             }));

    // ---- Companies

    http.Get("/companies", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                 send(res, 200, sim.read([](const Books &books) {
                     // Starting from an explicit array makes an empty list come out as [] and not
                     // as null.
                     Json out = Json::array();
                     for (const auto &c : books.companies)
                         out.push_back(companyToJson(*c));
                     return out;
                 }));
             }));
    http.Post("/companies", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                  // All input is parsed and range-checked before modify is entered, so a refused
                  // plan leaves the books untouched.
                  const Json json = body(req);
                  CompanyPlan plan;
                  plan.name = json.value("name", std::string());
                  plan.seed = json.value("seed", std::uint64_t{7});
                  plan.vouchers = json.value("vouchers", 0);
                  plan.months = json.value("months", 12);
                  if (json.contains("booksFrom")) {
                      auto date = parseDate(json.value("booksFrom", std::string()));
                      if (!date)
                          throw HttpError{400, "booksFrom must be a date YYYY-MM-DD"};
                      plan.booksFrom = *date;
                  }
                  auto heads = headsFromName(json.value("gstHeads", std::string("classic")));
                  if (!heads)
                      throw HttpError{400, "gstHeads must be classic, duty-head or mixed"};
                  plan.heads = *heads;
                  if (plan.vouchers < 0 || plan.vouchers > 2'000'000 || plan.months < 1 || plan.months > 600)
                      throw HttpError{400, "vouchers must be 0 to 2000000 and months 1 to 600"};
                  const bool open = json.value("open", true);
                  send(res, 201, sim.modify([&](Books &books) {
                      // Set inside the callback, so it is the length of the very list the new
                      // company is appended to: the first company gets index 0, the next 1.
                      plan.index = static_cast<int>(books.companies.size());
                      // A plan without a name skips the conflict check and goes to generateCompany
                      // with the name empty.
                      if (!plan.name.empty() && books.openCompany(plan.name))
                          throw HttpError{409, "a company named " + plan.name + " is already open"};
                      auto company = generateCompany(plan);
                      company->open = open;
                      books.companies.push_back(std::move(company));
                      // The reply is built from the stored company because the local pointer has
                      // been moved from.
                      return companyToJson(*books.companies.back());
                  }));
              }));
    http.Get(R"(/companies/([^/]+))", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                 send(res, 200,
                      sim.read([&](const Books &books) { return companyToJson(*companyOf(books, req.matches[1])); }));
             }));
    http.Delete(R"(/companies/([^/]+))", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                    sim.modify([&](Books &books) {
                        Company *c = companyOf(books, req.matches[1]);
                        // Removes by object identity, not by name, so another company that shares
                        // the name stays. The pointer is only compared here, never dereferenced,
                        // which matters because its target is destroyed during the erase.
                        std::erase_if(books.companies, [c](const auto &p) { return p.get() == c; });
                    });
                    res.status = 204;
                }));
    for (const char *verb : {"open", "close"}) {
        // Turned into a bool that the handler captures by value, since the loop variable is gone
        // by the time a request arrives.
        const bool open = std::string_view(verb) == "open";
        http.Post(std::string(R"(/companies/([^/]+)/)") + verb,
                  guarded([&sim, open](const httplib::Request &req, httplib::Response &res) {
                      send(res, 200, sim.modify([&](Books &books) {
                          Company *c = companyOf(books, req.matches[1]);
                          c->open = open;
                          return companyToJson(*c);
                      }));
                  }));
    }

    // ---- Vouchers

    http.Get(R"(/companies/([^/]+)/vouchers)", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                 const auto from = dateParam(req, "from");
                 const auto to = dateParam(req, "to");
                 const std::string marker = req.get_param_value("marker");
                 const std::string type = req.get_param_value("type");
                 const std::string number = req.get_param_value("number");
                 // Caps only the vouchers returned, not those counted. With 5 matches and limit=2
                 // the reply holds "total": 5 and two vouchers; limit=0 gives the count alone.
                 const std::size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 1000;
                 send(res, 200, sim.read([&](const Books &books) {
                     const Company &c = *companyOf(books, req.matches[1]);
                     Json list = Json::array();
                     std::size_t total = 0;
                     for (std::uint32_t slot : c.byDate()) {
                         const Voucher &v = c.vouchers[slot];
                         // Filters combine with "and", and one that is absent or empty lets
                         // everything through. Both dates are inclusive. The marker may occur
                         // anywhere in the narration and the type must be the whole name, both
                         // without regard to case, while the number must match exactly.
                         if ((from && v.date < *from) || (to && v.date > *to)
                             || (!marker.empty() && !containsNoCase(v.narration, marker))
                             || (!type.empty() && !equalsNoCase(c.voucherTypes[v.type].name, type))
                             || (!number.empty() && v.number != number))
                             continue;
                         if (++total <= limit)
                             list.push_back(voucherToJson(c, v));
                     }
                     return Json{{"total", total}, {"vouchers", list}};
                 }));
             }));
    http.Post(R"(/companies/([^/]+)/vouchers)", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                  const Json json = body(req);
                  send(res, 201, sim.modify([&](Books &books) {
                      Company &c = *companyOf(books, req.matches[1]);
                      // A fresh Voucher is the base here, so keys left out of the body keep the
                      // defaults of that type.
                      const std::uint32_t slot = c.addVoucher(voucherFromJson(c, json, Voucher{}));
                      return voucherToJson(c, c.vouchers[slot]);
                  }));
              }));
    http.Get(R"(/companies/([^/]+)/vouchers/([^/]+))", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                 send(res, 200, sim.read([&](const Books &books) {
                     const Company &c = *companyOf(books, req.matches[1]);
                     return voucherToJson(c, c.vouchers[voucherOf(c, req.matches[2])]);
                 }));
             }));
    http.Put(R"(/companies/([^/]+)/vouchers/([^/]+))", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                 const Json json = body(req);
                 send(res, 200, sim.modify([&](Books &books) {
                     Company &c = *companyOf(books, req.matches[1]);
                     const std::uint32_t slot = voucherOf(c, req.matches[2]);
                     // The stored voucher is the base, which is what makes this PUT a partial
                     // update: a body with just a narration keeps the date and the rest. The
                     // reader takes the base by value, so if it throws, the stored voucher is
                     // unchanged.
                     c.alterVoucher(slot, voucherFromJson(c, json, c.vouchers[slot]));
                     return voucherToJson(c, c.vouchers[slot]);
                 }));
             }));
    http.Delete(R"(/companies/([^/]+)/vouchers/([^/]+))", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                    sim.modify([&](Books &books) {
                        Company &c = *companyOf(books, req.matches[1]);
                        c.deleteVoucher(voucherOf(c, req.matches[2]));
                    });
                    res.status = 204;
                }));
    http.Post(R"(/companies/([^/]+)/vouchers/([^/]+)/cancel)",
              guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                  const Json json = body(req);
                  send(res, 200, sim.modify([&](Books &books) {
                      Company &c = *companyOf(books, req.matches[1]);
                      const std::uint32_t slot = voucherOf(c, req.matches[2]);
                      std::optional<std::string> narration;
                      // The contains test must come first, because operator[] on a const JSON
                      // object requires the key to exist. A narration that is missing or not a
                      // string leaves the optional empty.
                      if (json.contains("narration") && json["narration"].is_string())
                          narration = json["narration"].get<std::string>();
                      c.cancelVoucher(slot, narration);
                      return voucherToJson(c, c.vouchers[slot]);
                  }));
              }));

    // ---- Masters: ledgers, stock items and groups share one shape.

    struct MasterRoutes {
        const char *path;
        // The callbacks receive a company that is already resolved, and the signatures separate
        // reading from changing: list and get take it const and run under read, the other three
        // run under modify.
        std::function<Json(const Company &)> list;
        std::function<Json(const Company &, const std::string &)> get;
        std::function<Json(Company &, const Json &)> add;
        std::function<Json(Company &, const std::string &, const Json &)> alter;
        std::function<void(Company &, const std::string &)> remove;
    };
    // Turns a failed lookup into a 404 before kNone can be used as an index. It captures nothing,
    // so the table entries can hold copies of it.
    auto slotOrThrow = [](std::uint32_t slot, const std::string &what, const std::string &name) {
        if (slot == kNone)
            throw HttpError{404, "no " + what + " " + name};
        return slot;
    };
    // One row per kind of master. The rows differ in the find, add, alter and delete calls they
    // use and in the reasons for a refusal, while the loop below supplies the shared HTTP side.
    const MasterRoutes masters[] =
        {
            {"ledgers",
             [](const Company &c) {
        Json out = Json::array();
        for (const Ledger &l : c.ledgers)
            if (!l.deleted)
                out.push_back(ledgerToJson(c, l));
        return out;
             },
             [slotOrThrow](const Company &c, const std::string &name) {
        return ledgerToJson(c, c.ledgers[slotOrThrow(c.findLedger(name), "ledger", name)]);
            },
            [](Company &c, const Json &json) {
        Ledger l = ledgerFromJson(c, json, Ledger{});
        // The name comes from the body, so it can be checked only after the reader has run.
        if (c.findLedger(l.name) != kNone)
            throw HttpError{409, "Ledger '" + l.name + "' already exists"};
        return ledgerToJson(c, c.ledgers[c.addLedger(std::move(l))]);
            },
            [slotOrThrow](Company &c, const std::string &name, const Json &json) {
        const std::uint32_t slot = slotOrThrow(c.findLedger(name), "ledger", name);
        Ledger l = ledgerFromJson(c, json, c.ledgers[slot]);
        const std::uint32_t clash = c.findLedger(l.name);
        // Finding the same slot is no conflict: it means that the ledger keeps its name. If slot 4
        // is being altered and its new name is found at slot 9, the answer is 409.
        if (clash != kNone && clash != slot)
            throw HttpError{409, "Ledger '" + l.name + "' already exists"};
        c.alterLedger(slot, std::move(l));
        return ledgerToJson(c, c.ledgers[slot]);
        },
                       [slotOrThrow](Company &c, const std::string &name) {
        // An unknown name gives 404 from slotOrThrow before the delete is tried; 409 means the
        // ledger exists but deleteLedger refused it.
        if (!c.deleteLedger(slotOrThrow(c.findLedger(name), "ledger", name)))
            throw HttpError{409, "Ledger '" + name + "' is reserved or used by vouchers"};
    }},
        {"stock-items",
         [](const Company &c) {
        Json out = Json::array();
        for (const StockItem &i : c.items)
            if (!i.deleted)
                out.push_back(itemToJson(c, i));
        return out;
         },
         [slotOrThrow](const Company &c, const std::string &name) {
        return itemToJson(c, c.items[slotOrThrow(c.findItem(name), "stock item", name)]);
        },
        [](Company &c, const Json &json) {
        StockItem i = itemFromJson(c, json, StockItem{});
        if (c.findItem(i.name) != kNone)
            throw HttpError{409, "Stock Item '" + i.name + "' already exists"};
        return itemToJson(c, c.items[c.addItem(std::move(i))]);
        },
        [slotOrThrow](Company &c, const std::string &name, const Json &json) {
        const std::uint32_t slot = slotOrThrow(c.findItem(name), "stock item", name);
        // Works as for ledgers: the stored item fills in keys left out, and the name check then
        // runs on the merged result, so a body without a name passes.
        StockItem i = itemFromJson(c, json, c.items[slot]);
        const std::uint32_t clash = c.findItem(i.name);
        if (clash != kNone && clash != slot)
            throw HttpError{409, "Stock Item '" + i.name + "' already exists"};
        c.alterItem(slot, std::move(i));
        return itemToJson(c, c.items[slot]);
        },
        [slotOrThrow](Company &c, const std::string &name) {
        if (!c.deleteItem(slotOrThrow(c.findItem(name), "stock item", name)))
            throw HttpError{409, "Stock Item '" + name + "' is used by vouchers"};
        }},
        {"groups",
         [](const Company &c) {
        Json out = Json::array();
        for (const Group &g : c.groups)
            if (!g.deleted)
                out.push_back(groupToJson(c, g));
        return out;
         },
         [slotOrThrow](const Company &c, const std::string &name) {
        return groupToJson(c, c.groups[slotOrThrow(c.findGroup(name), "group", name)]);
        },
        [](Company &c, const Json &json) {
        Group g = groupFromJson(c, json, Group{});
        if (c.findGroup(g.name) != kNone)
            throw HttpError{409, "Group '" + g.name + "' already exists"};
        return groupToJson(c, c.groups[c.addGroup(std::move(g))]);
        },
        [slotOrThrow](Company &c, const std::string &name, const Json &json) {
        const std::uint32_t slot = slotOrThrow(c.findGroup(name), "group", name);
        // Checked before the fields are read, so a reserved group is refused with 409 whatever the
        // JSON object asks to change.
        if (c.groups[slot].reserved)
            throw HttpError{409, "Group '" + name + "' is reserved"};
        Group g = groupFromJson(c, json, c.groups[slot]);
        const std::uint32_t clash = c.findGroup(g.name);
        if (clash != kNone && clash != slot)
            throw HttpError{409, "Group '" + g.name + "' already exists"};
        c.alterGroup(slot, std::move(g));
        return groupToJson(c, c.groups[slot]);
        },
        [slotOrThrow](Company &c, const std::string &name) {
        if (!c.deleteGroup(slotOrThrow(c.findGroup(name), "group", name)))
            throw HttpError{409, "Group '" + name + "' is reserved or not empty"};
        }},
        };
    for (const MasterRoutes &m : masters) {
        const std::string listPath = std::string(R"(/companies/([^/]+)/)") + m.path;
        const std::string onePath = listPath + "/([^/]+)";
        // Each handler copies its function out of the row, because the masters array is local to
        // routes() and no longer exists when requests are served.
        http.Get(listPath, guarded([&sim, list = m.list](const httplib::Request &req, httplib::Response &res) {
                     send(res, 200, sim.read([&](const Books &books) { return list(*companyOf(books, req.matches[1])); }));
                 }));
        http.Post(listPath, guarded([&sim, add = m.add](const httplib::Request &req, httplib::Response &res) {
                      const Json json = body(req);
                      send(res, 201,
                           sim.modify([&](Books &books) { return add(*companyOf(books, req.matches[1]), json); }));
                  }));
        http.Get(onePath, guarded([&sim, get = m.get](const httplib::Request &req, httplib::Response &res) {
                     send(res, 200, sim.read([&](const Books &books) {
                         return get(*companyOf(books, req.matches[1]), req.matches[2]);
                     }));
                 }));
        http.Put(onePath, guarded([&sim, alter = m.alter](const httplib::Request &req, httplib::Response &res) {
                     // Parsed outside the callback, so a body that is not JSON gets 400 before the
                     // company or the master is looked up.
                     const Json json = body(req);
                     send(res, 200, sim.modify([&](Books &books) {
                         return alter(*companyOf(books, req.matches[1]), req.matches[2], json);
                     }));
                 }));
        http.Delete(onePath, guarded([&sim, remove = m.remove](const httplib::Request &req, httplib::Response &res) {
                        sim.modify([&](Books &books) { remove(*companyOf(books, req.matches[1]), req.matches[2]); });
                        res.status = 204;
                    }));
    }

    // ---- Requests, faults, settings

    http.Get("/requests", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                 Json counts = Json::object();
                 // Summed from the same snapshot as the counts, so the total agrees with the
                 // entries beside it.
                 std::int64_t total = 0;
                 for (const auto &[kind, n] : sim.requestCounts()) {
                     counts[kind] = n;
                     total += n;
                 }
                 send(res, 200, Json{{"total", total}, {"counts", counts}});
             }));
    http.Delete("/requests", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                    sim.resetRequestCounts();
                    res.status = 204;
                }));
    http.Get("/faults", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                 Json out = Json::array();
                 for (const Fault &f : sim.faults())
                     out.push_back(faultToJson(f));
                 send(res, 200, out);
             }));
    http.Post("/faults", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                  const Json json = body(req);
                  // Everything is parsed before anything is added: if the third of three faults is
                  // invalid, none of them takes effect. A single object is treated as a list of
                  // one, and the reply is an array in both cases.
                  std::vector<Fault> faults;
                  if (json.is_array()) {
                      for (const Json &f : json)
                          faults.push_back(faultFromJson(f));
                  } else {
                      faults.push_back(faultFromJson(json));
                  }
                  Json out = Json::array();
                  for (Fault &f : faults) {
                      // Must come before the move in the next step, which may leave the fault's
                      // strings empty.
                      out.push_back(faultToJson(f));
                      sim.addFault(std::move(f));
                  }
                  send(res, 201, out);
              }));
    http.Delete("/faults", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                    sim.clearFaults();
                    res.status = 204;
                }));
    http.Get("/settings", guarded([&sim](const httplib::Request &, httplib::Response &res) {
                 send(res, 200, Json{{"encoding", encodingName(sim.encoding())}, {"release", sim.release()}});
             }));
    http.Put("/settings", guarded([&sim](const httplib::Request &req, httplib::Response &res) {
                 const Json json = body(req);
                 if (json.contains("encoding")) {
                     // A value that is not a string is folded into nullopt and so gets the same
                     // 400 as an unknown name.
                     auto encoding = json["encoding"].is_string() ? encodingFromName(json["encoding"].get<std::string>())
                                                                  : std::nullopt;
                     if (!encoding)
                         throw HttpError{400, "encoding must be utf16-bom, utf16 or utf8"};
                     sim.setEncoding(*encoding);
                 }
                 if (json.contains("release")) {
                     if (!json["release"].is_string())
                         throw HttpError{400, "release must be a string"};
                     sim.setRelease(json["release"].get<std::string>());
                 }
                 // Read back from the simulator, so the reply also shows a setting that the body
                 // left out.
                 send(res, 200, Json{{"encoding", encodingName(sim.encoding())}, {"release", sim.release()}});
             }));
}

} // namespace veltrix::tally_sim
