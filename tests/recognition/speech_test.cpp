#include "speech.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using vexlo::recognition::SampleSpan;
using vexlo::recognition::SpeechPlan;

// Ten seconds at 16 kHz; each sample holds its own index, so a packed sample tells where it came from.
std::vector<float> numbered() {
    std::vector<float> s(160000);
    std::iota(s.begin(), s.end(), 0.0f);
    return s;
}

TEST(SpeechPlan, PacksTheSpeechWithSilenceBetween) {
    const auto samples = numbered();
    const std::vector<SampleSpan> speech = {{32000, 48000}, {96000, 112000}};
    const SpeechPlan plan(samples, speech, 1600);
    const auto& p = plan.samples();
    ASSERT_EQ(p.size(), 16000u + 1600u + 16000u);
    EXPECT_EQ(p[0], 32000.0f);
    EXPECT_EQ(p[15999], 47999.0f);
    EXPECT_EQ(p[16000], 0.0f);
    EXPECT_EQ(p[17599], 0.0f);
    EXPECT_EQ(p[17600], 96000.0f);
    EXPECT_EQ(p.back(), 111999.0f);
}

TEST(SpeechPlan, MapsPackedTimesBackToTheOriginal) {
    const auto samples = numbered();
    const std::vector<SampleSpan> speech = {{96000, 112000}, {32000, 48000}, {40000, 56000}, {150000, 170000}};
    const SpeechPlan plan(samples, speech, 1600);
    // Spans sorted and merged: 2–3.5 s, 6–7 s, 9.375–10 s (clamped to the sound).
    static const struct {
        double packed, original;
    } cases[] = {
        {0.0, 2.0},   {1.0, 3.0},    {1.5, 3.5},  // the first stretch, to its very end
        {1.55, 3.5},                              // in the gap: the end of the speech before
        {1.6, 6.0},   {2.1, 6.5},    {2.6, 7.0},
        {2.7, 9.375}, {3.325, 10.0}, {99, 10.0},  // past the end: the end of the last stretch
        {-1, 2.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(plan.original_seconds(c.packed), c.original, 1e-9) << c.packed;
}

TEST(SpeechPlan, IsEmptyWithoutSpeech) {
    const auto samples = numbered();
    const std::vector<SampleSpan> none, outside = {{200000, 210000}, {5000, 5000}};
    EXPECT_TRUE(SpeechPlan(samples, none, 1600).empty());
    EXPECT_TRUE(SpeechPlan(samples, outside, 1600).empty());
}

}  // namespace
