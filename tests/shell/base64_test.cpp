#include "base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesTheTestVectorsOfTheStandard) {
    static const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexlo::base64_encode(c.in), c.out) << c.in;
}

TEST(Base64, UsesTheStandardAlphabetForEveryByteValue) {
    static const struct {
        std::string in, out;
    } cases[] = {
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xff\xff", "////"},
        {"\xfb\xff", "+/8="},
        {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f"
                     "\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                     48),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexlo::base64_encode(c.in), c.out);
}

TEST(Base64, DecodesWhatItEncodes) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string in = every.substr(0, n);
        std::string out = "stale";
        ASSERT_TRUE(vexlo::base64_decode(vexlo::base64_encode(in), out)) << n;
        EXPECT_EQ(out, in) << n;
    }
}

TEST(Base64, RefusesTextThatIsNotStandardBase64) {
    static const char* const errors[] = {
        "Zg",        // no padding
        "Zg=",       // short padding
        "Z===",      // too much padding
        "Zm9v\n",   // a character outside the alphabet
        "Zm 9",      // a blank
        "Zg==Zm8=",  // padding inside the text
        "Zh==",      // bits left over after the last byte
        "Zm9=",      // the same with one padding character
        "Zm=v",      // padding before a letter
        "Zm9v_-8=",  // the URL alphabet
    };
    for (const char* text : errors) {
        std::string out;
        EXPECT_FALSE(vexlo::base64_decode(text, out)) << text;
    }
}

}  // namespace
