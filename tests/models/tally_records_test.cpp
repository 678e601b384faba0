/*
 * Checks how the Tally records are read from JSON and written back: which keys are required, how
 * numbers and dates are converted, and what is written for absent values. Reading is strict and
 * fails as a whole with an exception. Upload records can be written in two ways, through toJson or
 * straight into a string with appendJson, and the last tests hold both to the same bytes using odd
 * texts and numbers drawn from seeded generators.
 */
#include "data/models/format_error.h"
#include "data/models/json_read.h"
#include "data/models/tally.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace veltrix;

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// A valid company that the tests change one key at a time. It also holds a fractional altMstId and
// an unknown key, which the reader must accept.
Json companyJson()
{
    return parse(R"({"id":"c1","guid":"g-1","name":"Acme","dataPath":null,"booksFrom":"2024-04-01",
        "tallyVersion":null,"altMstId":12.9,"altVchId":40,"syncedAlterId":38,"lastSyncAt":null,
        "lastSyncError":null,"voucherCount":120,"ledgerCount":30,"stockItemCount":7,
        "lastVoucherDate":null,"mirrorFirmId":null,"mirrorReport":null,"unknownKey":[1,2]})");
}

// The smallest voucher used here: no narration, no bills on the entry and a null unit, so that
// reading has to fill in the gaps.
Json outboxVoucherJson()
{
    return parse(R"({"voucherType":"Sales","baseType":"Sales","date":"2024-05-01",
        "entries":[{"ledger":"Cash","amount":-118}],
        "items":[{"item":"Widget","qty":2,"unit":null,"rate":50,"amount":100,"ledger":"Sales"}]})");
}

} // namespace

// Upload records write an absent value as null instead of leaving the key out, and the key order
// is fixed. Comparing the dumped text rather than parsed values is what makes order and number
// form count.
TEST(TallyRecords, UploadRecordsWriteEveryKeyInOrderWithNulls)
{
    TallyLedger ledger;
    ledger.name = "Acme Traders";
    ledger.parent = "Sundry Debtors";
    ledger.primaryGroup = "Sundry Debtors";
    ledger.openingBalance = 1500.5;
    ledger.openingBills.push_back({"INV-1", "2024-04-01", 30, 1500.5});
    EXPECT_EQ(ledger.toJson().dump(),
              R"({"name":"Acme Traders","parent":"Sundry Debtors","primaryGroup":"Sundry Debtors",)"
              R"("openingBalance":1500.5,"gstin":null,"phone":null,"email":null,"state":null,"address":null,)"
              R"("pincode":null,"creditDays":null,"openingBills":[{"name":"INV-1","date":"2024-04-01",)"
              R"("creditDays":30,"amount":1500.5}]})");

    TallyVoucher voucher;
    voucher.guid = "v-1";
    voucher.alterId = 7;
    voucher.date = "2024-05-01";
    voucher.voucherType = "Sales";
    voucher.baseType = "Sales";
    voucher.entries.push_back({"Acme Traders", 118});
    voucher.bills.push_back({"Acme Traders", "INV-1", "New Ref", std::nullopt, 118});
    voucher.items.push_back({"Widget", 2, "Nos", 50, 100});
    // Whole amounts are doubles and appear as 118.0, while alterId is an integer and appears as 7.
    EXPECT_EQ(voucher.toJson().dump(),
              R"({"guid":"v-1","alterId":7,"date":"2024-05-01","voucherType":"Sales","baseType":"Sales",)"
              R"("number":null,"party":null,"reference":null,"narration":null,"cancelled":false,"optional":false,)"
              R"("entries":[{"ledger":"Acme Traders","amount":118.0}],)"
              R"("bills":[{"ledger":"Acme Traders","name":"INV-1","type":"New Ref","creditDays":null,"amount":118.0}],)"
              R"("items":[{"item":"Widget","qty":2.0,"unit":"Nos","rate":50.0,"amount":100.0}]})");

    // Filled by position, so the values follow the order of the struct's members. The negative
    // closing figures must come out with their sign.
    TallyStockItem item{"Widget", "Goods", "Nos", std::nullopt, 18.0, 5, 250, -1, -50};
    EXPECT_EQ(item.toJson().dump(), R"({"name":"Widget","parent":"Goods","unit":"Nos","hsn":null,"gstRate":18.0,"openingQty":5.0,)"
                                    R"("openingValue":250.0,"closingQty":-1.0,"closingValue":-50.0})");
    EXPECT_EQ((TallyStockValue{"2024-03-31", 1234.56}.toJson().dump()), R"({"asOf":"2024-03-31","value":1234.56})");
}

TEST(TallyRecords, CompanyReadsNumbersByDroppingTheFraction)
{
    // The sample's altMstId of 12.9 becomes 12: the fraction is cut off, not rounded. Null for an
    // optional key reads as absent.
    const TallyCompany company = TallyCompany::fromJson(companyJson());
    EXPECT_EQ(company.altMstId, 12);
    EXPECT_EQ(company.voucherCount, 120);
    EXPECT_FALSE(company.lastSyncAt.has_value());
    EXPECT_FALSE(company.dataPath.has_value());
}

TEST(TallyRecords, CompanyLastSyncAtIsTheSameInstantInLocalTime)
{
    Json json = companyJson();
    json["lastSyncAt"] = "2024-05-01T10:30:00Z";
    const TallyCompany company = TallyCompany::fromJson(json);
    ASSERT_TRUE(company.lastSyncAt.has_value());
    // QDateTime equality compares instants whatever their time zone, so the local time spec needs
    // a check of its own. The UTC comparison below then holds on a machine in any zone.
    EXPECT_EQ(company.lastSyncAt->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(company.lastSyncAt->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(10, 30), Qt::UTC));

    json["lastSyncAt"] = "yesterday";
    // The value has the right JSON type but is no date, which raises FormatError. A value of the
    // wrong type raises JsonReadError, as the bad-key test shows.
    EXPECT_THROW(TallyCompany::fromJson(json), FormatError);
}

// The rows show the mirror report, and a holder drops a state equal to its own:
// a new report alone must make the company differ, or its badge stays stale.
TEST(TallyRecords, CompanyEqualityCoversTheMirrorReport)
{
    Json withReport = companyJson();
    withReport["mirrorReport"] = parse(R"({"parties":3,"items":2,"invoices":9,"payments":1,"expenses":0,
        "mismatches":[{"party":"Acme","app":10,"tally":null}],"skipped":{"vouchers":2}})");
    const TallyCompany a = TallyCompany::fromJson(companyJson());
    const TallyCompany b = TallyCompany::fromJson(withReport);
    EXPECT_NE(a, b);
    EXPECT_EQ(b, TallyCompany::fromJson(withReport));
    ASSERT_TRUE(b.mirrorReport.has_value());
    // The report's null tally amount reads as zero, not as absent.
    EXPECT_EQ(b.mirrorReport->mismatches.at(0).tally, 0.0);
    EXPECT_EQ(b.mirrorReport->skipped.at("vouchers"), 2);

    // Changes deep inside the report, one mismatch amount and one skipped count, must be noticed
    // too, so equality has to reach into the nested lists and maps.
    TallyCompany balanced = b;
    balanced.mirrorReport->mismatches.at(0).tally = 10;
    EXPECT_NE(b, balanced);
    TallyCompany moreSkipped = b;
    moreSkipped.mirrorReport->skipped["vouchers"] = 3;
    EXPECT_NE(b, moreSkipped);

    Json renamed = companyJson();
    renamed["name"] = "Acme Two";
    EXPECT_NE(a, TallyCompany::fromJson(renamed));
}

// Each row breaks one key of a valid company; the read must fail and name the key.
TEST(TallyRecords, CompanyReadFailsWholeOnABadKey)
{
    struct Row {
        const char *key;
        Json value;
        bool remove;
    };
    // The name appears twice because a missing key and an explicit null are separate cases, and
    // both must fail. voucherCount shows that null is no zero for a company's counts, unlike the
    // amounts of an outbox item.
    const std::vector<Row> rows = {
        {"name", nullptr, true},    {"name", nullptr, false},         {"id", 5, false},
        {"altVchId", "40", false},  {"voucherCount", nullptr, false}, {"dataPath", 3, false},
        {"booksFrom", true, false}, {"mirrorReport", "none", false},  {"lastSyncAt", 7, false},
    };
    for (const Row &row : rows) {
        Json json = companyJson();
        if (row.remove)
            json.erase(row.key);
        else
            json[row.key] = row.value;
        // A plain try block is used instead of EXPECT_THROW because the message has to be searched
        // for the key. ADD_FAILURE lets the remaining rows run.
        try {
            TallyCompany::fromJson(json);
            ADD_FAILURE() << "read succeeded with a bad " << row.key;
        } catch (const JsonReadError &error) {
            EXPECT_NE(std::string(error.what()).find(row.key), std::string::npos) << error.what();
        }
    }
    // A document that is not an object at all is refused with the same exception type.
    EXPECT_THROW(TallyCompany::fromJson(parse("[1]")), JsonReadError);
}

// Outbox vouchers leave absent keys out when written, unlike the upload records, which write null.
// The first dump therefore has no narration and no bills key.
TEST(TallyRecords, OutboxVoucherRoundTripsWithOmissions)
{
    const TallyOutboxVoucher voucher = TallyOutboxVoucher::fromJson(outboxVoucherJson());
    EXPECT_TRUE(voucher.entries.at(0).bills.empty());
    // A null unit reads as an empty text and is written back as "", so this field does not return
    // to null.
    EXPECT_EQ(voucher.items.at(0).unit, "");
    EXPECT_EQ(voucher.toJson().dump(),
              R"({"voucherType":"Sales","baseType":"Sales","date":"2024-05-01",)"
              R"("entries":[{"ledger":"Cash","amount":-118.0}],)"
              R"("items":[{"item":"Widget","qty":2.0,"unit":"","rate":50.0,"amount":100.0,"ledger":"Sales"}]})");

    Json withBills = outboxVoucherJson();
    withBills["narration"] = "Counter sale";
    // The first bill has a fractional creditDays, cut from 15.7 to 15. The second has none, which
    // stays left out on writing, and a null amount, which becomes 0.0.
    withBills["entries"][0]["bills"] = parse(R"([{"name":"B1","type":"New Ref","creditDays":15.7,"amount":-118},
                                               {"name":"B2","type":"Agst Ref","amount":null}])");
    const TallyOutboxVoucher billed = TallyOutboxVoucher::fromJson(withBills);
    EXPECT_EQ(billed.entries.at(0).bills.at(0).creditDays, 15);
    EXPECT_EQ(billed.toJson()["entries"][0]["bills"].dump(), R"([{"name":"B1","type":"New Ref","creditDays":15,"amount":-118.0},)"
                                                             R"({"name":"B2","type":"Agst Ref","amount":0.0}])");
    EXPECT_EQ(billed.toJson()["narration"], "Counter sale");

    // A null list counts as an empty one.
    withBills["entries"][0]["bills"] = nullptr;
    EXPECT_TRUE(TallyOutboxVoucher::fromJson(withBills).entries.at(0).bills.empty());
}

// An absent or null quantity reads as zero, but text and booleans are never converted: "2" fails
// although it looks like a number.
TEST(TallyRecords, NumbersFollowTheStrictRule)
{
    struct Row {
        const char *name;
        Json qty; // nullptr with remove means absent
        bool remove;
        std::optional<double> expected; // nullopt: the read fails
    };
    const std::vector<Row> rows = {
        {"number 2", 2, false, 2.0},
        {"fraction", 2.5, false, 2.5},
        {"absent", nullptr, true, 0.0},
        {"null", nullptr, false, 0.0},
        {"string 2", "2", false, std::nullopt},
        {"boolean", true, false, std::nullopt},
        {"object", Json::object(), false, std::nullopt},
    };
    for (const Row &row : rows) {
        // The base item has no qty, so the absent case only has to skip the assignment.
        Json item = parse(R"({"item":"Widget","rate":1,"amount":1,"ledger":"Sales"})");
        if (!row.remove)
            item["qty"] = row.qty;
        if (row.expected) {
            EXPECT_EQ(TallyOutboxItem::fromJson(item).qty, *row.expected) << row.name;
        } else {
            EXPECT_THROW(TallyOutboxItem::fromJson(item), JsonReadError) << row.name;
        }
    }
}

// Covers the claim, whose targetGuid may be missing, and the row, whose createdAt may not.
TEST(TallyRecords, ClaimAndRowReadStrictly)
{
    Json claim = Json::object();
    claim["id"] = "r1";
    claim["action"] = "create";
    claim["voucher"] = outboxVoucherJson();
    claim["marker"] = "VX-1";
    claim["attempts"] = 2;
    EXPECT_EQ(TallyOutboxClaim::fromJson(claim).attempts, 2);
    EXPECT_FALSE(TallyOutboxClaim::fromJson(claim).targetGuid.has_value());
    // An entry that is a text instead of an object sits two levels down, and it must still make
    // the whole claim fail.
    claim["voucher"]["entries"][0] = "Cash";
    EXPECT_THROW(TallyOutboxClaim::fromJson(claim), JsonReadError);

    Json row = parse(R"({"id":"r1","action":"create","status":"failed","total":118,"marker":"VX-1",
        "attempts":3,"error":"Ledger 'Cash' does not exist","createdBy":null,"createdAt":"2024-05-01T09:00:00+05:30"})");
    row["voucher"] = outboxVoucherJson();
    EXPECT_EQ(TallyOutboxRow::fromJson(row).error, "Ledger 'Cash' does not exist");
    EXPECT_EQ(TallyOutboxRow::fromJson(row).total, 118);
    row["postedAt"] = "not a date";
    EXPECT_THROW(TallyOutboxRow::fromJson(row), FormatError);
    // The bad postedAt goes first, so that the missing createdAt is the only thing left to fail
    // on.
    row.erase("postedAt");
    row.erase("createdAt");
    EXPECT_THROW(TallyOutboxRow::fromJson(row), JsonReadError);
}

TEST(TallyRecords, ItemsCreditOnlyForSalesAndDebitNotes)
{
    // The match is exact: lower case "sales" and "Sales " with a trailing space both count as no
    // credit.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"Sales", true},     {"Debit Note", true}, {"sales", false}, {"Credit Note", false},
        {"Purchase", false}, {"Sales ", false},    {"", false},
    };
    for (const auto &[baseType, credit] : rows) {
        TallyOutboxVoucher voucher;
        voucher.baseType = baseType;
        EXPECT_EQ(voucher.itemsCredit(), credit) << baseType;
    }
}

// The limit counts UTF-16 units while the text is UTF-8. A character outside the basic plane takes
// two units, so "ab" plus a pair is 4 units; with a limit of 3 only half the pair would fit, and
// the result is "ab".
TEST(TallyRecords, CapCountsUtf16UnitsAndNeverSplitsAPair)
{
    struct Row {
        const char *name;
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // The rupee literals are split into pieces because a hex escape takes in all hex digits that
    // follow, so "100" written directly after it would become part of the escape.
    const std::vector<Row> rows = {
        {"short stays", "abc", 5, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"two-byte counts one", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"rupee sign counts one",
         "\xE2\x82\xB9"
         "100",
         2,
         "\xE2\x82\xB9"
         "1"},
        {"pair fits whole", "a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
        {"pair is dropped, not split", "ab\xF0\x9F\x98\x80", 3, "ab"},
        {"zero", "abc", 0, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(capUtf16(row.text, row.max), row.expected) << row.name;
}

// The JSON library dumps infinity and NaN as null, so toJson has to replace them with zero before
// the document is built.
TEST(TallyRecords, NonFiniteAmountsAreNeverWrittenAsNull)
{
    TallyEntry entry{"Cash", std::numeric_limits<double>::infinity()};
    EXPECT_EQ(entry.toJson().dump(), R"({"ledger":"Cash","amount":0.0})");
}

// Texts and amounts that JSON writers get wrong: quotes, controls, malformed
// UTF-8, the edges of fixed notation, values that are not finite.
const std::string kOddTexts[] = {
    "Acme \"Best\" & Sons",
    "back\\slash",
    "tab\there",
    "line\r\nbreak",
    "bell\x07 del\x7F",
    "\xE0\xA4\xB6\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAE\xE0\xA4\xBE",
    "emoji \xF0\x9F\x98\x80",
    "bad \xC3( utf8",
    "cut \xE2\x82",
    "surrogate \xED\xA0\x80",
    "",
    "\x01\x1F",
};
// Infinity and NaN are included because both writers must turn them into the same text. Tests pick
// entries at random, so adding one changes what each round draws.
const double kOddNumbers[] = {0.0,
                              -0.0,
                              1180.0,
                              -1180.0,
                              0.1,
                              12345.67,
                              -99999999.99,
                              1e-5,
                              2.5e15,
                              123456789012.34,
                              std::numeric_limits<double>::infinity(),
                              std::nan(""),
                              1.0 / 3.0,
                              0.0001,
                              999999999999999.9,
                              0.05,
                              0.29,
                              -0.01,
                              0.015,
                              9999999999999.99,
                              10000000000000.01};

// An indent of -1 gives the compact form. The replace handler puts a replacement character where
// the UTF-8 is malformed; the default handler would throw on several of the texts above.
std::string dumped(const auto &record)
{
    return record.toJson().dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// appendJson adds to the end of the string it is given, so starting from an empty one leaves just
// the record.
std::string appended(const auto &record)
{
    std::string text;
    record.appendJson(text);
    return text;
}

// The upload text written directly is the text of the document, byte for byte.
TEST(TallyRecords, VoucherTextWrittenDirectlyEqualsTheDocumentsDump)
{
    TallyVoucher plain;
    plain.guid = "g-1";
    plain.alterId = 42;
    plain.date = "2024-05-01";
    plain.voucherType = "Sales";
    plain.baseType = "Sales";
    EXPECT_EQ(appended(plain), dumped(plain)); // nulls and empty lists

    // The seed is fixed, so every run draws the same sequence and a failing round can be repeated.
    std::mt19937_64 random(7);
    for (std::size_t round = 0; round < 400; ++round) {
        TallyVoucher v = plain;
        const auto text = [&] { return kOddTexts[random() % std::size(kOddTexts)]; };
        // Odd rounds take the listed edge values. Even rounds draw whole cents between
        // -10000000.00 and 9999999.99; a draw of 1000118000 gives 1180.00. The cast to a signed
        // type comes before the subtraction, which would otherwise wrap for small draws.
        const auto amount = [&] {
            return round % 2 ? kOddNumbers[random() % std::size(kOddNumbers)]
                             : static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000) / 100.0;
        };
        v.number = text();
        // Every third round leaves the narration absent, so null and text are both compared.
        v.narration = round % 3 ? std::optional(text()) : std::nullopt;
        v.party = text();
        v.cancelled = round % 5 == 0;
        v.optional = round % 7 == 0;
        // The lists hold 0 to 3 elements in turn, which covers the empty list, a single element
        // and the commas between several.
        for (std::size_t i = 0; i < round % 4; ++i) {
            v.entries.push_back({text(), amount()});
            v.bills.push_back({text(), text(), text(), round % 2 ? std::optional<std::int64_t>(30) : std::nullopt, amount()});
            v.items.push_back({text(), amount(), text(), amount(), amount()});
        }
        SCOPED_TRACE(round);
        // ASSERT stops at the first round that differs, and the trace above names it.
        ASSERT_EQ(appended(v), dumped(v));
    }
}

TEST(TallyRecords, MastersTextWrittenDirectlyEqualsTheDocumentsDump)
{
    // Records left at their defaults come first, since the random rounds seldom or never leave
    // every optional field absent.
    EXPECT_EQ(appended(TallyLedger{}), dumped(TallyLedger{})); // nulls and an empty list
    EXPECT_EQ(appended(TallyStockItem{}), dumped(TallyStockItem{}));
    std::mt19937_64 random(11);
    for (std::size_t round = 0; round < 300; ++round) {
        const auto text = [&] { return kOddTexts[random() % std::size(kOddTexts)]; };
        const auto maybeText = [&] { return random() % 3 ? std::optional(text()) : std::nullopt; };
        const auto amount = [&] { return kOddNumbers[random() % std::size(kOddNumbers)]; };
        // Days range from 0 to 399 or are absent, in about equal parts.
        const auto days = [&] { return random() % 2 ? std::optional<std::int64_t>(random() % 400) : std::nullopt; };

        // Filled by position, so inserting or moving a member of TallyLedger changes what these
        // arguments mean. Braces evaluate their elements from left to right, which keeps the
        // random draws in the same order with every compiler.
        TallyLedger ledger{text(),      text(),      text(),      amount(),    maybeText(), maybeText(),
                           maybeText(), maybeText(), maybeText(), maybeText(), days(),      {}};
        // The bills are added afterwards, 0 to 2 of them, because the initializer leaves the list
        // empty.
        for (std::size_t i = 0; i < round % 3; ++i)
            ledger.openingBills.push_back({text(), maybeText(), days(), amount()});
        const TallyStockItem item{
            text(),   text(),   text(),   maybeText(), random() % 2 ? std::optional(amount()) : std::nullopt,
            amount(), amount(), amount(), amount()};
        const TallyStockValue value{text(), amount()};
        SCOPED_TRACE(round);
        ASSERT_EQ(appended(ledger), dumped(ledger));
        ASSERT_EQ(appended(item), dumped(item));
        ASSERT_EQ(appended(value), dumped(value));
    }
}
