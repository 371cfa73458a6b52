// A file that grows in the Downloads folder under "<name>.part" and takes its
// final name only once it is complete, so that whatever stops it half-way (the
// window closed, the page died, the disk filled) never leaves a file that looks
// finished. Both the page's streamed export and the shell's own export write
// through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vexlo::downloads {

class PartFile {
public:
    // Creates the first free "<name>.part", "<name> (1).part"… in `folder`
    // exclusively and keeps the descriptor of that creation: nothing swapped in
    // under the name later is ever written. Null, with `error` set (German,
    // for the user), when no file can be made.
    static std::unique_ptr<PartFile> create(const std::string& folder, const std::string& name, std::string& error);

    // Removes the partial file unless it was finished.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Writes `size` bytes at byte `at`; false with `error` set when the disk refused.
    bool write_at(std::uint64_t at, const void* data, std::size_t size, std::string& error);

    // The file's size as the file system has it.
    std::uint64_t size() const;

    // Writes the file out, closes it and moves it to the first free "<name>",
    // "<name> (1)"…, never overwriting. Returns the name it got, or empty with
    // `error` set (the partial file is then removed).
    std::string finish(std::string& error);

    // The open file, to hand to the media process that writes it (-1 once finished).
    int descriptor() const { return fd_; }

    // The final name the file asks for (its partial file has ".part" after it).
    const std::string& name() const { return name_; }

private:
    PartFile(int fd, std::string folder, std::string name, std::string path, dev_t device, ino_t inode);
    // True while the partial name still names the file this object created.
    bool name_is_ours() const;
    void drop();

    int fd_;
    std::string folder_;
    std::string name_;
    std::string path_;  // empty once finished or dropped
    dev_t device_;
    ino_t inode_;
};

}  // namespace vexlo::downloads
