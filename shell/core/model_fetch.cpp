/*
 * Downloads one pinned file with libcurl into `<target>.part` and renames it to the target once
 * its size and SHA-256 match the pin. fetch() drives this: open_part() hashes what an earlier try
 * left, room_for() checks the disk, connect() runs one transfer from the current size onward, and
 * verify_and_keep() finishes. They share a Part, whose file offset, size and digest have to move
 * together, because the file is not read again at the end. Lost connections and server errors keep
 * the partial file for the next call; write errors, a wrong checksum and a cancel remove it.
 */
#include "model_fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace vexlo::model_fetch {
namespace {

constexpr std::string_view broken =
    "Der Download des Modells ist abgebrochen. Bitte die Internetverbindung prüfen und noch einmal "
    "versuchen – er geht dann dort weiter, wo er stehen geblieben ist.";
constexpr std::string_view damaged =
    "Das geladene Modell ist beschädigt (die Prüfsumme stimmt nicht) und wurde gelöscht. Bitte noch "
    "einmal versuchen.";
constexpr std::string_view offline_text =
    "Das Modell kann nicht geladen werden: Hugging Face ist abgeschaltet (HF_HUB_OFFLINE). Bitte die "
    "Einstellung aufheben oder ein Modell aus einem Ordner wählen.";

bool truthy(std::string_view v) { return v == "1" || v == "true" || v == "TRUE" || v == "yes" || v == "on" || v == "ON"; }

std::string disk_full_text(std::uint64_t missing) {
    // Rounds up to whole megabytes of 1,000,000 bytes, so a small shortfall does not read as 0 MB:
    // 1 byte missing gives 1, 1,500,000 give 2.
    const auto mb = (missing + 999'999) / 1'000'000;
    return "Auf dem Datenträger ist kein Platz mehr für das Modell (es braucht noch " + std::to_string(mb) +
           " MB). Bitte Platz schaffen und noch einmal versuchen.";
}

std::string disk_text(int error) {
    return std::string{"Das Modell lässt sich nicht speichern ("} + std::strerror(error) +
           "). Bitte prüfen, ob der Datenordner beschreibbar ist.";
}

bool no_space(int error) { return error == ENOSPC || error == EDQUOT; }

void init_once() {
    // Should several threads fetch at once, call_once lets one do curl's global set-up while the
    // others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Digest fresh_digest() {
    Digest d{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    if (d) EVP_DigestInit_ex(d.get(), EVP_sha256(), nullptr);
    return d;
}

std::string hex(const unsigned char* bytes, unsigned size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) out += digits[bytes[i] >> 4], out += digits[bytes[i] & 15];
    return out;
}

std::string finish_hex(EVP_MD_CTX* d) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned size = 0;
    EVP_DigestFinal_ex(d, md.data(), &size);
    return hex(md.data(), size);
}

// The partial file being written: its descriptor, how much of it there is, and
// the digest of exactly those bytes.
struct Part {
    int fd = -1;
    std::uint64_t size = 0;
    Digest digest{nullptr, EVP_MD_CTX_free};
    ~Part() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads what an earlier try left into the digest; false with errno when it cannot.
bool digest_existing(Part& part) {
    std::array<char, 1 << 16> buffer{};
    if (::lseek(part.fd, 0, SEEK_SET) < 0) return false;
    std::uint64_t read_so_far = 0;
    while (read_so_far < part.size) {
        const ssize_t got = ::read(part.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        EVP_DigestUpdate(part.digest.get(), buffer.data(), static_cast<std::size_t>(got));
        read_so_far += static_cast<std::uint64_t>(got);
    }
    // Leaves the offset at the end, where the next chunk of the download is written.
    return ::lseek(part.fd, 0, SEEK_END) >= 0;
}

bool restart(Part& part) {
    // ftruncate() does not move the offset; without the lseek() the next write would land at the
    // old position and leave a gap of zeros before it.
    if (::ftruncate(part.fd, 0) != 0 || ::lseek(part.fd, 0, SEEK_SET) < 0) return false;
    part.size = 0;
    part.digest = fresh_digest();
    return true;
}

// One connection's transfer into the partial file.
struct Transfer {
    Part& part;
    const Request& request;
    long status = 0;
    bool body_started = false;
    int write_error = 0;
    bool too_long = false;
    std::uint64_t received = 0;  // bytes of the body this connection brought

    // curl calls this for each header line; its item size is always 1, so `size` is the byte
    // count. After a redirect a new status line overwrites the old one, so take() sees the status
    // of the final answer. In "HTTP/1.1 206 Partial Content" the blank is at 8 and the code is
    // read from 9 to 11.
    static size_t on_header(char* data, size_t, size_t size, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::string_view line{data, size};
        if (line.starts_with("HTTP/")) {
            const auto blank = line.find(' ');
            long code = 0;
            if (blank != std::string_view::npos && line.size() >= blank + 4)
                std::from_chars(line.data() + blank + 1, line.data() + blank + 4, code);
            t.status = code;
        }
        return size;
    }

    static size_t on_body(char* data, size_t, size_t size, void* self) {
        return static_cast<Transfer*>(self)->take(data, size) ? size : 0;
    }

    bool take(const char* data, std::size_t size) {
        if (!body_started) {
            body_started = true;
            // A hub that ignores the range sends the whole file again.
            if (status == 200 && part.size > 0 && !restart(part)) return write_error = errno, false;
        }
        if (status != 200 && status != 206) return true;  // an error page: read, not kept
        if (part.size + size > request.pin.size) return too_long = true, false;
        // The writer returns 0 or an errno value. Digest and size follow only after a successful
        // write, so they keep describing the same bytes.
        if (const int error = request.writer(part.fd, data, size)) return write_error = error, false;
        EVP_DigestUpdate(part.digest.get(), data, size);
        part.size += size;
        received += size;
        if (request.progress) request.progress(part.size);
        return true;
    }

    // curl calls this also while no data flows, so a cancel is noticed on a stalled connection; a
    // non-zero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto& t = *static_cast<Transfer*>(self);
        return t.request.cancelled && t.request.cancelled() ? 1 : 0;
    }
};

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

struct Attempt {
    CURLcode code = CURLE_OK;
    long status = 0;
    int write_error = 0;
    bool too_long = false;
    std::uint64_t received = 0;
};

Attempt connect(const Hub& hub, const Request& request, Part& part) {
    Handle handle{curl_easy_init(), curl_easy_cleanup};
    if (!handle) return {CURLE_FAILED_INIT};
    CURL* curl = handle.get();
    Transfer transfer{part, request};
    const bool plain = hub.endpoint.starts_with("http://");
    // NOCOPY: curl keeps the pointer, so the certificates in `hub` have to stay unchanged until
    // the transfer is over.
    curl_blob roots{const_cast<char*>(hub.ca_bundle.data()), hub.ca_bundle.size(), CURL_BLOB_NOCOPY};
    const std::string range = std::to_string(part.size) + "-";
    const std::string agent = std::string{app::identity.package} + "/" + std::string{app::identity.version};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);  // the hub sends large files on to its file servers
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A mirror on plain http may redirect within http; an https hub only to https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
    // With 1000 bytes on disk this asks for "1000-", the rest of the file from byte 1000 on; an
    // empty partial file sends no range.
    if (part.size > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hub.connect_timeout.count() * 1000));
    // Together these two end a transfer that stays below 1 byte per second for read_timeout; a
    // slow but steady download may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(hub.read_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!hub.ca_bundle.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
        // Turns off curl's default certificate directory, so the bundle alone decides which
        // servers are accepted.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    Attempt out;
    out.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    out.write_error = transfer.write_error;
    out.too_long = transfer.too_long;
    out.received = transfer.received;
    return out;
}

struct Paths {
    std::string target;
    std::string part;
};

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// Opens (or creates) the partial file and reads what it holds into the digest.
Result open_part(const Paths& paths, const Pin& pin, Part& part) {
    part.fd = ::open(paths.part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (part.fd < 0) return {no_space(errno) ? Fault::disk_full : Fault::disk,
                             no_space(errno) ? disk_full_text(pin.size) : disk_text(errno)};
    struct stat st{};
    if (::fstat(part.fd, &st) != 0) return {Fault::disk, disk_text(errno)};
    part.size = static_cast<std::uint64_t>(st.st_size);
    part.digest = fresh_digest();
    if (!part.digest) return {Fault::disk, disk_text(ENOMEM)};
    // More bytes than the pin cannot be the start of this file, so it begins again at 0. This also
    // keeps `pin.size - have` in room_for() from wrapping around.
    if (part.size > pin.size && !restart(part)) return {Fault::disk, disk_text(errno)};
    // Unreadable leftovers are dropped instead of failing the fetch; restart() also replaces the
    // digest, which may be half fed by then.
    if (part.size > 0 && !digest_existing(part) && !restart(part)) return {Fault::disk, disk_text(errno)};
    return {};
}

// The space the rest of the file needs, asked of the file system before a byte comes.
Result room_for(const Paths& paths, const Pin& pin, std::uint64_t have) {
    std::error_code error;
    const auto space = std::filesystem::space(std::filesystem::path{paths.part}.parent_path(), error);
    const std::uint64_t missing = pin.size - have;
    // When the free space cannot be determined the download goes ahead, and a full disk shows up
    // at the write. With 151,061,672 bytes pinned and 100,000,000 there, 51,061,672 are missing
    // and the user reads 52 MB.
    if (!error && space.available < missing) return {Fault::disk_full, disk_full_text(missing)};
    return {};
}

Result verify_and_keep(const Paths& paths, const Pin& pin, Part& part) {
    // A file of the wrong size is not hashed to the end and takes the same way out as a wrong
    // digest.
    const std::string got = part.size == pin.size ? finish_hex(part.digest.get()) : std::string{};
    if (got != pin.sha256) {
        remove_file(paths.part);
        return {Fault::checksum, std::string{damaged}};
    }
    // The data has to be on disk before the new name is, or a power cut could leave a target of
    // the right size with missing content, which fetch() would accept by its size.
    if (::fsync(part.fd) != 0) {
        // Saved first, since unlink() in remove_file() may change errno.
        const int error = errno;
        remove_file(paths.part);
        return {no_space(error) ? Fault::disk_full : Fault::disk, no_space(error) ? disk_full_text(pin.size) : disk_text(error)};
    }
    if (::rename(paths.part.c_str(), paths.target.c_str()) != 0) {
        const int error = errno;
        remove_file(paths.part);
        return {Fault::disk, disk_text(error)};
    }
    return {};
}

std::string refused_text(long status) {
    return "Hugging Face liefert das Modell nicht (Fehler " + std::to_string(status) +
           "). Bitte später noch einmal versuchen oder ein Modell aus einem Ordner wählen.";
}

// Sleeps in steps of 50 ms so a cancel is noticed soon; false means cancelled. A pause of 0 still
// asks once.
bool pause_unless_cancelled(const Request& request, std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < end) {
        if (request.cancelled && request.cancelled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !(request.cancelled && request.cancelled());
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        // A write() that returns 0 sets no errno; EIO stands in for it, so the loop ends instead
        // of spinning.
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

Hub hub_from_env(const app::EnvLookup& env, std::string ca_bundle) {
    Hub hub;
    hub.ca_bundle = std::move(ca_bundle);
    if (auto endpoint = env("HF_ENDPOINT"); endpoint && (endpoint->starts_with("https://") || endpoint->starts_with("http://"))) {
        while (!endpoint->empty() && endpoint->back() == '/') endpoint->pop_back();
        hub.endpoint = *endpoint;
    }
    if (auto timeout = env("HF_HUB_DOWNLOAD_TIMEOUT")) {
        double seconds = 0;
        const auto [end, error] = std::from_chars(timeout->data(), timeout->data() + timeout->size(), seconds);
        // The whole text has to be a number from 1 to 86400: "10s" is ignored, "2.7" becomes 2
        // seconds.
        if (error == std::errc{} && end == timeout->data() + timeout->size() && seconds >= 1 && seconds <= 86400)
            hub.read_timeout = std::chrono::seconds(static_cast<long>(seconds));
    }
    if (auto offline = env("HF_HUB_OFFLINE")) hub.offline = truthy(*offline);
    return hub;
}

Result fetch(const Hub& hub, const Request& request) {
    const Paths paths{request.target, request.target + ".part"};
    const Pin& pin = request.pin;
    std::error_code error;
    // A missing target sets `error`, so it does not pass. The content is not hashed again: this
    // code gives a file the target name only after its digest matched. The check stands before the
    // offline one, so a model already there needs no network.
    if (std::filesystem::file_size(paths.target, error) == pin.size && !error) {
        if (request.progress) request.progress(pin.size);
        return {};
    }
    if (hub.offline) return {Fault::offline, std::string{offline_text}};
    init_once();
    Part part;
    if (Result opened = open_part(paths, pin, part); opened.fault != Fault::none) return opened;
    if (Result room = room_for(paths, pin, part.size); room.fault != Fault::none) {
        remove_file(paths.part);
        return room;
    }
    if (request.progress) request.progress(part.size);

    // Counts tries in a row without headway. With attempts = 3, three dead connections end the
    // fetch, while a cut one that brought some bytes sets the count back to 0.
    int fruitless = 0;
    while (part.size < pin.size) {
        if (request.cancelled && request.cancelled()) break;
        const Attempt attempt = connect(hub, request, part);
        // The cancel is handled after the loop, which asks cancelled() again; it has to keep
        // answering true once it did.
        if (attempt.code == CURLE_ABORTED_BY_CALLBACK) break;
        if (attempt.write_error) {
            const bool full = no_space(attempt.write_error);
            remove_file(paths.part);
            return {full ? Fault::disk_full : Fault::disk,
                    full ? disk_full_text(pin.size - part.size) : disk_text(attempt.write_error)};
        }
        if (attempt.too_long) break;  // more than the pinned size: the checksum below fails
        if (attempt.status == 416 && part.size > 0) break;  // nothing left to send: the file is whole or wrong
        // Asking again would not help with such an answer, 404 for example; 408 (time-out) and 429
        // (too many requests) may pass and go on to the retry.
        if (attempt.status >= 400 && attempt.status < 500 && attempt.status != 408 && attempt.status != 429) {
            remove_file(paths.part);
            return {Fault::refused, refused_text(attempt.status), attempt.status};
        }
        if (attempt.code == CURLE_OK && (attempt.status == 200 || attempt.status == 206)) {
            if (part.size < pin.size) ++fruitless;  // a whole answer that was shorter than the file: wrong file
            if (attempt.received == 0 || fruitless >= request.attempts) break;
            continue;
        }
        // A cut connection, a time-out, a busy hub: try again from where the file stands.
        fruitless = attempt.received > 0 ? 0 : fruitless + 1;
        if (fruitless >= request.attempts) {
            // Both returns leave the partial file in place, so the next fetch() resumes from it.
            if (attempt.status >= 500) return {Fault::refused, refused_text(attempt.status), attempt.status};
            return {Fault::network, std::string{broken}};
        }
        if (!pause_unless_cancelled(request, request.retry_pause)) break;
    }
    // Asked even when the last byte has come, so a late cancel still discards the file.
    if (request.cancelled && request.cancelled()) {
        remove_file(paths.part);
        return {Fault::cancelled, "Abgebrochen."};
    }
    return verify_and_keep(paths, pin, part);
}

// Gives lower-case hex, the same form verify_and_keep() compares with a pin.
std::string sha256_hex(std::string_view bytes) {
    Digest d = fresh_digest();
    EVP_DigestUpdate(d.get(), bytes.data(), bytes.size());
    return finish_hex(d.get());
}

}  // namespace vexlo::model_fetch
