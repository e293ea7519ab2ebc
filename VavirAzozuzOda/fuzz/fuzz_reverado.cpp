// Feeds arbitrary bytes from the phone link through the frame reassembler and the message readers: they
// must never crash; reading the stream in pieces must give what reading it whole gives; and whatever a
// reader accepts must write and read back to the same value.
#include "VavirAzozuzOda/companion/ControlMessage.h"
#include "VavirAzozuzOda/companion/FrameReassembler.h"
#include "VavirAzozuzOda/companion/ReveradoAnnexB.h"
#include "VavirAzozuzOda/companion/StatusMessage.h"
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"

#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace divezuz;
using namespace divezuz::Reverado;

void check(const FrameReassembler::Frame& frame) {
    switch (frame.type) {
    case FrameType::status: {
        if (frame.payload.size() > maxStatusPayloadLength) return;
        auto m = StatusMessage::decode(frame.payload);
        if (!m) return;
        auto bytes = m->encode();
        if (!bytes) return; // a number too large for a double reads as infinity and is not written
        auto again = StatusMessage::decode(*bytes);
        if (!again || *again != *m) std::abort();
        return;
    }
    case FrameType::control: {
        auto m = ControlMessage::decode(frame.payload);
        if (!m) return;
        auto bytes = m->encode();
        if (!bytes) return;
        auto again = ControlMessage::decode(*bytes);
        if (!again || *again != *m) std::abort();
        return;
    }
    case FrameType::video: {
        auto video = parseVideoPayload(frame.payload);
        if (!video) return;
        if (VideoFrameHeader::fromJson(video->header.toJson()) != video->header) std::abort();
        auto units = annexBToLengthPrefixed(video->bitstream, video->header.codec);
        if (units && units->size() > video->bitstream.size()) std::abort();
        auto sets = extractParameterSets(video->bitstream, video->header.codec);
        if (sets.size() > (video->header.codec == VideoCodec::h264 ? 2u : 3u)) std::abort();
        return;
    }
    case FrameType::audio:
        if (audioSampleCount(frame.payload) * 2 > frame.payload.size()) std::abort();
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The first byte picks the piece size, so the same stream is also read in pieces.
    const std::size_t piece = size ? 1 + data[0] % 17 : 1;

    FrameReassembler whole;
    whole.append(input);
    std::vector<FrameReassembler::Frame> expected;
    while (auto f = whole.nextFrame())
        expected.push_back(std::move(*f));

    FrameReassembler pieces;
    std::vector<FrameReassembler::Frame> got;
    for (std::size_t at = 0; at < size; at += piece) {
        pieces.append(input.subspan(at, std::min(piece, size - at)));
        while (auto f = pieces.nextFrame())
            got.push_back(std::move(*f));
    }
    if (got != expected || pieces.bytesSkipped() != whole.bytesSkipped() ||
        pieces.buffered() != whole.buffered())
        std::abort();

    for (const auto& f : expected)
        check(f);
    // The bytes on their own as each kind of payload too, so the message readers see raw input.
    for (auto type : {FrameType::status, FrameType::control, FrameType::video})
        check(FrameReassembler::Frame{type, Bytes(input.begin(), input.end())});
    return 0;
}
