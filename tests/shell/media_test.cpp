// The media report the page reads and the start-up lines about what is missing.
#include <gtest/gtest.h>

#include "media.hpp"

namespace vexlo::media {
namespace {

const Report report{
    {"h264Encoder", "H.264-Encoder", "", "gstreamer1.0-plugins-bad"},
    {"vp9Encoder", "VP9-Encoder", "vp9enc", "gstreamer1.0-plugins-good"},
    {"aacDecoder", "AAC-Decoder", "", ""},
};

TEST(MediaReport, OneMemberPerCapabilityWithNullForWhatIsMissing) {
    EXPECT_EQ(to_json(report).dump(),
              R"({"h264Encoder":{"element":null,"package":"gstreamer1.0-plugins-bad"},)"
              R"("vp9Encoder":{"element":"vp9enc","package":"gstreamer1.0-plugins-good"},)"
              R"("aacDecoder":{"element":null,"package":null}})");
}

TEST(MediaReport, NamesEachMissingCapabilityAndItsPackage) {
    EXPECT_EQ(missing_lines(report), (std::vector<std::string>{
                                         "Auf diesem Rechner fehlt ein H.264-Encoder (Paket gstreamer1.0-plugins-bad installieren).",
                                         "Auf diesem Rechner fehlt ein AAC-Decoder.",
                                     }));
    EXPECT_TRUE(missing_lines({{"demuxer", "MP4-Demuxer", "qtdemux", "gstreamer1.0-plugins-good"}}).empty());
}

}  // namespace
}  // namespace vexlo::media
