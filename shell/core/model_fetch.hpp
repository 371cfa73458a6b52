// One model file fetched from a Hugging Face hub: it grows as "<file>.part",
// resumes where a cut connection (or an earlier, interrupted run) left it with
// an HTTP range request, and takes its final name only once its size and its
// SHA-256 are the pinned ones. Model files are data: nothing fetched is ever
// run, and a file that is not exactly the pinned one is removed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app.hpp"

namespace vexlo::model_fetch {

// Where models come from, as the Hugging Face tools read it from the environment.
struct Hub {
    std::string endpoint = "https://huggingface.co";  // no trailing "/"
    // A transfer that receives nothing for this long counts as cut.
    std::chrono::seconds read_timeout{60};
    std::chrono::seconds connect_timeout{30};
    bool offline = false;   // HF_HUB_OFFLINE: nothing is fetched
    std::string ca_bundle;  // PEM roots an https server must chain to
};

// HF_ENDPOINT (an http or https address), HF_HUB_DOWNLOAD_TIMEOUT (seconds),
// HF_HUB_OFFLINE ("1", "true", "yes", "on"); anything unreadable keeps the default.
Hub hub_from_env(const app::EnvLookup& env, std::string ca_bundle);

struct Pin {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex
};

enum class Fault {
    none,
    cancelled,
    offline,
    network,    // no connection, or it broke too often; the partial file stays for the next try
    refused,    // the hub answered with an error status
    checksum,   // size or SHA-256 not the pinned ones; the partial file is gone
    disk_full,  // the partial file is gone
    disk,       // another file system error
};

struct Result {
    Fault fault = Fault::none;
    std::string error;  // German, for the user, when there is a fault
    long status = 0;    // the hub's status for `refused`
};

// Writes bytes to a descriptor at its current offset: 0, or the errno that
// stopped it. Tests pass one that runs out of space.
using Writer = std::function<int(int fd, const char* data, std::size_t size)>;
int write_all(int fd, const char* data, std::size_t size);

struct Request {
    std::string url;
    std::string target;  // the final path; "<target>.part" while it grows
    Pin pin;
    // Bytes of this file on disk so far (resumed bytes included); called often.
    std::function<void(std::uint64_t bytes)> progress;
    std::function<bool()> cancelled;
    Writer writer = write_all;
    // Connections tried in a row without a byte arriving before the fetch gives up.
    int attempts = 4;
    std::chrono::milliseconds retry_pause{1000};
};

// Blocks until the file is there, verified, or a fault stops it. A target that
// already exists is taken as it is when it has the pinned size (only verified
// files ever get the final name). Cancelled and failed fetches remove the partial
// file, except after a network fault, where it is kept for resuming.
Result fetch(const Hub& hub, const Request& request);

// The lower-case hex SHA-256 of a byte string (tests, and pins made by hand).
std::string sha256_hex(std::string_view bytes);

}  // namespace vexlo::model_fetch
