#include "rtmp/RTMPError.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(RTMPError, DescriptionsAndAuthFailures) {
    struct Case {
        RTMPError error;
        const char* description;
        bool authFailure;
    };
    const Case cases[] = {
        {RTMPError::connection("ECONNREFUSED"), "Connection failed: ECONNREFUSED", false},
        {RTMPError::tls("certificate verify failed"), "TLS failed: certificate verify failed", false},
        {RTMPError::handshake("unexpected server version 4"), "Handshake failed: unexpected server version 4",
         false},
        {RTMPError::rejected("NetStream.Publish.BadName", ""),
         "Rejected by server (NetStream.Publish.BadName)", true},
        {RTMPError::rejected("NetConnection.Connect.Rejected", "Invalid key"),
         "Rejected by server (NetConnection.Connect.Rejected): Invalid key", true},
        {RTMPError::rejected("X.Denied", ""), "Rejected by server (X.Denied)", true},
        {RTMPError::rejected("NetStream.Publish.Failed", "Authorization required"),
         "Rejected by server (NetStream.Publish.Failed): Authorization required", true},
        {RTMPError::rejected("NetStream.Publish.Failed", ""), "Rejected by server (NetStream.Publish.Failed)",
         false},
        {RTMPError::protocolViolation("chunk stream: x"), "Protocol error: chunk stream: x", false},
        {RTMPError::timeout("connect"), "Timed out during connect", false},
        {RTMPError::closedByServer(), "Server closed the connection", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.isAuthFailure(), c.authFailure) << c.description;
    }
}

} // namespace
} // namespace divezuz
