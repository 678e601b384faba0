#pragma once

// Test answers shaped like TallyPrime's: the collection inside the envelope,
// after the header block of object counts (elements named like the objects,
// each holding a number), sent as UTF-16LE with a byte-order mark and read the
// way the client reads it.

#include "features/tally/gateway/tally_xml.h"

#include <QString>

#include <string>
#include <string_view>

namespace veltrix::test {

inline std::string utf16leWithBom(std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string bytes = "\xFF\xFE";
    for (const QChar c : text) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

inline TallyDocument tallyAnswer(std::string_view collection)
{
    std::string xml = "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC><CMPINFO>"
                      "<COMPANY>0</COMPANY><GROUP>3</GROUP><LEDGER>2</LEDGER><COSTCENTRE>0</COSTCENTRE>"
                      "<STOCKITEM>2</STOCKITEM><VOUCHERTYPE>4</VOUCHERTYPE><VOUCHER>3</VOUCHER>"
                      "</CMPINFO></DESC><DATA><COLLECTION>";
    xml += collection;
    xml += "</COLLECTION></DATA></BODY></ENVELOPE>";
    return tally_xml::parseTally(tally_xml::decodeTally(utf16leWithBom(xml)));
}

} // namespace veltrix::test
