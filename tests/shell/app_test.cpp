// The app origin test, the per-user folders of the web view's profile, and GPU detection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "app.hpp"

namespace vexlo::app {
namespace {

TEST(AppOrigin, OnlyDocumentsOfTheOwnOriginCount) {
    struct Case {
        const char* uri;
        bool own;
    } cases[] = {
        {"vexlo://localhost", true},
        {"vexlo://localhost/", true},
        {"vexlo://localhost/vexlo-subtitle/index.html", true},
        {"vexlo://localhost?x=1", true},
        {"vexlo://localhost#apps", true},
        {"vexlo://localhost.attacker.example/", false},
        {"vexlo://localhost:8080/", false},
        {"vexlo://localhostx/", false},
        {"vexlo://other/", false},
        {"VEXLO://LOCALHOST/", false},
        {"http://localhost/", false},
        {"http://vexlo.localhost/", false},
        {"blob:vexlo://localhost/1234", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_app_uri(c.uri), c.own);
    }
    EXPECT_EQ(origin_url("/index.html"), "vexlo://localhost/index.html");
    EXPECT_TRUE(is_app_uri(origin_url(web_view.start_path)));
}

TEST(AppFolders, FollowTheXdgBaseDirectoryRules) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        const char* data;
        const char* cache;
    } cases[] = {
        {{{"HOME", "/home/ute"}}, "/home/ute/.local/share/vexlo-subtitle", "/home/ute/.cache/vexlo-subtitle"},
        {{{"HOME", "/home/ute"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
         "/d/vexlo-subtitle", "/c/vexlo-subtitle"},
        // Relative or empty XDG values are ignored, as the base directory rules say.
        {{{"HOME", "/home/ute"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", ""}},
         "/home/ute/.local/share/vexlo-subtitle", "/home/ute/.cache/vexlo-subtitle"},
        {{{"XDG_DATA_HOME", "/d"}}, "/d/vexlo-subtitle", ""},
        {{}, "", ""},
        {{{"HOME", "relative"}}, "", ""},
    };
    for (const auto& c : cases) {
        const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            auto found = c.env.find(std::string{name});
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        SCOPED_TRACE(c.data);
        EXPECT_EQ(data_dir(env), c.data);
        EXPECT_EQ(cache_dir(env), c.cache);
    }
}

TEST(AppGpu, ARenderNodeMeansAGpu) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vexlo-dri-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        bool gpu;
    } cases[] = {
        {"empty", {}, false},
        {"display only", {"card0", "by-path"}, false},
        {"render node", {"card0", "renderD128"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        for (const char* entry : c.entries) std::ofstream{dir / entry};
        EXPECT_EQ(has_render_node(dir.string()), c.gpu);
    }
    EXPECT_FALSE(has_render_node((root / "missing").string()));
    fs::remove_all(root);
}

}  // namespace
}  // namespace vexlo::app
