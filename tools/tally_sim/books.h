#pragma once

// The books the stand-in TallyPrime holds: companies with their masters and
// vouchers, kept compact in memory. Amounts carry TallyPrime's own sign (a
// debit is negative), in paise; quantities are in thousandths of a unit.
//
// Every change goes through a Company method so that the alteration counters
// move the way TallyPrime's do: one company-wide AlterID sequence, ALTMSTID the
// last AlterID given to a master, ALTVCHID the last given to a voucher (a
// deletion moves them too). MasterIDs come from one company-wide sequence, and
// an object's GUID is the company's GUID followed by its MasterID in hex.
//
// Nothing here locks: TallySimServer guards the books with its own mutex.

#include "tally_sim/sim_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltrix::tally_sim {

// TallyPrime writes its own reserved names (the Primary group, "Any" state...)
// with a leading control character 4.
inline constexpr std::string_view kSystemPrefix = "\x04 ";
inline const std::string kPrimary = std::string(kSystemPrefix) + "Primary";

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct ObjectIds {
    std::int64_t masterId = 0;
    std::int64_t alterId = 0;
};

struct Group {
    std::string name;
    std::string parent; // kPrimary for a top-level group
    bool reserved = false;
    bool deleted = false;
    ObjectIds ids;
};

struct OpeningBill {
    std::string name;
    Date date = 0;
    int creditDays = -1; // -1: none
    Paise amount = 0;
};

struct Ledger {
    std::string name;
    std::string parent;
    Paise opening = 0;
    std::string gstin;
    std::string registrationType; // Regular, Composition, Unregistered/Consumer
    std::string mobile;
    std::string phone;
    std::string email;
    std::string state;
    std::string pincode;
    std::string country;
    std::vector<std::string> address;
    int creditDays = -1;
    std::vector<OpeningBill> bills;
    // TallyPrime releases since 3.0 keep GSTIN, state and address only in the
    // dated registration and mailing detail lists; older data also has the
    // flat fields. False: only the detail lists carry them.
    bool flatContact = true;
    bool reserved = false;
    bool deleted = false;
    ObjectIds ids;
};

enum class GstHeads : std::uint8_t {
    Classic, // rows headed CGST, SGST/UTGST, IGST
    DutyHead, // rows headed Central Tax, State Tax, Integrated Tax (newer releases)
};

struct StockItem {
    std::string name;
    std::string parent; // stock group, or kPrimary
    std::string unit;
    std::string hsn;
    std::string description;
    Milli openingQty = 0;
    Paise openingValue = 0; // size of the opening value
    int gstRateHundredths = -1; // 1800 = 18 %; -1: no GST details
    Date gstRateFrom = 20170701;
    // A rate that applied before gstRateFrom (the 2018 rate cuts); -1: none.
    int earlierGstRateHundredths = -1;
    GstHeads heads = GstHeads::Classic;
    bool deleted = false;
    ObjectIds ids;
};

struct StockGroup {
    std::string name;
    std::string parent;
    ObjectIds ids;
};

struct VoucherType {
    std::string name;
    std::string parent; // predefined types name themselves
    std::string prefix; // numbering prefix ("SI/") or empty for plain numbers
    bool reserved = false;
    bool deleted = false;
    ObjectIds ids;
};

struct BillAllocation {
    std::string name;
    std::string type; // New Ref, Agst Ref, Advance, On Account
    int creditDays = -1;
    Paise amount = 0;
};

struct LedgerLine {
    std::uint32_t ledger = kNone;
    Paise amount = 0;
    bool party = false;
    std::vector<BillAllocation> bills;
};

struct Allocation {
    std::uint32_t ledger = kNone;
    Paise amount = 0;
};

struct StockLine {
    std::uint32_t item = kNone;
    Milli qty = 0; // always a size
    Paise rate = 0; // paise per unit
    Paise amount = 0; // TallyPrime's sign: negative (debit) is stock coming in
    std::vector<Allocation> allocations;
};

struct Voucher {
    ObjectIds ids;
    Date date = 0;
    std::uint32_t type = kNone;
    std::uint32_t party = kNone;
    std::string number;
    std::string reference;
    std::string narration;
    bool cancelled = false;
    bool optional = false;
    bool invoice = false; // entered in invoice view (stock lines with allocations)
    bool deleted = false;
    std::vector<LedgerLine> lines;
    std::vector<StockLine> stock;
};

// Closing position of one stock item on a date.
struct StockPosition {
    Milli openingQty = 0; // at the start of the period, signed
    Paise openingValue = 0; // size; its side follows the quantity's sign
    Milli closingQty = 0;
    Paise closingValue = 0; // size
    Paise closingRate = 0; // paise per unit
};

class Company {
public:
    Company();

    // Tells companies apart for the lifetime of the process (caches key on it).
    const std::uint64_t serial;
    std::string guid;
    std::string name;
    std::string dataPath;
    std::string state;
    std::string gstin;
    Date booksFrom = 0;
    bool open = true;
    std::int64_t lastAlterId = 0;
    std::int64_t lastMasterId = 0;
    std::int64_t altMstId = 0;
    std::int64_t altVchId = 0;

    std::vector<Group> groups;
    std::vector<Ledger> ledgers;
    std::vector<StockGroup> stockGroups;
    std::vector<StockItem> items;
    std::vector<VoucherType> voucherTypes;
    std::vector<std::string> units;
    std::vector<Voucher> vouchers; // by slot; deleted ones stay as tombstones

    // Lookups by name, as TallyPrime matches names: ignoring ASCII case.
    std::uint32_t findGroup(std::string_view name) const;
    std::uint32_t findLedger(std::string_view name) const;
    std::uint32_t findItem(std::string_view name) const;
    std::uint32_t findVoucherType(std::string_view name) const;
    bool hasUnit(std::string_view unit) const;

    std::string objectGuid(std::int64_t masterId) const;
    std::string voucherGuid(const Voucher &voucher) const { return objectGuid(voucher.ids.masterId); }
    // The slot of a live voucher by GUID (or REMOTEID), or kNone.
    std::uint32_t findVoucherByGuid(std::string_view guid) const;
    std::uint32_t findVoucherByMasterId(std::int64_t masterId) const;
    // A live voucher by its type, date and number (how TallyPrime finds the
    // voucher to cancel or delete), or kNone.
    std::uint32_t findVoucher(std::uint32_t type, Date date, std::string_view number) const;

    // Live voucher slots ordered by date, then MasterID.
    const std::vector<std::uint32_t> &byDate() const { return m_byDate; }
    std::size_t liveVoucherCount() const { return m_byDate.size(); }
    // The base voucher type (walks parents up to a predefined type).
    std::uint32_t baseTypeOf(std::uint32_t type) const;
    // The next automatic voucher number of a type in the financial year of `date`.
    std::string nextVoucherNumber(std::uint32_t type, Date date) const;

    // Masters. Each returns the slot. Names must be new (callers check).
    std::uint32_t addGroup(Group group);
    std::uint32_t addLedger(Ledger ledger);
    std::uint32_t addStockGroup(StockGroup group);
    std::uint32_t addItem(StockItem item);
    std::uint32_t addVoucherType(VoucherType type);
    // Replace a master's content, keeping its MasterID; renames update the index.
    void alterLedger(std::uint32_t slot, Ledger ledger);
    void alterItem(std::uint32_t slot, StockItem item);
    void alterGroup(std::uint32_t slot, Group group);
    // False when vouchers still use it (TallyPrime refuses such a deletion).
    bool deleteLedger(std::uint32_t slot);
    bool deleteItem(std::uint32_t slot);
    bool deleteGroup(std::uint32_t slot);

    // Vouchers.
    std::uint32_t addVoucher(Voucher voucher);
    void alterVoucher(std::uint32_t slot, Voucher voucher);
    void cancelVoucher(std::uint32_t slot, std::optional<std::string> narration);
    void deleteVoucher(std::uint32_t slot);

    // Bulk load (the generator): add without keeping the date order, then sort once.
    std::uint32_t appendVoucherUnordered(Voucher voucher);
    void finishBulkLoad();
    // Give a voucher a fresh AlterID as if it had been edited (the generator's
    // "altered later" vouchers).
    void touchVoucher(std::uint32_t slot);

    // Stock positions of every item for the period [from, to].
    std::vector<StockPosition> stockPositions(Date from, Date to) const;
    // Ledger closing balances (TallyPrime's sign) on `to`.
    std::vector<Paise> ledgerClosing(Date to) const;
    // Date of the latest live voucher, or booksFrom.
    Date lastVoucherDate() const;

private:
    std::int64_t nextAlterId() { return ++lastAlterId; }
    void indexVoucher(std::uint32_t slot);
    void unindexVoucher(std::uint32_t slot);
    bool ledgerInUse(std::uint32_t slot) const;
    bool lessByDate(std::uint32_t a, std::uint32_t b) const;

    std::unordered_map<std::string, std::uint32_t> m_groupIndex;
    std::unordered_map<std::string, std::uint32_t> m_ledgerIndex;
    std::unordered_map<std::string, std::uint32_t> m_itemIndex;
    std::unordered_map<std::string, std::uint32_t> m_typeIndex;
    std::unordered_map<std::int64_t, std::uint32_t> m_voucherByMasterId;
    std::vector<std::uint32_t> m_byDate;
};

struct Books {
    std::vector<std::unique_ptr<Company>> companies;

    // An open company by name (exact first, then ignoring ASCII case).
    Company *openCompany(std::string_view name);
    const Company *openCompany(std::string_view name) const;
    Company *companyByGuid(std::string_view guid);
    const Company *companyByGuid(std::string_view guid) const;
    // TallyPrime's current company: the first open one.
    const Company *currentCompany() const;
};

} // namespace veltrix::tally_sim
