/*
 * Builds made-up sets of books from a seed: ledgers, stock items, parties and dated vouchers,
 * drawn from one random stream per company. A Builder runs in a fixed order, masters first, then
 * items, parties and vouchers, because later steps use slots and totals that earlier ones stored.
 * Amounts are in paise with debits negative and credits positive, and the entries of a voucher are
 * made to sum to zero. Sales and purchases leave open bills behind, which later receipts and
 * payments draw on. Since the steps share one generator, adding, dropping or moving a single draw
 * changes what is drawn after it.
 */
#include "tally_sim/generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string_view>

namespace veltrix::tally_sim {

namespace {

// splitmix64: tiny, fast and the same everywhere (the standard distributions are not).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) { }
    // The state is a plain counter stepped by a fixed odd constant, and the scrambling works on a
    // copy, z. Unsigned wraparound is part of the method, so the types must stay unsigned 64-bit.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    int below(int n) { return n <= 1 ? 0 : static_cast<int>((next() >> 11) % static_cast<std::uint64_t>(n)); }
    // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3. When lo equals hi the
    // state does not move, because below returns early for n of 1. The value hi - lo + 1 must fit
    // in an int.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Odds are in thousandths: chance(300) holds for the draws 0 to 299 out of 1000. Odds of 0 or
    // 1000 settle the answer but still take a draw.
    bool chance(int perThousand) { return below(1000) < perThousand; }
    template <typename T>
    const T &pick(const std::vector<T> &v)
    {
        // The vector must not be empty: below(0) returns 0, and element 0 would then be read. A
        // vector of one element takes no draw.
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }

private:
    std::uint64_t m_state;
};

struct City {
    const char *name;
    const char *pincode;
    const char *phoneCode;
};

// The code goes in front of a GSTIN, so it is kept as text: the leading zero of "07" counts. Party
// creation picks a city with below(3), which relies on three cities per state.
struct StateInfo {
    const char *name;
    const char *code;
    std::array<City, 3> cities;
};

const std::array<StateInfo, 10> kStates = {{
    {"Maharashtra", "27", {{{"Pune", "411001", "020"}, {"Mumbai", "400001", "022"}, {"Nagpur", "440001", "0712"}}}},
    {"Karnataka", "29", {{{"Bengaluru", "560001", "080"}, {"Mysuru", "570001", "0821"}, {"Hubballi", "580020", "0836"}}}},
    {"Tamil Nadu", "33", {{{"Chennai", "600001", "044"}, {"Coimbatore", "641001", "0422"}, {"Madurai", "625001", "0452"}}}},
    {"Gujarat", "24", {{{"Ahmedabad", "380001", "079"}, {"Surat", "395003", "0261"}, {"Vadodara", "390001", "0265"}}}},
    {"Kerala", "32", {{{"Kochi", "682011", "0484"}, {"Thiruvananthapuram", "695001", "0471"}, {"Kozhikode", "673001", "0495"}}}},
    {"Delhi", "07", {{{"New Delhi", "110001", "011"}, {"Dwarka", "110075", "011"}, {"Rohini", "110085", "011"}}}},
    {"Uttar Pradesh", "09", {{{"Lucknow", "226001", "0522"}, {"Kanpur", "208001", "0512"}, {"Noida", "201301", "0120"}}}},
    {"West Bengal", "19", {{{"Kolkata", "700001", "033"}, {"Howrah", "711101", "033"}, {"Siliguri", "734001", "0353"}}}},
    {"Telangana", "36", {{{"Hyderabad", "500001", "040"}, {"Warangal", "506002", "0870"}, {"Karimnagar", "505001", "0878"}}}},
    {"Rajasthan", "08", {{{"Jaipur", "302001", "0141"}, {"Jodhpur", "342001", "0291"}, {"Udaipur", "313001", "0294"}}}},
}};

const std::array<const char *, 10> kCompanyNames = {
    "Sharma Traders Pvt Ltd",  "Gupta & Sons Distributors", "Kaveri Electricals",     "Shree Ganesh Enterprises",
    "Nair Hardware Mart",      "Patel Agro Industries",     "Mehta Stationery House", "Coastal Kitchen Supplies",
    "Lakshmi Home Appliances", "Bharat Paints & Hardware",
};

// An entry must fit the masters made elsewhere: group has to be a stock group that
// Builder::addItems creates, unit one of those in addStandardMasters, and gstRate one of 5, 12, 18
// or 28, the rates that get a sales and a purchase ledger.
struct CatalogueItem {
    const char *name;
    const char *group;
    const char *unit;
    const char *hsn;
    int gstRate; // percent
    int price; // rupees per unit, before the seed's variation
};

const std::array<CatalogueItem, 32> kCatalogue = {{
    {"LED Bulb 9W", "Electricals", "Nos", "8539", 12, 95},
    {"LED Tube Light 20W", "Electricals", "Nos", "8539", 12, 240},
    {"Ceiling Fan 1200mm", "Electricals", "Nos", "8414", 18, 1850},
    {"Table Fan 400mm", "Electricals", "Nos", "8414", 18, 1400},
    {"Extension Board 4-Way", "Electricals", "Nos", "8536", 18, 320},
    {"MCB 32A Double Pole", "Electricals", "Nos", "8536", 18, 410},
    {"Copper Wire 1.5 sqmm", "Electricals", "Mtr", "8544", 18, 18},
    {"Modular Switch 6A", "Electricals", "Nos", "8536", 18, 45},
    {"Electric Iron 1000W", "Electricals", "Nos", "8516", 18, 850},
    {"Mixer Grinder 750W", "Electricals", "Nos", "8509", 18, 3200},
    {"Pressure Cooker 5L", "Kitchenware", "Nos", "7615", 12, 1650},
    {"Steel Tiffin 3-Tier", "Kitchenware", "Nos", "7323", 12, 380},
    {"Non-Stick Tawa 28cm", "Kitchenware", "Nos", "7615", 12, 690},
    {"Gas Stove 2 Burner", "Kitchenware", "Nos", "7321", 18, 2400},
    {"Steel Water Bottle 1L", "Kitchenware", "Nos", "7323", 12, 320},
    {"A4 Paper Ream 75 GSM", "Stationery", "Pkt", "4802", 12, 260},
    {"Ball Pen Blue", "Stationery", "Box", "9608", 18, 100},
    {"Notebook 200 Pages", "Stationery", "Nos", "4820", 12, 55},
    {"Stapler No. 10", "Stationery", "Nos", "8472", 18, 85},
    {"Whiteboard Marker", "Stationery", "Box", "9608", 18, 180},
    {"PVC Pipe 1 inch", "Hardware", "Mtr", "3917", 18, 65},
    {"Door Hinge 4 inch", "Hardware", "Pcs", "8302", 18, 42},
    {"Wall Putty", "Hardware", "Kgs", "3214", 18, 28},
    {"Cement OPC 53 Grade", "Hardware", "Bag", "2523", 28, 390},
    {"Emulsion Paint White", "Hardware", "Ltr", "3209", 18, 210},
    {"Basmati Rice", "Groceries", "Kgs", "1006", 5, 95},
    {"Toor Dal", "Groceries", "Kgs", "0713", 5, 140},
    {"Sugar", "Groceries", "Kgs", "1701", 5, 44},
    {"Tea Powder", "Groceries", "Kgs", "0902", 5, 420},
    {"Sunflower Oil", "Groceries", "Ltr", "1512", 5, 150},
    {"Detergent Powder", "Groceries", "Kgs", "3402", 18, 110},
    {"Wheat Flour", "Groceries", "Kgs", "1101", 5, 38},
}};

const std::array<const char *, 6> kVariants = {"Premium", "Eco", "Pro", "Classic", "Plus", "Max"};

// Builder indexes the word pools from here down with literal bounds such as below(20). A shorter
// pool would be read past its end, and added entries would not be drawn until the bound is raised
// too.
const std::array<const char *, 20> kFirstWords = {
    "Sri Lakshmi", "Balaji",      "Anand",     "Krishna",   "Om Sai", "Royal",    "New India",
    "Jai Hind",    "Shiv Shakti", "Ganesh",    "Mahalaxmi", "Vijay",  "Apex",     "Sunrise",
    "Metro",       "Prakash",     "Venkatesh", "Annapurna", "Sagar",  "Kamdhenu",
};
const std::array<const char *, 10> kSecondWords = {"Traders",  "Enterprises",  "Stores",    "Agencies", "Electricals",
                                                   "Hardware", "Distributors", "Marketing", "Retail",   "& Co"};
const std::array<const char *, 8> kSupplierWords = {"Industries", "Manufacturing Co", "Wholesale", "Impex",
                                                    "Udyog",      "Products",         "Polymers",  "Metals"};
const std::array<const char *, 8> kStreets = {"MG Road",         "Station Road", "Main Bazaar",  "Gandhi Nagar",
                                              "Industrial Area", "Market Yard",  "Nehru Street", "Ring Road"};
const std::array<const char *, 6> kTransporters = {"VRL Logistics", "Gati",        "Safexpress",
                                                   "TCI Freight",   "Own vehicle", "Blue Dart"};

// GSTIN check character (Luhn mod 36 over the first 14 characters).
char gstinCheck(const std::string &first14)
{
    static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int sum = 0;
    for (std::size_t i = 0; i < first14.size(); ++i) {
        // Expects digits and capital letters: for any other character find returns npos, which is
        // no usable value.
        const int value = static_cast<int>(kChars.find(first14[i]));
        // Weights alternate 1, 2, 1, 2 from the left. The product is then folded into the sum of
        // its base-36 digits: Z (35) at an odd index gives 70, which adds 70 / 36 + 70 % 36 = 1 +
        // 34 = 35.
        const int product = value * (i % 2 == 0 ? 1 : 2);
        sum += product / 36 + product % 36;
    }
    // The outer % 36 covers a sum that is a multiple of 36, where 36 - 0 would index one past the
    // last character. A sum of 40 gives 36 - 4 = 32, the character W.
    return kChars[static_cast<std::size_t>((36 - sum % 36) % 36)];
}

// The state code must have two characters for the result to have the 15 of a GSTIN.
std::string makeGstin(Rng &rng, const char *stateCode)
{
    std::string s = stateCode;
    for (int i = 0; i < 5; ++i)
        s += static_cast<char>('A' + rng.below(26));
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>('0' + rng.below(10));
    s += static_cast<char>('A' + rng.below(26));
    s += '1';
    s += 'Z';
    // At this point s holds 14 characters: the state code, five letters, four digits, one letter,
    // '1' and 'Z'. The check character has to come last because it is computed over all of them.
    s += gstinCheck(s);
    return s;
}

// Two draws fill the 36 characters. OR-ing 0x4000 and 0x8000 over masked bits sets the version 4
// and variant marks of a random UUID, so the third group starts with 4 and the fourth with 8, 9, a
// or b.
std::string makeGuid(Rng &rng)
{
    char buf[40];
    const std::uint64_t a = rng.next(), b = rng.next();
    std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(a >> 32),
                  static_cast<unsigned long long>((a >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(0x4000 | (a & 0x0FFF)),
                  static_cast<unsigned long long>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

// Keeps ASCII letters and digits, lower-cased, and cuts the result to 16 characters. A name with
// none of them, such as one written in Devanagari, gives "party", so an address built from it
// still has a usable part.
std::string slug(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c + 32);
    }
    return out.empty() ? "party" : out.substr(0, 16);
}

// One independent stream per company of a seed.
std::uint64_t streamSeed(std::uint64_t seed, int index)
{
    // The result depends on seed and index alone, so a company's stream does not change with the
    // number of companies made. The first value is discarded and the loop runs index + 1 times, so
    // index 0 gets the second value and index 1 the third.
    Rng mixer(seed ^ 0xA0761D6478BD642FULL);
    std::uint64_t value = mixer.next();
    for (int i = 0; i <= index; ++i)
        value = mixer.next();
    return value;
}

// Meant for numerators of zero or more, since integer division cuts toward zero; callers round
// sizes first and apply the sign afterwards. For 250 over 100 it computes (500 + 100) / 200 = 3.
Paise roundHalfUp(Paise numerator, Paise denominator)
{
    return (numerator * 2 + denominator) / (denominator * 2);
}

// Standard masters every company starts with, as TallyPrime creates them.
void addStandardMasters(Company &c)
{
    // A null parent stands for kPrimary. The fifteen top-level groups come first, so a parent is
    // added before the groups below it.
    const std::array<std::pair<const char *, const char *>, 28> groups = {{
        {"Branch / Divisions", nullptr},
        {"Capital Account", nullptr},
        {"Current Assets", nullptr},
        {"Current Liabilities", nullptr},
        {"Direct Expenses", nullptr},
        {"Direct Incomes", nullptr},
        {"Fixed Assets", nullptr},
        {"Indirect Expenses", nullptr},
        {"Indirect Incomes", nullptr},
        {"Investments", nullptr},
        {"Loans (Liability)", nullptr},
        {"Misc. Expenses (ASSET)", nullptr},
        {"Purchase Accounts", nullptr},
        {"Sales Accounts", nullptr},
        {"Suspense A/c", nullptr},
        {"Bank Accounts", "Current Assets"},
        {"Bank OD A/c", "Loans (Liability)"},
        {"Cash-in-Hand", "Current Assets"},
        {"Deposits (Asset)", "Current Assets"},
        {"Duties & Taxes", "Current Liabilities"},
        {"Loans & Advances (Asset)", "Current Assets"},
        {"Provisions", "Current Liabilities"},
        {"Reserves & Surplus", "Capital Account"},
        {"Secured Loans", "Loans (Liability)"},
        {"Stock-in-Hand", "Current Assets"},
        {"Sundry Creditors", "Current Liabilities"},
        {"Sundry Debtors", "Current Assets"},
        {"Unsecured Loans", "Loans (Liability)"},
    }};
    for (const auto &[name, parent] : groups)
        c.addGroup(Group{name, parent ? parent : kPrimary, true, false, {}});

    const std::array<const char *, 24> types = {
        "Attendance",
        "Contra",
        "Credit Note",
        "Debit Note",
        "Delivery Note",
        "Job Work In Order",
        "Job Work Out Order",
        "Journal",
        "Material In",
        "Material Out",
        "Memorandum",
        "Payment",
        "Payroll",
        "Physical Stock",
        "Purchase",
        "Purchase Order",
        "Receipt",
        "Receipt Note",
        "Rejections In",
        "Rejections Out",
        "Reversing Journal",
        "Sales",
        "Sales Order",
        "Stock Journal",
    };
    for (const char *name : types) {
        VoucherType t{name, name, "", true, false, {}};
        // The prefix also selects the numbering in Builder::numberFor: types with one restart in
        // each financial year, while those left empty count straight on.
        if (std::string_view(name) == "Sales")
            t.prefix = "SI/";
        else if (std::string_view(name) == "Credit Note")
            t.prefix = "CN/";
        else if (std::string_view(name) == "Debit Note")
            t.prefix = "DN/";
        c.addVoucherType(std::move(t));
    }
    // Covers the units used in kCatalogue; a new unit there needs an entry here as well.
    c.units = {"Nos", "Pcs", "Box", "Mtr", "Kgs", "Ltr", "Pkt", "Bag"};

    Ledger pl;
    pl.name = "Profit & Loss A/c";
    pl.parent = kPrimary;
    pl.reserved = true;
    c.addLedger(std::move(pl));
    // Builder::addCompanyMasters finds this ledger by its name to set the opening, and
    // finishInvoice recognises a cash sale by the parent "Cash-in-Hand", so both texts must stay
    // in step with those places.
    Ledger cash;
    cash.name = "Cash";
    cash.parent = "Cash-in-Hand";
    c.addLedger(std::move(cash));
}

// Holds slots, that is, indexes into Company::ledgers as returned by addLedger.
struct PartyRefs {
    std::vector<std::uint32_t> customers;
    std::vector<std::uint32_t> localCustomers;
    std::vector<std::uint32_t> suppliers;
};

// The same struct serves two uses: in the lists of open bills, remaining is what is still owed,
// while in the copy that settle returns it is the sum being paid now. It is a size without sign in
// both.
struct OpenBill {
    std::uint32_t party;
    std::string name;
    Paise remaining; // size still open
    Date date;
};

// Makes one company. The counters, open bills and per-item lists it gathers belong to that
// company, so a Builder is good for a single build call.
class Builder {
public:
    // Keeps a reference to the plan, which must therefore outlive the Builder.
    explicit Builder(const CompanyPlan &plan) : m_plan(plan), m_rng(streamSeed(plan.seed, plan.index)) { }

    // The order of the steps matters: the company masters look up the Cash ledger from the
    // standard ones, addParties needs the item openings to work out the capital, and vouchers pick
    // from items and parties that must already exist.
    std::unique_ptr<Company> build()
    {
        m_company = std::make_unique<Company>();
        Company &c = *m_company;
        // Neighbouring companies of a seed get neighbouring home states, wrapping after ten: seed
        // 7 and index 5 give (5 + 7) % 10 = 2, Tamil Nadu.
        m_state = &kStates[static_cast<std::size_t>((m_plan.index + static_cast<int>(m_plan.seed % 10))
                                                    % static_cast<int>(kStates.size()))];
        // A name in the plan wins. Otherwise the list is used, and once it runs out a number keeps
        // names apart: index 12 takes entry 2 and 12 / 10 + 1 = 2, giving "Kaveri Electricals
        // (2)".
        c.name = !m_plan.name.empty() ? m_plan.name
                 : m_plan.index < static_cast<int>(kCompanyNames.size())
                     ? kCompanyNames[static_cast<std::size_t>(m_plan.index)]
                     : std::string(kCompanyNames[static_cast<std::size_t>(m_plan.index) % kCompanyNames.size()]) + " ("
                           + std::to_string(m_plan.index / static_cast<int>(kCompanyNames.size()) + 1) + ")";
        c.guid = makeGuid(m_rng);
        char path[96];
        std::snprintf(path, sizeof path, "C:\\Users\\Public\\TallyPrime\\data\\%d", 100000 + m_plan.index);
        c.dataPath = path;
        c.state = m_state->name;
        c.gstin = makeGstin(m_rng, m_state->code);
        c.booksFrom = m_plan.booksFrom;
        addStandardMasters(c);
        addCompanyMasters();
        addItems();
        addParties();
        addVouchers();
        // Hands ownership to the caller and leaves m_company null.
        return std::move(m_company);
    }

private:
    // The opening follows the sign rule, negative for a debit balance such as cash and positive
    // for a credit balance such as a loan. The returned slot is what voucher lines use to name the
    // ledger.
    std::uint32_t ledger(const std::string &name, const std::string &parent, Paise opening = 0)
    {
        Ledger l;
        l.name = name;
        l.parent = parent;
        l.opening = opening;
        return m_company->addLedger(std::move(l));
    }

    void addCompanyMasters()
    {
        Company &c = *m_company;
        c.addGroup(Group{"North Zone Debtors", "Sundry Debtors", false, false, {}});
        c.addGroup(Group{"South Zone Debtors", "Sundry Debtors", false, false, {}});
        c.addGroup(Group{"Local Creditors", "Sundry Creditors", false, false, {}});
        c.addGroup(Group{"Office Expenses", "Indirect Expenses", false, false, {}});
        // Because it has a prefix of its own, this type is numbered apart from Sales, as "CS/" and
        // the year.
        c.addVoucherType(VoucherType{"Cash Sales", "Sales", "CS/", false, false, {}});

        m_cash = c.findLedger("Cash");
        // Drawn in whole rupees and multiplied by 100 for paise, then negated as a debit: 5000
        // rupees becomes -500000.
        c.ledgers[m_cash].opening = -static_cast<Paise>(m_rng.between(5000, 80000)) * 100;
        m_hdfc = ledger("HDFC Bank A/c", "Bank Accounts", -static_cast<Paise>(m_rng.between(200000, 2500000)) * 100);
        m_sbi = ledger("State Bank of India", "Bank Accounts", -static_cast<Paise>(m_rng.between(50000, 600000)) * 100);
        // Opened at zero on purpose; addParties fills in the balancing figure once the other
        // openings are known.
        m_capital = ledger("Proprietor's Capital", "Capital Account");
        // These keys must cover the rates in kCatalogue. addItems reads the maps with operator[],
        // which would quietly insert slot 0 for a missing rate and post the line to the wrong
        // ledger.
        for (int rate : {5, 12, 18, 28}) {
            m_salesLedger[rate] = ledger("Sales @ " + std::to_string(rate) + "%", "Sales Accounts");
            m_purchaseLedger[rate] = ledger("Purchase @ " + std::to_string(rate) + "%", "Purchase Accounts");
        }
        m_outCgst = ledger("Output CGST", "Duties & Taxes");
        m_outSgst = ledger("Output SGST", "Duties & Taxes");
        m_outIgst = ledger("Output IGST", "Duties & Taxes");
        m_inCgst = ledger("Input CGST", "Duties & Taxes");
        m_inSgst = ledger("Input SGST", "Duties & Taxes");
        m_inIgst = ledger("Input IGST", "Duties & Taxes");
        m_tds = ledger("TDS Payable", "Duties & Taxes");
        m_roundOff = ledger("Round Off", "Indirect Expenses");
        // Rent must stay first, since journal refers to it as m_expenses[0]. A braced list is
        // evaluated left to right, so the ledgers are also created in this order.
        m_expenses = {ledger("Rent", "Indirect Expenses"),
                      ledger("Electricity Charges", "Indirect Expenses"),
                      ledger("Telephone & Internet", "Office Expenses"),
                      ledger("Printing & Stationery", "Office Expenses"),
                      ledger("Staff Welfare", "Office Expenses"),
                      ledger("Bank Charges", "Indirect Expenses"),
                      ledger("Freight Inward", "Direct Expenses")};
        m_salaries = ledger("Salaries", "Indirect Expenses");
        m_salaryPayable = ledger("Salary Payable", "Provisions");
        m_depreciation = ledger("Depreciation", "Indirect Expenses");
        m_furniture = ledger("Furniture & Fixtures", "Fixed Assets", -static_cast<Paise>(m_rng.between(80000, 400000)) * 100);
        ledger("Security Deposit - Landlord", "Deposits (Asset)", -static_cast<Paise>(m_rng.between(50000, 200000)) * 100);
        ledger("Loan from Director", "Unsecured Loans", static_cast<Paise>(m_rng.between(100000, 900000)) * 100);
        m_discountReceived = ledger("Discount Received", "Indirect Incomes");
    }

    void addItems()
    {
        Company &c = *m_company;
        // An item's parent is one of these names, so the list must match the groups in kCatalogue.
        for (const char *group : {"Electricals", "Kitchenware", "Stationery", "Hardware", "Groceries"})
            c.addStockGroup(StockGroup{group, kPrimary, {}});
        // The item list grows with the books: 10000 vouchers give 20 + 25 = 45 items, and the cap
        // of 400 is reached at 152000 vouchers.
        const int count = std::clamp(20 + m_plan.vouchers / 400, 20, 400);
        for (int i = 0; i < count; ++i) {
            const CatalogueItem &base = kCatalogue[static_cast<std::size_t>(i) % kCatalogue.size()];
            // Counts passes through the catalogue, which keeps names distinct: item 32 (round 1)
            // is "LED Bulb 9W - Premium", and item 224 (round 7, past the six variants) is "LED
            // Bulb 9W - Model 7".
            const int round = i / static_cast<int>(kCatalogue.size());
            StockItem item;
            item.name = base.name;
            if (round > 0 && round <= static_cast<int>(kVariants.size()))
                item.name += std::string(" - ") + kVariants[static_cast<std::size_t>(round - 1)];
            else if (round > static_cast<int>(kVariants.size()))
                item.name += " - Model " + std::to_string(round);
            item.parent = base.group;
            item.unit = base.unit;
            item.hsn = base.hsn;
            // Held in hundredths of a percent, so 18 percent is 1800; -1 below marks an item
            // without a rate.
            item.gstRateHundredths = base.gstRate * 100;
            // Every ninth item has no GST details (exempt or not set up).
            if (i % 9 == 8)
                item.gstRateHundredths = -1;
            // Some items were set up before the 2018 rate cuts and keep that row.
            if (item.gstRateHundredths == 1800 && i % 4 == 2) {
                // The rate is tested after the step that clears GST details, so an item without
                // them gets no earlier row. Item 2 qualifies (18 percent, 2 % 4 == 2); item 62
                // does not, as 62 % 9 == 8 already set its rate to -1.
                item.earlierGstRateHundredths = 2800;
                item.gstRateFrom = 20181115;
            }
            // In Mixed mode odd item numbers use DutyHead and even ones Classic, so both forms
            // occur side by side in one company.
            item.heads = m_plan.heads == GstHeadsMode::DutyHead              ? GstHeads::DutyHead
                         : m_plan.heads == GstHeadsMode::Mixed && i % 2 == 1 ? GstHeads::DutyHead
                                                                             : GstHeads::Classic;
            // Rupees times a percentage gives paise directly. The factor runs from 90 to 114, so a
            // base price of 95 rupees ends between 8550 and 10830 paise.
            const Paise price = static_cast<Paise>(base.price) * (90 + m_rng.below(25)); // paise
            m_salePrice.push_back(price);
            // About 85 percent of the items start with stock, and those with a base price above
            // 1000 rupees get at most 60 units, which keeps opening values in proportion.
            const int openingUnits = m_rng.chance(850) ? m_rng.between(10, base.price > 1000 ? 60 : 400) : 0;
            item.openingQty = static_cast<Milli>(openingUnits) * 1000;
            // Opening stock is valued at 78 percent of the selling price. The cut to whole paise
            // is made per unit before multiplying, so the value divides evenly by the units: a
            // price of 9500 gives 7410 each.
            item.openingValue = static_cast<Paise>(openingUnits) * (price * 78 / 100);
            // m_salePrice, m_itemRate and m_bulky get one entry per item in the order the items
            // are added, because vouchers index all three by item slot. Skipping an entry would
            // shift the prices and rates of later items.
            m_itemRate.push_back(base.gstRate);
            if (item.gstRateHundredths < 0)
                m_itemRate.back() = 0;
            // Marks goods measured by weight, length or volume, which vouchers sell in half units.
            m_bulky.push_back(std::string_view(base.unit) == "Kgs" || std::string_view(base.unit) == "Mtr"
                              || std::string_view(base.unit) == "Ltr");
            c.addItem(std::move(item));
        }
        if (m_itemRate.size() > 0) {
            // Zero-rated items still sell through a sales ledger.
            m_salesLedger[0] = ledger("Sales - Exempt", "Sales Accounts");
            // Key 0 matches the rate stored for items without GST details, so their invoice lines
            // find a ledger and bear no tax.
            m_purchaseLedger[0] = ledger("Purchase - Exempt", "Purchase Accounts");
        }
    }

    // Compares names through lower, so two that differ just in case count as the same. The names
    // given out run "Anand Stores", then "Anand Stores (Pune)", then "Anand Stores (Pune 2)". The
    // accepted name is added to used.
    std::string uniqueName(std::set<std::string> &used, std::string name, const char *city)
    {
        if (used.insert(lower(name)).second)
            return name;
        std::string withCity = name + " (" + city + ")";
        // The insert in the condition both tests and reserves the name, so the loop ends with
        // withCity already recorded.
        for (int n = 2; !used.insert(lower(withCity)).second; ++n)
            withCity = name + " (" + city + " " + std::to_string(n) + ")";
        return withCity;
    }

    // The ledger's name must be set beforehand, because the e-mail address is derived from it.
    void fillContact(Ledger &l, const StateInfo &state, const City &city, bool registered)
    {
        l.state = state.name;
        l.country = "India";
        l.pincode = city.pincode;
        l.address = {std::to_string(m_rng.between(1, 220)) + ", " + kStreets[static_cast<std::size_t>(m_rng.below(8))],
                     std::string(city.name)};
        // Inserted at position 1 so that the landmark falls between the street and the city, which
        // stays last.
        if (m_rng.chance(300))
            l.address.insert(l.address.begin() + 1, "Near Bus Stand");
        if (registered) {
            l.gstin = makeGstin(m_rng, state.code);
            l.registrationType = "Regular";
        } else {
            l.registrationType = "Unregistered/Consumer";
        }
        // A party gets either a mobile number of ten digits starting with 9 or a landline of seven
        // digits behind the city's dialling code, not both.
        if (m_rng.chance(700))
            l.mobile = "9" + std::to_string(m_rng.between(100000000, 999999999));
        else
            l.phone = std::string(city.phoneCode) + " " + std::to_string(m_rng.between(2000000, 2999999));
        if (m_rng.chance(600))
            l.email = "accounts@" + slug(l.name) + ".in";
        // A third of the parties were set up in a release that keeps contact data
        // only in the dated detail lists.
        l.flatContact = m_rng.below(3) != 0;
    }

    void addParties()
    {
        Company &c = *m_company;
        std::set<std::string> used;
        // Party names must not clash with ledgers already present, so those are reserved first.
        for (const Ledger &l : c.ledgers)
            used.insert(lower(l.name));
        // With 10000 vouchers this gives 250 to 257 customers and 66 to 69 suppliers. The lower
        // limits mean that books without vouchers still have 12 and 6, so picking a party cannot
        // meet an empty list.
        const int customers = std::clamp(m_plan.vouchers / 40 + m_rng.below(8), 12, 3000);
        const int suppliers = std::clamp(m_plan.vouchers / 150 + m_rng.below(4), 6, 800);
        // Bills brought forward are dated 0 to 360 days after this day, one year before the books
        // begin, which puts them before the first voucher.
        const Date prevYear = makeDate(yearOf(m_plan.booksFrom) - 1, monthOf(m_plan.booksFrom), 1);
        for (int i = 0; i < customers; ++i) {
            const bool local = m_rng.chance(620);
            const StateInfo &state = local
                                         ? *m_state
                                         : kStates[static_cast<std::size_t>(m_rng.below(static_cast<int>(kStates.size())))];
            const City &city = state.cities[static_cast<std::size_t>(m_rng.below(3))];
            std::string name;
            // Two customers have fixed names, one with an apostrophe and one in Devanagari as
            // UTF-8. With at least 12 customers, both positions occur in any company.
            if (i == 3)
                name = "D'Souza Electricals";
            else if (i == 5)
                name = "\xE0\xA4\xB6\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x80 \xE0\xA4\xAC\xE0\xA4\xBE\xE0\xA4\xB2\xE0\xA4\xBE\xE0\xA4\x9C\xE0\xA5\x80 "
                       "\xE0\xA4\x9F\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x87\xE0\xA4\xA1\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xB8"; // Shri Balaji Traders
            else
                name = std::string(kFirstWords[static_cast<std::size_t>(m_rng.below(20))]) + " "
                       + kSecondWords[static_cast<std::size_t>(m_rng.below(10))];
            Ledger l;
            l.name = uniqueName(used, name, city.name);
            // One draw splits the customers: 0 and 1 go to the north group, 2 and 3 to the south
            // group, and the other six values straight to the parent group.
            const int zone = m_rng.below(10);
            l.parent = zone < 2 ? "North Zone Debtors" : zone < 4 ? "South Zone Debtors" : "Sundry Debtors";
            fillContact(l, state, city, m_rng.chance(800));
            if (m_rng.chance(700))
                l.creditDays = std::array<int, 4>{15, 30, 45, 60}[static_cast<std::size_t>(m_rng.below(4))];
            if (m_rng.chance(400)) {
                const int bills = m_rng.between(1, 3);
                for (int b = 0; b < bills; ++b) {
                    OpeningBill bill;
                    char billName[48];
                    // The years come from the year before the books: books starting in April 2025
                    // give names such as "OB/24-25/0137".
                    std::snprintf(billName, sizeof billName, "OB/%02d-%02d/%04d", (yearOf(prevYear)) % 100,
                                  (yearOf(prevYear) + 1) % 100, m_rng.between(1, 2400));
                    bill.name = billName;
                    bill.date = dateFromDays(daysFromDate(prevYear) + m_rng.between(0, 360));
                    bill.creditDays = l.creditDays;
                    bill.amount = -static_cast<Paise>(m_rng.between(2000, 180000)) * 100;
                    // The opening balance is built up as the sum of its bills, so the two agree.
                    // Customer bills are negative because the customer owes the money.
                    l.opening += bill.amount;
                    l.bills.push_back(std::move(bill));
                }
            }
            const std::uint32_t slot = c.addLedger(std::move(l));
            m_parties.customers.push_back(slot);
            if (local)
                m_parties.localCustomers.push_back(slot);
            // Remembered for the vouchers: addTax splits the tax into central and state halves for
            // a local party and charges a single integrated tax otherwise.
            m_partyLocal[slot] = local;
        }
        for (int i = 0; i < suppliers; ++i) {
            const bool local = m_rng.chance(550);
            const StateInfo &state = local
                                         ? *m_state
                                         : kStates[static_cast<std::size_t>(m_rng.below(static_cast<int>(kStates.size())))];
            const City &city = state.cities[static_cast<std::size_t>(m_rng.below(3))];
            Ledger l;
            l.name = uniqueName(used,
                                std::string(kFirstWords[static_cast<std::size_t>(m_rng.below(20))]) + " "
                                    + kSupplierWords[static_cast<std::size_t>(m_rng.below(8))],
                                city.name);
            l.parent = local && m_rng.chance(400) ? "Local Creditors" : "Sundry Creditors";
            // Suppliers are all registered, so each has a GSTIN, while about a fifth of the
            // customers have none.
            fillContact(l, state, city, true);
            if (m_rng.chance(600))
                l.creditDays = std::array<int, 3>{30, 45, 90}[static_cast<std::size_t>(m_rng.below(3))];
            if (m_rng.chance(500)) {
                OpeningBill bill;
                bill.name = "SUP/" + std::to_string(m_rng.between(100, 9999));
                bill.date = dateFromDays(daysFromDate(prevYear) + m_rng.between(0, 360));
                bill.creditDays = l.creditDays;
                bill.amount = static_cast<Paise>(m_rng.between(5000, 300000)) * 100;
                // Positive here, the reverse of a customer bill, since this is money the company
                // owes.
                l.opening += bill.amount;
                l.bills.push_back(std::move(bill));
            }
            const std::uint32_t slot = c.addLedger(std::move(l));
            m_parties.suppliers.push_back(slot);
            m_partyLocal[slot] = local;
        }
        // The proprietor's capital takes up what the other openings leave.
        Paise sum = 0;
        // The capital ledger is part of this sum but still zero, so it does not disturb the
        // result.
        for (const Ledger &l : c.ledgers)
            sum += l.opening;
        // Opening stock is held on the items as a positive value and not in a ledger, so this
        // asset enters the sum with its sign turned.
        for (const StockItem &item : c.items)
            sum -= item.openingValue;
        // Makes the opening balance sheet come to zero. If the ledgers sum to -900000 and stock is
        // worth 300000, sum is -1200000 and the capital becomes a credit of 1200000.
        c.ledgers[m_capital].opening = -sum;
    }

    enum class Kind { Sales, CashSales, Purchase, Receipt, Payment, Journal, Contra, CreditNote, DebitNote };

    // The limits are running totals of percentages: 42 sales, 3 cash sales, 14 purchases, 16
    // receipts, 12 payments, 5 journals, 3 contras, 3 credit notes and 2 debit notes. Raising one
    // share means moving the limits after it.
    Kind pickKind()
    {
        const int r = m_rng.below(100);
        if (r < 42)
            return Kind::Sales;
        if (r < 45)
            return Kind::CashSales;
        if (r < 59)
            return Kind::Purchase;
        if (r < 75)
            return Kind::Receipt;
        if (r < 87)
            return Kind::Payment;
        if (r < 92)
            return Kind::Journal;
        if (r < 95)
            return Kind::Contra;
        if (r < 98)
            return Kind::CreditNote;
        return Kind::DebitNote;
    }

    // Each call uses up a number, so it must be called once per voucher. Counting starts at 1, per
    // type or per type and financial year.
    std::string numberFor(std::uint32_t type, Date date)
    {
        const VoucherType &t = m_company->voucherTypes[type];
        if (t.prefix.empty())
            return std::to_string(++m_plainCounter[type]);
        const Date fy = financialYearStart(date);
        const int n = ++m_fyCounter[{type, fy}];
        char buf[64];
        // For a year that starts in 2024 the seventh sale is "SI/24-25/0007". The number is padded
        // to four digits and simply grows longer past 9999.
        std::snprintf(buf, sizeof buf, "%s%02d-%02d/%04d", t.prefix.c_str(), yearOf(fy) % 100, (yearOf(fy) + 1) % 100, n);
        return buf;
    }

    std::uint32_t typeOf(const char *name) { return m_company->findVoucherType(name); }

    // Sums are kept as sizes without sign; addTax and finishInvoice apply the side. The map is
    // keyed by GST percent because tax is rounded once per rate.
    struct Totals {
        std::map<int, Paise> taxableByRate;
        Paise taxable = 0;
        Paise tax = 0;
    };

    // Stock lines of an invoice; `sign` is +1 for lines on the credit side.
    Totals addItems(Voucher &v, int sign, bool sales)
    {
        Totals totals;
        // This is the number of tries, not of lines: a repeated item is skipped. The first try
        // cannot be a repeat, so an invoice has at least one line.
        const int lines = m_rng.chance(550) ? 1 : m_rng.between(2, 4);
        std::set<std::uint32_t> chosen;
        for (int i = 0; i < lines; ++i) {
            const std::uint32_t item = static_cast<std::uint32_t>(m_rng.below(static_cast<int>(m_company->items.size())));
            if (!chosen.insert(item).second)
                continue;
            // Goods are bought at 80 percent of the selling price, close to the 78 percent used
            // for opening stock.
            const Paise price = sales ? m_salePrice[item] : m_salePrice[item] * 80 / 100;
            Milli qty;
            // Quantities are in thousandths of a unit. Bulky goods go in steps of 500, from 1 to
            // 100 units; other goods below 150 rupees go in lots of 5 to 120, and dearer ones in
            // lots of 1 to 12.
            if (m_bulky[item])
                qty = static_cast<Milli>(m_rng.between(2, 200)) * 500; // halves: 2.5 Kgs
            else if (price < 15000)
                qty = static_cast<Milli>(m_rng.between(5, 120)) * 1000;
            else
                qty = static_cast<Milli>(m_rng.between(1, 12)) * 1000;
            // The division by 1000 takes out the thousandths in qty: 2500 (2.5 units) at 9501
            // paise is 23752500 / 1000 = 23752.5, rounded to 23753.
            const Paise amount = roundHalfUp(qty * price, 1000);
            const int rate = m_itemRate[item];
            StockLine line;
            line.item = item;
            line.qty = qty;
            line.rate = price;
            line.amount = sign * amount;
            const std::uint32_t account = sales ? m_salesLedger[rate] : m_purchaseLedger[rate];
            // The single allocation carries the whole line amount, which is how the goods value
            // reaches the sales or purchase ledger.
            line.allocations.push_back(Allocation{account, sign * amount});
            v.stock.push_back(std::move(line));
            totals.taxableByRate[rate] += amount;
            totals.taxable += amount;
        }
        return totals;
    }

    // Tax lines of an invoice on side `sign`; returns the tax total (a size).
    Paise addTax(Voucher &v, const Totals &totals, bool local, bool output, int sign)
    {
        Paise central = 0, state = 0, integrated = 0;
        for (const auto &[rate, taxable] : totals.taxableByRate) {
            if (local) {
                // Dividing by 200 takes half the rate. Both halves are rounded separately, so the
                // total can differ from the integrated tax: 10050 paise at 5 percent gives 251 +
                // 251 = 502 here but 503 in the other branch.
                central += roundHalfUp(taxable * rate, 200);
                state += roundHalfUp(taxable * rate, 200);
            } else {
                integrated += roundHalfUp(taxable * rate, 100);
            }
        }
        if (local) {
            // Testing one half is enough, as both are computed alike. Lines of zero tax are left
            // out, as for an invoice of exempt goods.
            if (central != 0) {
                v.lines.push_back(LedgerLine{output ? m_outCgst : m_inCgst, sign * central, false, {}});
                v.lines.push_back(LedgerLine{output ? m_outSgst : m_inSgst, sign * state, false, {}});
            }
        } else if (integrated != 0) {
            v.lines.push_back(LedgerLine{output ? m_outIgst : m_inIgst, sign * integrated, false, {}});
        }
        return central + state + integrated;
    }

    // Party line first, then taxes and round off: the order TallyPrime keeps.
    void finishInvoice(Voucher &v, std::uint32_t party, int partySign, Paise total, const std::string &billName,
                       const char *billType, int creditDays, std::size_t partyIndex)
    {
        // The invoice total goes to the nearest whole rupee, with 50 paise going up: 112051
        // becomes 112100 with a round off of 49, and 112049 becomes 112000 with -49.
        const Paise rounded = (total + 50) / 100 * 100;
        const Paise roundOff = rounded - total;
        LedgerLine partyLine{party, partySign * rounded, true, {}};
        // A cash sale is paid at once, so its party line carries no bill to settle later.
        if (m_company->ledgers[party].parent != "Cash-in-Hand")
            partyLine.bills.push_back(BillAllocation{billName, billType, creditDays, partySign * rounded});
        // The callers pass 0, and sales and purchase then read the party amount from
        // lines.front(), so the party line must really end up first.
        v.lines.insert(v.lines.begin() + static_cast<std::ptrdiff_t>(partyIndex), std::move(partyLine));
        // Takes the side opposite the party and closes the gap. For a sale of 112051 the party has
        // -112100, goods and tax have 112051, and this line adds the 49 that brings the sum to
        // zero.
        if (roundOff != 0)
            v.lines.push_back(LedgerLine{m_roundOff, -partySign * roundOff, false, {}});
    }

    // Goods and tax are credited and the customer, or the cash ledger, is debited with the rounded
    // total. The bill takes the voucher's own number.
    Voucher sales(Date date, bool cash)
    {
        Voucher v;
        v.date = date;
        v.invoice = true;
        v.type = typeOf(cash ? "Cash Sales" : "Sales");
        v.number = numberFor(v.type, date);
        const std::uint32_t party = cash ? m_cash : m_rng.pick(m_parties.customers);
        v.party = party;
        const bool local = cash || m_partyLocal[party];
        Totals totals = addItems(v, +1, true);
        const Paise tax = addTax(v, totals, local, true, +1);
        const int creditDays = m_company->ledgers[party].creditDays;
        finishInvoice(v, party, -1, totals.taxable + tax, v.number, "New Ref", creditDays, 0);
        if (m_rng.chance(300))
            v.reference = "PO-" + std::to_string(m_rng.between(1000, 99999));
        // One draw decides the narration: 12 percent name a transporter, 28 percent an order date
        // before the invoice, and the rest stay empty.
        const int n = m_rng.below(100);
        if (n < 12)
            v.narration = "Goods dispatched through " + std::string(kTransporters[static_cast<std::size_t>(m_rng.below(6))])
                          + "\r\nLR No. " + std::to_string(m_rng.between(1000, 99999));
        else if (n < 40)
            v.narration = "As per order dated " + longDate(dateFromDays(daysFromDate(date) - m_rng.between(1, 10)));
        // The party line is a debit, so it is negated to store a positive size. Cash sales leave
        // nothing open.
        if (!cash)
            remember(m_openSales, OpenBill{party, v.number, -v.lines.front().amount, date});
        return v;
    }

    // The mirror of a sale: goods and input tax are debited and the supplier is credited. The bill
    // is named after the supplier's reference rather than the voucher number, and payments later
    // quote that name.
    Voucher purchase(Date date)
    {
        Voucher v;
        v.date = date;
        v.invoice = true;
        v.type = typeOf("Purchase");
        v.number = numberFor(v.type, date);
        const std::uint32_t party = m_rng.pick(m_parties.suppliers);
        v.party = party;
        // Up to four characters of the supplier's slug, put in capitals just below, and a number:
        // "Sri Lakshmi Impex" gives something like "SRIL/4821".
        v.reference = slug(m_company->ledgers[party].name).substr(0, 4) + "/" + std::to_string(m_rng.between(100, 99999));
        for (char &ch : v.reference)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        Totals totals = addItems(v, -1, false);
        const Paise tax = addTax(v, totals, m_partyLocal[party], false, -1);
        finishInvoice(v, party, +1, totals.taxable + tax, v.reference, "New Ref", m_company->ledgers[party].creditDays, 0);
        if (m_rng.chance(250))
            v.narration = "Supplier invoice " + v.reference + " received with goods";
        remember(m_openPurchases, OpenBill{party, v.reference, v.lines.front().amount, date});
        return v;
    }

    // Keeps the latest 600 bills, so receipts and payments refer to fairly recent vouchers and the
    // list stays small in large books.
    void remember(std::deque<OpenBill> &bills, OpenBill bill)
    {
        bills.push_back(std::move(bill));
        if (bills.size() > 600)
            bills.pop_front();
    }

    // Takes part or all of a random open bill; nullopt when none is open.
    std::optional<OpenBill> settle(std::deque<OpenBill> &bills)
    {
        // Settled bills remain in the list, so a pick can hit one that is used up. After four such
        // picks the result is nullopt even if another bill is still open, and callers must be
        // ready for that.
        for (int attempt = 0; attempt < 4 && !bills.empty(); ++attempt) {
            OpenBill &bill = bills[static_cast<std::size_t>(m_rng.below(static_cast<int>(bills.size())))];
            if (bill.remaining <= 0)
                continue;
            OpenBill paid = bill;
            // Three in ten settlements are partial, at 20 to 80 percent and not below 100 paise:
            // 50000 at 35 percent pays 500 * 35 = 17500.
            if (m_rng.chance(300))
                paid.remaining = std::max<Paise>(100, bill.remaining / 100 * m_rng.between(20, 80));
            // bill is a reference into the list, so the rest stays open there for a later
            // settlement, while paid is the caller's own copy.
            bill.remaining -= paid.remaining;
            return paid;
        }
        return std::nullopt;
    }

    std::string bankNarration()
    {
        if (m_rng.chance(500))
            return "Received by NEFT UTR HDFCN" + std::to_string(m_rng.between(10000000, 99999999));
        return "Cheque No. " + std::to_string(m_rng.between(100000, 999999));
    }

    // Credits the customer and debits the bank or cash with the same amount.
    Voucher receipt(Date date)
    {
        Voucher v;
        v.date = date;
        v.type = typeOf("Receipt");
        v.number = numberFor(v.type, date);
        const std::uint32_t bank = m_rng.chance(800) ? m_hdfc : m_cash;
        auto bill = settle(m_openSales);
        std::uint32_t party;
        Paise amount;
        BillAllocation alloc;
        // With a bill found, party, amount and reference all come from it, so the receipt matches
        // an earlier sale. Otherwise a random customer pays a round sum on account, without a bill
        // name.
        if (bill) {
            party = bill->party;
            amount = bill->remaining;
            alloc = BillAllocation{bill->name, "Agst Ref", -1, amount};
        } else {
            party = m_rng.pick(m_parties.customers);
            amount = static_cast<Paise>(m_rng.between(1000, 50000)) * 100;
            alloc = BillAllocation{"", "On Account", -1, amount};
        }
        v.party = party;
        v.lines.push_back(LedgerLine{party, amount, true, {alloc}});
        v.lines.push_back(LedgerLine{bank, -amount, false, {}});
        if (bank != m_cash)
            v.narration = bankNarration();
        return v;
    }

    // Six in ten payments try to settle a purchase bill. The others, and those for which settle
    // finds nothing, become an expense paid from the same bank or cash ledger.
    Voucher payment(Date date)
    {
        Voucher v;
        v.date = date;
        v.type = typeOf("Payment");
        v.number = numberFor(v.type, date);
        // The nested odds work out to 59.5 percent for the first bank, 25.5 percent for the second
        // and 15 percent for cash.
        const std::uint32_t bank = m_rng.chance(850) ? (m_rng.chance(700) ? m_hdfc : m_sbi) : m_cash;
        std::optional<OpenBill> bill;
        if (m_rng.chance(600))
            bill = settle(m_openPurchases);
        if (bill) {
            v.party = bill->party;
            v.lines.push_back(LedgerLine{
                bill->party, -bill->remaining, true, {BillAllocation{bill->name, "Agst Ref", -1, -bill->remaining}}});
            v.lines.push_back(LedgerLine{bank, bill->remaining, false, {}});
            v.narration = "Payment against bill " + bill->name;
            return v;
        }
        const std::uint32_t expense = m_rng.pick(m_expenses);
        // Whole rupees, with up to 99 odd paise added in about a third of the cases.
        const Paise amount = static_cast<Paise>(m_rng.between(300, 60000)) * 100
                             + (m_rng.chance(300) ? m_rng.below(100) : 0);
        v.party = bank;
        v.lines.push_back(LedgerLine{expense, -amount, false, {}});
        v.lines.push_back(LedgerLine{bank, amount, true, {}});
        // Drops the text up to the first dash of the date. With no dash, npos + 1 wraps to 0 and
        // the whole text is kept.
        v.narration = "Being " + lower(m_company->ledgers[expense].name) + " paid for "
                      + longDate(date).substr(longDate(date).find('-') + 1);
        return v;
    }

    // Picks one of three entries with equal odds. They touch no party, so they carry no bills and
    // leave the open lists alone.
    Voucher journal(Date date)
    {
        Voucher v;
        v.date = date;
        v.type = typeOf("Journal");
        v.number = numberFor(v.type, date);
        const int which = m_rng.below(3);
        Paise amount = static_cast<Paise>(m_rng.between(5000, 120000)) * 100;
        if (which == 0) {
            v.lines.push_back(LedgerLine{m_salaries, -amount, false, {}});
            v.lines.push_back(LedgerLine{m_salaryPayable, amount, false, {}});
            v.narration = "Being salary for the month provided";
        } else if (which == 1) {
            amount /= 10;
            v.lines.push_back(LedgerLine{m_depreciation, -amount, false, {}});
            v.lines.push_back(LedgerLine{m_furniture, amount, false, {}});
            v.narration = "Being depreciation on furniture";
        } else {
            // Taking the discount as amount - tds keeps the entry balanced whatever the division
            // cuts off: 500000 splits into 50000 and 450000.
            const Paise tds = amount / 10;
            v.lines.push_back(LedgerLine{m_expenses[0], -amount, false, {}});
            v.lines.push_back(LedgerLine{m_tds, tds, false, {}});
            v.lines.push_back(LedgerLine{m_discountReceived, amount - tds, false, {}});
            v.narration = "Being rent adjusted, TDS deducted";
        }
        return v;
    }

    Voucher contra(Date date)
    {
        Voucher v;
        v.date = date;
        v.type = typeOf("Contra");
        v.number = numberFor(v.type, date);
        // Steps of 100000 paise, so deposits run from 5000 to 200000 rupees in whole thousands.
        const Paise amount = static_cast<Paise>(m_rng.between(5, 200)) * 100000;
        v.lines.push_back(LedgerLine{m_hdfc, -amount, false, {}});
        v.lines.push_back(LedgerLine{m_cash, amount, false, {}});
        v.narration = "Cash deposited into bank";
        return v;
    }

    // Turns a sale round: goods and output tax are debited and the customer is credited, using the
    // same sales and output tax ledgers so that the return reduces them.
    Voucher creditNote(Date date)
    {
        Voucher v;
        v.date = date;
        v.invoice = true;
        v.type = typeOf("Credit Note");
        v.number = numberFor(v.type, date);
        // Copies a remembered sale so that the note can name its customer and bill. When no sale
        // has been made yet, a random customer is used and the note opens a reference of its own.
        auto bill = m_openSales.empty()
                        ? std::nullopt
                        : std::optional<OpenBill>(
                            m_openSales[static_cast<std::size_t>(m_rng.below(static_cast<int>(m_openSales.size())))]);
        const std::uint32_t party = bill ? bill->party : m_rng.pick(m_parties.customers);
        v.party = party;
        Totals totals = addItems(v, -1, true);
        const Paise tax = addTax(v, totals, m_partyLocal[party], true, -1);
        finishInvoice(v, party, +1, totals.taxable + tax, bill ? bill->name : v.number, bill ? "Agst Ref" : "New Ref", -1, 0);
        v.narration = "Goods returned - damaged in transit";
        return v;
    }

    // Turns a purchase round: goods and input tax are credited and the supplier is debited.
    Voucher debitNote(Date date)
    {
        Voucher v;
        v.date = date;
        v.invoice = true;
        v.type = typeOf("Debit Note");
        v.number = numberFor(v.type, date);
        const std::uint32_t party = m_rng.pick(m_parties.suppliers);
        v.party = party;
        Totals totals = addItems(v, +1, false);
        const Paise tax = addTax(v, totals, m_partyLocal[party], false, +1);
        finishInvoice(v, party, -1, totals.taxable + tax, v.number, "New Ref", -1, 0);
        v.narration = "Goods returned to supplier - short quality";
        return v;
    }

    // Dates are spread evenly over the months in the plan and do not go backwards, so voucher
    // numbers rise with the dates.
    void addVouchers()
    {
        Company &c = *m_company;
        const int count = std::max(0, m_plan.vouchers);
        if (count == 0)
            return;
        const int startDays = daysFromDate(m_plan.booksFrom);
        // endMonth may pass 12 and is brought back just below: April 2024 plus 12 months is 16,
        // which becomes year 2024 + 15 / 12 = 2025 and month 15 % 12 + 1 = 4. The span ends before
        // that day.
        int endYear = yearOf(m_plan.booksFrom), endMonth = monthOf(m_plan.booksFrom) + std::max(1, m_plan.months);
        endYear += (endMonth - 1) / 12;
        endMonth = (endMonth - 1) % 12 + 1;
        const int span = std::max(1, daysFromDate(makeDate(endYear, endMonth, 1)) - startDays);
        c.vouchers.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The product is taken in long long because i * span can exceed an int in large books.
            // With 1000 vouchers over 365 days the last one falls on day 999 * 365 / 1000 = 364,
            // still inside the span.
            const Date date = dateFromDays(startDays + static_cast<int>(static_cast<long long>(i) * span / count));
            Voucher v;
            switch (pickKind()) {
            case Kind::Sales:
                v = sales(date, false);
                break;
            case Kind::CashSales:
                v = sales(date, true);
                break;
            case Kind::Purchase:
                v = purchase(date);
                break;
            case Kind::Receipt:
                v = receipt(date);
                break;
            case Kind::Payment:
                v = payment(date);
                break;
            case Kind::Journal:
                v = journal(date);
                break;
            case Kind::Contra:
                v = contra(date);
                break;
            case Kind::CreditNote:
                v = creditNote(date);
                break;
            case Kind::DebitNote:
                v = debitNote(date);
                break;
            }
            // Decided after the voucher is complete, so a cancelled one has used its number and
            // its draws. Cancelled and optional exclude each other, and the second draw is made
            // just when the first fails.
            if (m_rng.chance(6)) {
                // Cancelled in TallyPrime: number and date stay, entries go.
                v.cancelled = true;
                v.lines.clear();
                v.stock.clear();
            } else if (m_rng.chance(5)) {
                v.optional = true;
            }
            c.appendVoucherUnordered(std::move(v));
        }
        // Called once, after the last unordered append and before the edits below.
        c.finishBulkLoad();
        // A few vouchers were edited later, so their AlterIDs run ahead.
        const int edits = count / 50;
        // One edit per 50 vouchers, so books with fewer than 50 have none. The same voucher can be
        // drawn more than once.
        for (int i = 0; i < edits; ++i)
            c.touchVoucher(static_cast<std::uint32_t>(m_rng.below(count)));
    }

    const CompanyPlan &m_plan;
    Rng m_rng;
    std::unique_ptr<Company> m_company;
    const StateInfo *m_state = nullptr;
    std::uint32_t m_cash = 0, m_hdfc = 0, m_sbi = 0, m_capital = 0;
    // Keyed by GST percent, with 0 for exempt goods; the values are ledger slots.
    std::map<int, std::uint32_t> m_salesLedger, m_purchaseLedger;
    std::uint32_t m_outCgst = 0, m_outSgst = 0, m_outIgst = 0, m_inCgst = 0, m_inSgst = 0, m_inIgst = 0, m_tds = 0;
    std::uint32_t m_roundOff = 0, m_salaries = 0, m_salaryPayable = 0, m_depreciation = 0, m_furniture = 0;
    std::uint32_t m_discountReceived = 0;
    std::vector<std::uint32_t> m_expenses;
    std::vector<Paise> m_salePrice;
    std::vector<int> m_itemRate;
    std::vector<bool> m_bulky;
    PartyRefs m_parties;
    std::map<std::uint32_t, bool> m_partyLocal;
    std::deque<OpenBill> m_openSales, m_openPurchases;
    std::map<std::uint32_t, int> m_plainCounter;
    // Keyed by voucher type and first day of the financial year, so a new year starts again at 1.
    std::map<std::pair<std::uint32_t, Date>, int> m_fyCounter;
};

} // namespace

// The plan has to live just for this call, as the Builder that refers to it ends here and the
// company passes to the caller.
std::unique_ptr<Company> generateCompany(const CompanyPlan &plan)
{
    Builder builder(plan);
    return builder.build();
}

// The companies share the seed and differ by index, which gives each its own stream, home state
// and data path. A count of zero or less returns books without companies.
Books generateBooks(const GeneratorOptions &options)
{
    Books books;
    for (int i = 0; i < options.companies; ++i) {
        CompanyPlan plan;
        plan.seed = options.seed;
        plan.index = i;
        plan.vouchers = options.vouchers;
        plan.months = options.months;
        plan.booksFrom = options.booksFrom;
        plan.heads = options.heads;
        books.companies.push_back(generateCompany(plan));
    }
    return books;
}

} // namespace veltrix::tally_sim
