#pragma once
/// A private nginx serving one folder over plain HTTP on several 127.0.0.1 ports, so that a page on
/// one port and media on another are of different origins.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace divezuz::testing {

class NginxHttp {
public:
    /// Serves `root` on `ports` free ports and waits until each listens.
    explicit NginxHttp(std::filesystem::path root, int ports = 2);
    ~NginxHttp();
    NginxHttp(const NginxHttp&) = delete;
    NginxHttp& operator=(const NginxHttp&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    /// "http://127.0.0.1:<port i>"
    std::string origin(int i) const;

private:
    TempDir dir_{"divezuz-nginx-http"};
    std::vector<std::uint16_t> ports_;
    std::unique_ptr<Process> process_;
    std::string error_;
};

} // namespace divezuz::testing
