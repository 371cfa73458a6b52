// A loopback HTTPS hub for the relay's tests and benchmark: a CA made for the
// run, a server certificate for 127.0.0.1 from it (and one from a foreign CA),
// and a server that records what it gets and answers by path.
#pragma once

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "relay.hpp"

namespace vexlo::relay::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A test CA with a server certificate for 127.0.0.1, and a second, foreign CA
// with a certificate for the same address that the relay must refuse.
struct Pki {
    fs::path dir;
    std::string ca_pem;

    fs::path cert(std::string_view ca) const { return dir / (std::string{ca} + "-server.pem"); }
    fs::path key() const { return dir / "server.key"; }

    static const Pki& get() {
        static const Pki pki = make();
        static const struct RemoveAtExit {
            fs::path dir;
            ~RemoveAtExit() {
                std::error_code ignored;
                fs::remove_all(dir, ignored);
            }
        } cleanup{pki.dir};
        return pki;
    }

private:
    static Pki make() {
        Pki pki{fs::temp_directory_path() / ("vexlo-relay-pki-" + std::to_string(::getpid())), {}};
        fs::create_directories(pki.dir);
        const std::string script = "set -e; cd '" + pki.dir.string() +
                                   "'\n"
                                   "openssl ecparam -name prime256v1 -genkey -noout -out server.key\n"
                                   "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.cnf\n"
                                   "for ca in test foreign; do\n"
                                   "  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                   " -keyout $ca-ca.key -out $ca-ca.pem -days 2 -subj \"/CN=Vexlo $ca CA\""
                                   " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign\n"
                                   "  openssl req -new -key server.key -subj /CN=127.0.0.1 -out $ca.csr\n"
                                   "  openssl x509 -req -in $ca.csr -CA $ca-ca.pem -CAkey $ca-ca.key -CAcreateserial"
                                   " -days 2 -extfile san.cnf -out $ca-server.pem\n"
                                   "done 2>/dev/null\n";
        if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
        pki.ca_pem = read_file(pki.dir / "test-ca.pem");
        return pki;
    }
};

// What the hub saw of one request.
struct Seen {
    std::string method, path, body;
    httplib::Headers headers;

    std::string header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "<none>" : it->second;
    }
};

inline std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

inline std::string gzip(std::string_view text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline constexpr const char* octets = "application/octet-stream";

class Hub {
public:
    explicit Hub(std::string_view ca = "test")
        : server_(Pki::get().cert(ca).c_str(), Pki::get().key().c_str()) {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.path, req.body, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("ok:" + req.method + (req.body.empty() ? "" : ":" + req.body), octets);
        };
        server_.Get("/hub/echo", echo);
        server_.Post("/hub/echo", echo);
        server_.Put("/hub/echo", echo);
        server_.Patch("/hub/echo", echo);
        server_.Delete("/hub/echo", echo);
        server_.Get("/hub/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_header("X-Hub", "ja");
            res.set_content("nicht gefunden", octets);
        });
        server_.Get("/hub/fields", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=1");
            res.set_header("Set-Cookie", "b=2");
            res.set_header("X-Mixed-Case", "Wert");
            res.set_header("X-Umlaut", "Grüße");
            res.set_header("X-Binary", "\xff\xfe");
            res.set_header("X-Control", "a\x01" "b");
            res.set_header("X-Twice", "\xff");
            res.set_header("X-Twice", "later");
            res.set_content("", octets);
        });
        server_.Get(R"(/hub/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(pattern_bytes(std::stoul(req.matches[1])), octets);
        });
        server_.Get(R"(/hub/coded/([a-z-]+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            const std::string packed = gzip(std::string(5000, 'z'));
            // name → the Content-Encoding field and the bytes sent
            const std::map<std::string, std::pair<std::string, std::string>> bodies{
                {"gzip", {"gzip", packed}},
                {"x-gzip", {"x-gzip", packed}},
                {"deflate", {"deflate", packed}},  // not gzip: passed on as sent
                {"broken", {"gzip", "\x1f\x8b garbage"}},
                {"cut", {"gzip", packed.substr(0, packed.size() / 2)}},
                {"members", {"gzip", packed + packed}},
                {"trailing", {"gzip", packed + "<!-- nachgeschoben -->\n"}},
                {"zeros", {"gzip", packed + std::string(16, '\0')}},
                {"half-magic", {"gzip", packed + "\x1f"}},
                {"magic-garbage", {"gzip", packed + "\x1f\x8b garbage"}},
                {"second-cut", {"gzip", packed + packed.substr(0, packed.size() / 2)}},
            };
            const auto& [coding, bytes] = bodies.at(name);
            res.set_header("Content-Encoding", coding);
            res.set_header("X-Coding", name);
            res.set_content(bytes, octets);
        });
        // /hub/redirect?status=302&to=<address>
        const auto redirect = [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"), std::stoi(req.get_param_value("status")));
        };
        server_.Get("/hub/redirect", redirect);
        server_.Post("/hub/redirect", redirect);
        server_.Put("/hub/redirect", redirect);
        // One byte every 100 ms for 30 s: never too slow for the read time-out.
        server_.Get("/hub/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(octets, [this, sent = 0](size_t, httplib::DataSink& sink) mutable {
                if (sent++ == 300 || wait(100ms)) {
                    sink.done();
                    return true;
                }
                return sink.write("x", 1);
            });
        });
        server_.Get(R"(/hub/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0)
                res.set_content("angekommen", octets);
            else
                res.set_redirect("/hub/hop/" + std::to_string(left - 1));
        });
        server_.Get("/hub/stall/head", [this](const httplib::Request&, httplib::Response& res) {
            stall();
            res.set_content("spät", octets);
        });
        server_.Get("/hub/stall/body", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(octets, [this, sent = false](size_t, httplib::DataSink& sink) mutable {
                if (!sent) {
                    sent = true;
                    return sink.write("anfang", 6);
                }
                stall();
                sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }

    ~Hub() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        release_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string base() const { return origin() + "/hub/"; }

    Config config() const { return Config{.hub_base = base(), .ca_bundle = Pki::get().ca_pem, .limits = {}, .timeouts = {}}; }

    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Holds a response back until the hub shuts down.
    void stall() { wait(30s); }

    // Waits for `time` or until the hub shuts down; true when it does.
    bool wait(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return release_.wait_for(lock, time, [this] { return released_; });
    }

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable release_;
    bool released_ = false;
    std::vector<Seen> seen_;
};

}  // namespace vexlo::relay::testing
