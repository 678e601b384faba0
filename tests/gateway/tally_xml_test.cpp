#include "features/tally/tally_xml.h"

#include <gtest/gtest.h>

using namespace veltrix;
using namespace veltrix::tally_xml;

TEST(TallyXmlBasics, CompanyNameIsEscapedInsideTheEnvelope)
{
    const std::string request = collectionRequest({"GUID", "ALTERID", "DATE"}, "KivVoucherIds", "Voucher",
                                                  {.company = "A & B Traders", .from = "2023-04-01", .to = "2025-12-31"});
    EXPECT_EQ(request,
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
              "<ID>KivVoucherIds</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY>"
              "<SVFROMDATE TYPE=\"Date\">20230401</SVFROMDATE><SVTODATE TYPE=\"Date\">20251231</SVTODATE>"
              "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"KivVoucherIds\" ISMODIFY=\"No\">"
              "<TYPE>Voucher</TYPE><FETCH>GUID, ALTERID, DATE</FETCH></COLLECTION>"
              "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}
