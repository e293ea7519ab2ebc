#pragma once
/// Turns an advertised service instance name into the addresses and port to dial.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

struct ResolvedService {
    std::vector<std::string> addresses; ///< numeric, in the order they were found
    std::uint16_t port = 0;
};

class ServiceResolver {
public:
    using Done = std::function<void(std::expected<ResolvedService, std::string>)>;

    virtual ~ServiceResolver() = default;
    /// Looks `name` up once; `done` runs exactly once on a thread of the resolver's own, unless the
    /// returned handle is released first (then at most once, possibly while it is being released).
    [[nodiscard]] virtual std::shared_ptr<void> resolve(const std::string& name, const std::string& type,
                                                        const std::string& domain, Done done) = 0;
};

} // namespace divezuz
