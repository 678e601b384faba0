#pragma once

// Deterministic books of a GST trading company: the same options give the same
// books, byte for byte, on every machine (own random generator, integer money).

#include "tally_sim/books.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltrix::tally_sim {

enum class GstHeadsMode {
    Classic, // every item's GST rows headed CGST, SGST/UTGST, IGST
    DutyHead, // every item's rows headed Central Tax, State Tax, Integrated Tax
    Mixed, // alternating by item
};

struct CompanyPlan {
    std::uint64_t seed = 7;
    int index = 0; // picks the name, state and data folder
    std::string name; // empty: from the index
    int vouchers = 2000;
    int months = 36; // the vouchers spread over this many months
    Date booksFrom = 20220401;
    GstHeadsMode heads = GstHeadsMode::Classic;
};

struct GeneratorOptions {
    std::uint64_t seed = 7;
    int companies = 2;
    int vouchers = 2000; // per company
    int months = 36;
    Date booksFrom = 20220401;
    GstHeadsMode heads = GstHeadsMode::Classic;
};

std::unique_ptr<Company> generateCompany(const CompanyPlan &plan);
Books generateBooks(const GeneratorOptions &options);

} // namespace veltrix::tally_sim
