#pragma once
/// An HTTPS upload test server on 127.0.0.1 with a test-made certificate: takes POST bodies, all
/// connections together at a set rate, and answers 200 once a body is in.

#include "tests/support/TestCertificate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::testing {

class UploadSink {
public:
    struct Options {
        /// Body bytes per second over all connections together; none reads as fast as it can, 0 reads
        /// no body at all (the request head is read, then the connection is held).
        std::optional<double> bytesPerSecond;
        TestCertificate certificate = TestCertificate::make();
    };

    explicit UploadSink(Options options);
    ~UploadSink();
    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    /// "https://127.0.0.1:<port>/__up"
    std::string url() const;
    std::uint16_t port() const;
    const std::vector<std::uint8_t>& certificateDER() const;
    /// The same certificate as PEM text, for outside clients (curl's --cacert).
    const std::string& certificatePEM() const;

    /// Body bytes read so far, over every connection.
    std::int64_t bytesReceived() const;
    /// Requests whose whole body was read and answered.
    int completedUploads() const;
    /// Connections whose request head was read.
    int requestsStarted() const;

    /// Closes the listener and every connection, and joins the thread; the destructor does it too.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace divezuz::testing
