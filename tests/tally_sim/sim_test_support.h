#pragma once

// What the stand-in TallyPrime's tests share: a small running sim, plain HTTP
// through cpp-httplib, a raw socket for the faults that cut a connection, and
// request texts written out by hand (never the connector's builders).

#include "tally_sim/tally_sim_server.h"

#include "core/text_codec.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using namespace veltrix::tally_sim;

// An export request of one TDL collection. `statics` goes inside
// STATICVARIABLES, `collectionExtra` inside COLLECTION, `tdlExtra` after it.
inline std::string exportRequest(const std::string &id, const std::string &type, const std::string &fetch,
                                 const std::string &statics = "", const std::string &collectionExtra = "",
                                 const std::string &tdlExtra = "")
{
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>" + id
           + "</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>" + statics
           + "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"" + id + "\" ISMODIFY=\"No\"><TYPE>" + type
           + "</TYPE><FETCH>" + fetch + "</FETCH>" + collectionExtra + "</COLLECTION>" + tdlExtra
           + "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

inline std::string companyVar(const std::string &escapedName)
{
    return "<SVCURRENTCOMPANY>" + escapedName + "</SVCURRENTCOMPANY>";
}

inline std::string rangeVars(const std::string &from, const std::string &to)
{
    return "<SVFROMDATE TYPE=\"Date\">" + from + "</SVFROMDATE><SVTODATE TYPE=\"Date\">" + to + "</SVTODATE>";
}

inline std::string filter(const std::string &name)
{
    return "<FILTER>" + name + "</FILTER>";
}

inline std::string formula(const std::string &name, const std::string &escapedFormula)
{
    return "<SYSTEM TYPE=\"Formulae\" NAME=\"" + name + "\">" + escapedFormula + "</SYSTEM>";
}

inline const std::string kReleaseProbe =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>KivInfo</ID>"
    "</HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL>"
    "<TDLMESSAGE><COLLECTION NAME=\"KivInfo\" ISMODIFY=\"No\"><OBJECTS>KivInfoObj</OBJECTS></COLLECTION>"
    "<OBJECT NAME=\"KivInfoObj\"><LOCALFORMULA>KivRelease : @@VersionReleaseString</LOCALFORMULA></OBJECT>"
    "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";

inline std::string importEnvelope(const std::string &escapedCompany, const std::string &voucherElements)
{
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
           "<REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>"
           + escapedCompany + "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>"
           + "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">" + voucherElements
           + "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// A path segment with everything but letters and digits percent-encoded.
inline std::string pathSegment(const std::string &s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Raw answer bytes (UTF-16LE with or without a mark, or UTF-8) to UTF-8.
inline std::string toUtf8(const std::string &bytes)
{
    const std::size_t start = veltrix::codec::utf16leStart(bytes);
    return start == std::string::npos ? bytes : veltrix::codec::utf16leToUtf8(bytes, start);
}

// pugixml reads the bytes itself (it recognises UTF-16LE with or without a mark).
inline std::unique_ptr<pugi::xml_document> parse(const std::string &bytes)
{
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default,
                                                           pugi::encoding_auto);
    EXPECT_TRUE(result) << result.description();
    return doc;
}

inline std::string text(pugi::xml_node node)
{
    return node.child_value();
}

inline std::vector<pugi::xml_node> all(pugi::xml_node root, const char *name)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xpath_node n : root.select_nodes((std::string("//") + name).c_str()))
        out.push_back(n.node());
    return out;
}

// The objects of an export: the children of DATA/COLLECTION.
inline std::vector<pugi::xml_node> objects(const pugi::xml_document &doc, const char *tag)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node n : doc.child("ENVELOPE").child("BODY").child("DATA").child("COLLECTION").children(tag))
        out.push_back(n);
    return out;
}

// Sends one request over a fresh connection and reads until the server closes
// it (or `wait` passes): shows exactly what went over the wire.
inline std::string rawExchange(std::uint16_t port, const std::string &body,
                               std::chrono::milliseconds wait = std::chrono::milliseconds(3000))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<connect failed>";
    }
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
                                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

// A small running stand-in: two companies of a few hundred vouchers.
class SimTest : public ::testing::Test {
protected:
    static TallySimOptions smallBooks()
    {
        TallySimOptions options;
        options.books.companies = 2;
        options.books.vouchers = 400;
        options.books.months = 24;
        return options;
    }

    explicit SimTest(TallySimOptions options = smallBooks()) : sim(std::move(options))
    {
        sim.start();
        client = std::make_unique<httplib::Client>("127.0.0.1", sim.port());
        client->set_read_timeout(std::chrono::seconds(20));
        control = std::make_unique<httplib::Client>("127.0.0.1", sim.controlPort());
    }

    // Posts a request; the raw answer bytes (empty when the exchange failed).
    std::string post(const std::string &body)
    {
        auto res = client->Post("/", body, "text/xml; charset=utf-8");
        return res ? res->body : std::string();
    }

    std::unique_ptr<pugi::xml_document> exportDoc(const std::string &body) { return parse(post(body)); }

    const Company &company(int index) const
    {
        return *sim.read([index](const Books &books) { return books.companies[static_cast<std::size_t>(index)].get(); });
    }

    TallySimServer sim;
    std::unique_ptr<httplib::Client> client;
    std::unique_ptr<httplib::Client> control;
};

} // namespace simtest
