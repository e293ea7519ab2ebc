#pragma once
/// The bytes of one RTMP message, shared and immutable: every output sending one encoded packet hands
/// the same FLV body to its chunk writer instead of copying it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace divezuz {

class RTMPPayload {
public:
    using Bytes = std::vector<std::uint8_t>;

    RTMPPayload() : bytes_(none()) {}
    RTMPPayload(std::initializer_list<std::uint8_t> bytes) : RTMPPayload(Bytes(bytes)) {}
    RTMPPayload(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
    /// Shares `bytes`; null reads as no bytes.
    RTMPPayload(std::shared_ptr<const Bytes> bytes) : bytes_(bytes ? std::move(bytes) : none()) {}

    const Bytes& bytes() const { return *bytes_; }
    operator const Bytes&() const { return *bytes_; }
    const std::shared_ptr<const Bytes>& shared() const { return bytes_; }

    std::size_t size() const { return bytes_->size(); }
    bool empty() const { return bytes_->empty(); }
    const std::uint8_t* data() const { return bytes_->data(); }
    const std::uint8_t* begin() const { return bytes_->data(); }
    const std::uint8_t* end() const { return bytes_->data() + bytes_->size(); }
    std::uint8_t operator[](std::size_t i) const { return (*bytes_)[i]; }

    friend bool operator==(const RTMPPayload& a, const RTMPPayload& b) {
        return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
    }

private:
    static const std::shared_ptr<const Bytes>& none() {
        static const auto nothing = std::make_shared<const Bytes>();
        return nothing;
    }
    std::shared_ptr<const Bytes> bytes_;
};

} // namespace divezuz
