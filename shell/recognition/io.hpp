// Bytes in and out of the recognition jobs. The media process that runs them
// has no file system after its start: it gets its model, checkpoint files and
// output as descriptors, so nothing here opens a path. Tools and tests that do
// have paths open them themselves and hand over the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vexlo::recognition {

// Random access to a source of bytes of known size.
class Reader {
public:
    virtual ~Reader() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `n` bytes from byte `at`; false when the source has fewer or fails.
    virtual bool read_at(std::uint64_t at, void* into, std::size_t n) = 0;
};

// Bytes in memory, which must outlive the reader.
class BytesReader final : public Reader {
public:
    explicit BytesReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read_at(std::uint64_t at, void* into, std::size_t n) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// An open descriptor read with pread, so its own offset is never moved. The
// descriptor stays the caller's.
class FdReader final : public Reader {
public:
    explicit FdReader(int fd);
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t at, void* into, std::size_t n) override;

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// A sink of bytes written in order.
class Writer {
public:
    virtual ~Writer() = default;
    // False when the bytes could not be written; failure() then says why, in German.
    virtual bool write(const void* data, std::size_t n) = 0;
    virtual std::string failure() const { return "Das Modell konnte nicht geschrieben werden."; }
};

class BytesWriter final : public Writer {
public:
    bool write(const void* data, std::size_t n) override;
    std::vector<std::uint8_t> bytes;
};

// Writes to an open descriptor (the caller's) at its current offset.
class FdWriter final : public Writer {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    bool write(const void* data, std::size_t n) override;
    std::string failure() const override;

private:
    int fd_;
    int errno_ = 0;
};

}  // namespace vexlo::recognition
