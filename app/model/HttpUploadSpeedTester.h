#pragma once
/// The upload test over HTTPS: parallel POSTs of one random block to a test server, each stream posting
/// it again as soon as the server has it, sampled from what the server acknowledged.

#include "app/model/UploadSpeedTester.h"

#include "platform/dispatch/CancelToken.h"
#include "platform/http/HttpClient.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace divezuz {

class HttpUploadSpeedTester final : public UploadSpeedTester {
public:
    /// The user-defaults key holding the test server's upload address.
    static constexpr const char* urlDefaultsKey = "UploadTestURL";
    static constexpr std::size_t defaultPayloadBytes = 24 * 1024 * 1024;

    struct Options {
        /// Where the blocks are posted; https only.
        std::string url;
        HttpClient client = HttpClient();
        /// One random block, made anew for each run and shared by every stream.
        std::size_t payloadBytes = defaultPayloadBytes;
    };

    explicit HttpUploadSpeedTester(Options options);
    /// Stops a run in progress (its `done` still runs, with a failure) and waits for its threads.
    ~HttpUploadSpeedTester() override;

    /// Serves one run; a second call fails at once. A run whose every stream failed before the server
    /// took a byte ends there, with the first stream's failure.
    void run(double seconds, int streams, Done done) override;

    /// A fresh tester for each run, posting to the address `url` gives at that moment.
    static UploadSpeedTesterFactory factory(std::function<std::string()> url,
                                            HttpClient client = HttpClient(),
                                            std::size_t payloadBytes = defaultPayloadBytes);

private:
    void measure(double seconds, int streams, const Done& done);

    const Options options_;
    const CancelToken cancel_;
    std::atomic<bool> abandoned_ = false;
    std::thread runner_;
};

} // namespace divezuz
