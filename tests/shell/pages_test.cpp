#include <gtest/gtest.h>

#include "pages.hpp"
#include "pages_table.hpp"

namespace vexlo::pages {
namespace {

TEST(Pages, RequestPathsResolveWithFallbacks) {
    static const struct {
        const char* request;
        const char* name;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/vexlo-subtitle", "vexlo-subtitle/index.html"},
        {"/vexlo-subtitle/", "vexlo-subtitle/index.html"},
        {"/vexlo-subtitle/index.html", "vexlo-subtitle/index.html"},
        {"/vexlo-subtitle/index", "vexlo-subtitle/index.html"},
        {"/vexlo-subtitle/manifest.webmanifest", "vexlo-subtitle/manifest.webmanifest"},
        {"/vexlo-subtitle/manifest.webmanifest/", "vexlo-subtitle/manifest.webmanifest"},  // one trailing slash dropped
        {"/assets/nothing-here.png", "index.html"},
        {"/assets/", "index.html"},
        {"/%76exlo-subtitle/manifest.webmanifest", "vexlo-subtitle/manifest.webmanifest"},  // decoded before the look-up
        {"/vexlo%2Dsubtitle%2Findex.html", "vexlo-subtitle/index.html"},
        {"//", "index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.request), c.name) << c.request;
}

TEST(Pages, PercentDecodingReplacesInvalidUtf8) {
    static const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"/a%20b", "/a b"},
        {"/%C3%A4", "/\xC3\xA4"},                      // ä
        {"/%FF", "/\xEF\xBF\xBD"},                     // lone invalid byte
        {"/%C3", "/\xEF\xBF\xBD"},                     // truncated sequence
        {"/%C3%28", "/\xEF\xBF\xBD("},                 // bad continuation keeps the next byte
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // UTF-16 surrogate is not UTF-8
        {"/%E2%82", "/\xEF\xBF\xBD"},                  // maximal subpart gives one replacement
        {"/100%", "/100%"},                            // stray percent stays
        {"/%zz", "/%zz"},
        {"/x//", "/x/"},                               // only one slash is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(decode_path(c.raw), c.decoded) << c.raw;
}

TEST(Pages, ContentTypesByName) {
    EXPECT_EQ(content_type("index.html"), "text/html");
    EXPECT_EQ(content_type("assets/ob-zoomhud.js"), "text/javascript");
    EXPECT_EQ(content_type("assets/vexlo-prices.json"), "application/json");
    EXPECT_EQ(content_type("assets/logo-word-white.png"), "image/png");
    EXPECT_EQ(content_type("assets/benzin-400.woff"), "application/font-woff");
}

TEST(Pages, UnknownAddressYieldsStartPageBytes) {
    auto start = serve("/index.html");
    auto unknown = serve("/assets/missing.png");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.content_type, "text/html");
    EXPECT_EQ(unknown.body, start.body);
    EXPECT_NE(start.body.find("location.replace(\"vexlo-subtitle/index.html\")"), std::string::npos);
}

TEST(Pages, EveryEntryDecompresses) {
    for (const auto& e : table()) {
        ASSERT_EQ(e.path[0], '/');
        EXPECT_TRUE(file(e.path + 1).has_value()) << e.path;
    }
}

}  // namespace
}  // namespace vexlo::pages
