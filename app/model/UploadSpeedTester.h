#pragma once
/// Measures the machine's upload bandwidth; the model runs one test at a time.

#include "app/model/UploadSpeedResult.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace divezuz {

class UploadSpeedTester {
public:
    using Done = std::function<void(std::expected<UploadSpeedResult, std::string>)>;
    virtual ~UploadSpeedTester() = default;
    /// Uploads over `streams` parallel connections for `seconds` and calls `done` once, on any thread.
    /// A run that could send nothing fails rather than reporting 0 Mb/s.
    virtual void run(double seconds, int streams, Done done) = 0;
};

/// Makes a fresh tester for each run.
using UploadSpeedTesterFactory = std::function<std::shared_ptr<UploadSpeedTester>()>;

} // namespace divezuz
