/*
 * Walks the full list of each enum through its text and back, so a value whose text does not parse
 * to itself fails here.
 */
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(CanvasID, RawTextRoundTripsAndRejectsOtherText) {
    for (auto c : allCanvasIDs) EXPECT_EQ(canvasIDFromString(toString(c)), c);
    // Matching is exact: a capital first letter or an empty text gives no value instead of a
    // default canvas.
    EXPECT_FALSE(canvasIDFromString("Landscape"));
    EXPECT_FALSE(canvasIDFromString(""));
    EXPECT_EQ(other(CanvasID::landscape), CanvasID::vertical);
    EXPECT_EQ(shortName(CanvasID::vertical), "9:16");
}

TEST(VideoCodec, RawTextFourCCAndStreamability) {
    for (auto c : allVideoCodecs) EXPECT_EQ(videoCodecFromString(toString(c)), c);
    EXPECT_FALSE(videoCodecFromString("H264"));
    EXPECT_EQ(fourCC(VideoCodec::hevc), "hvc1");
    EXPECT_EQ(fourCC(VideoCodec::prores422), "apcn");
    EXPECT_TRUE(isStreamable(VideoCodec::h264));
    EXPECT_FALSE(isStreamable(VideoCodec::prores422));
}
