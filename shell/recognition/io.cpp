/*
 * Moves bytes between callers and memory or an open descriptor. Readers refuse a range that leaves
 * the source before copying anything, and the descriptor loops go on until the full count is done,
 * since one system call may move less.
 */
#include "io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexlo::recognition {

bool BytesReader::read_at(std::uint64_t at, void* into, std::size_t n) {
    // Testing at first keeps the subtraction from wrapping, and no sum at + n can overflow: with
    // 10 bytes, at 8 and n 3 fails as 3 > 2.
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    if (n) std::memcpy(into, bytes_.data() + at, n);
    return true;
}

FdReader::FdReader(int fd) : fd_(fd) {
    struct stat st {};
    // If fstat fails or reports no size, size_ stays 0 and every non-empty read fails.
    if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

bool FdReader::read_at(std::uint64_t at, void* into, std::size_t n) {
    if (at > size_ || n > size_ - at) return false;
    auto* out = static_cast<char*>(into);
    while (n > 0) {
        const ssize_t got = pread(fd_, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size measured at construction.
        if (got <= 0) return false;
        out += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool BytesWriter::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
}

bool FdWriter::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd_, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write returning 0 sets no errno, so it is reported as a full disk.
            errno_ = put < 0 ? errno : ENOSPC;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string FdWriter::failure() const {
    if (errno_ == ENOSPC || errno_ == EDQUOT)
        return "Das Modell passt nicht mehr auf den Datenträger. Bitte Platz schaffen und noch einmal versuchen.";
    return std::string("Das Modell konnte nicht geschrieben werden: ") + std::strerror(errno_) + ".";
}

}  // namespace vexlo::recognition
