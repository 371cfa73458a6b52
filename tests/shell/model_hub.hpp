// A loopback model hub for the model store's tests: it serves files under
// /<repo>/resolve/<revision>/<file> with byte ranges (whatever the revision),
// records the Range header and the revision of each request, and can cut a
// connection part-way or send other bytes.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vexlo::model_testing {

namespace fs = std::filesystem;

class Hub {
public:
    struct Served {
        std::string body;
        // The first this many requests of the file break off after `cut_at` bytes of the whole file.
        int cuts = 0;
        std::size_t cut_at = 0;
        bool ignore_range = false;  // answers every request with the whole file (200)
        int status = 200;           // another status answers with an error page
    };

    Hub() {
        server_.Get(R"(/(.+)/resolve/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string path = req.matches[1].str() + "/" + req.matches[3].str();
            std::lock_guard lock(mutex_);
            ranges_.push_back(req.has_header("Range") ? req.get_header_value("Range") : std::string{});
            paths_.push_back(path);
            revisions_.push_back(req.matches[2].str());
            const auto found = files_.find(path);
            if (found == files_.end()) return error_page(res, 404);
            Served& file = found->second;
            if (file.status != 200) return error_page(res, file.status);
            const bool cut = file.cuts > 0;
            if (cut) --file.cuts;
            const std::size_t stop = cut ? file.cut_at : file.body.size();
            const std::string body = file.body;
            if (file.ignore_range) {
                // Unsized: the library leaves such an answer whole, whatever range was asked.
                res.status = 200;
                res.set_chunked_content_provider("application/octet-stream", [body, stop](std::size_t at, httplib::DataSink& sink) {
                    if (at >= body.size()) return sink.done(), true;
                    if (at >= stop) return false;
                    sink.write(body.data() + at, std::min<std::size_t>(std::min(stop, body.size()) - at, 4096));
                    return true;
                });
                return;
            }
            // The library answers a range itself; the provider is asked for offsets in the whole file.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [body, stop](std::size_t at, std::size_t length, httplib::DataSink& sink) {
                                         if (at >= stop) return false;  // breaks the connection off
                                         const std::size_t n = std::min({stop - at, length, std::size_t{4096}});
                                         sink.write(body.data() + at, n);
                                         return true;
                                     });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Hub() {
        server_.stop();
        thread_.join();
    }

    void serve(const std::string& path, Served file) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(file);
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> revisions() {
        std::lock_guard lock(mutex_);
        return revisions_;
    }

private:
    // Unsized, so that the library does not answer a range of it with 416 instead.
    static void error_page(httplib::Response& res, int status) {
        res.status = status;
        res.set_chunked_content_provider("application/json", [](std::size_t at, httplib::DataSink& sink) {
            if (at == 0) sink.write("{\"error\":\"Entry not found\"}", 27);
            else sink.done();
            return true;
        });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Served> files_;
    std::vector<std::string> ranges_;
    std::vector<std::string> paths_;
    std::vector<std::string> revisions_;
};

// A fresh folder below the temporary one, removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("vexlo-models-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
};

inline std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes that are not all alike, so a shifted or repeated piece changes the checksum.
inline std::string pattern(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

}  // namespace vexlo::model_testing
