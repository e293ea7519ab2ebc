#pragma once
/// A self-signed certificate and key made in memory for a test server, for the names the test chooses.

#include <cstdint>
#include <string>
#include <vector>

namespace divezuz::testing {

struct TestCertificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
    std::vector<std::uint8_t> certificateDER;

    /// An EC P-256 certificate valid for a day whose subject alternative names are `names` (IP addresses
    /// become IP entries, everything else DNS entries). Aborts the test run if OpenSSL fails.
    static TestCertificate make(const std::vector<std::string>& names = {"127.0.0.1", "localhost"});
};

} // namespace divezuz::testing
