/*
 * Builds the request texts for TallyPrime's collections, one function for each kind of record or
 * use. Each passes its field names, a collection name, an object type and the options to
 * collectionRequest and returns the result; nothing is sent or kept here. The options carry the
 * company in every case, and a date range for stock items, stock values and vouchers.
 */
#include "features/tally/gateway/tally_requests.h"

#include "features/tally/gateway/tally_xml.h"

namespace veltrix::tally_xml {
namespace {

// The range and alteredAfter keep their CollectionOptions defaults.
CollectionOptions forCompany(std::string_view company)
{
    CollectionOptions options;
    options.company = std::string(company);
    return options;
}

// Both bounds are passed on as given; their format and order are not checked here.
CollectionOptions forRange(std::string_view company, std::string_view from, std::string_view to)
{
    CollectionOptions options = forCompany(company);
    options.from = std::string(from);
    options.to = std::string(to);
    return options;
}

} // namespace

std::string groupsRequest(std::string_view company)
{
    return collectionRequest({"NAME", "PARENT"}, "KivGroups", "Group", forCompany(company));
}

std::string ledgersRequest(std::string_view company)
{
    return collectionRequest({"NAME", "PARENT", "OPENINGBALANCE", "LEDGERMOBILE", "LEDGERPHONE", "EMAIL", "PARTYGSTIN",
                              "LEDSTATENAME", "ADDRESS", "PINCODE", "BILLCREDITPERIOD", "LEDGSTREGDETAILS",
                              "LEDMAILINGDETAILS", "BILLALLOCATIONS"},
                             "KivLedgers", "Ledger", forCompany(company));
}

std::string stockItemsRequest(std::string_view company, std::string_view from, std::string_view to)
{
    return collectionRequest({"NAME", "PARENT", "BASEUNITS", "OPENINGBALANCE", "OPENINGVALUE", "CLOSINGBALANCE",
                              "CLOSINGVALUE", "GSTDETAILS", "HSNDETAILS", "HSNCODE"},
                             "KivStockItems", "StockItem", forRange(company, from, to));
}

// asOf becomes the end of the range. Only the closing figures are asked for, under a collection
// name of its own, without the opening figures and tax details of stockItemsRequest.
std::string stockValueRequest(std::string_view company, std::string_view from, std::string_view asOf)
{
    return collectionRequest({"NAME", "CLOSINGBALANCE", "CLOSINGVALUE"}, "KivStockValue", "StockItem",
                             forRange(company, from, asOf));
}

std::string voucherTypesRequest(std::string_view company)
{
    return collectionRequest({"NAME", "PARENT"}, "KivVoucherTypes", "VoucherType", forCompany(company));
}

// Covers the same object type as vouchersRequest with three short fields and no alteredAfter, so
// an answer stays small even for a long range.
std::string voucherStubsRequest(std::string_view company, std::string_view from, std::string_view to)
{
    return collectionRequest({"GUID", "ALTERID", "DATE"}, "KivVoucherIds", "Voucher", forRange(company, from, to));
}

std::string vouchersRequest(std::string_view company, std::string_view from, std::string_view to,
                            std::optional<std::int64_t> alteredAfter)
{
    CollectionOptions options = forRange(company, from, to);
    // Assigned even when null, so the caller's value alone decides, whatever the default is.
    options.alteredAfter = alteredAfter;
    return collectionRequest({"GUID", "ALTERID", "DATE", "VOUCHERTYPENAME", "VOUCHERNUMBER", "PARTYLEDGERNAME",
                              "REFERENCE", "NARRATION", "ISCANCELLED", "ISOPTIONAL", "ALLLEDGERENTRIES",
                              "LEDGERENTRIES", "ALLINVENTORYENTRIES", "INVENTORYENTRIES"},
                             "KivVouchers", "Voucher", options);
}

} // namespace veltrix::tally_xml
