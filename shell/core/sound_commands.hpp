// The bridge commands of the shell's own sound decoding, for files the user handed
// over (chosen_files.hpp). The decoding runs in the media process (the "sound" kind);
// its samples, 16 kHz mono float32 little-endian, stay in this process in a memfd,
// kept per source file, so that
//   - the page reads them through the app's scheme at the address the status gives
//     (serve(): one unguessable token per decoding, nothing else is answered), and
//   - a later job on the same file (recognition) gets the same descriptor (samples_of)
//     instead of decoding again.
//   sound_decode {file: {name, size, modified?}} → {id}     the same file decoded before: its id
//   sound_status {id} → {state, fraction, samples?, duration?, url?, error?, noSound?, ended?}
//                       state: running | done | failed | cancelled
//   sound_cancel {id} → null                                 the media process is killed at once
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge.hpp"
#include "chosen_files.hpp"
#include "media_process.hpp"

namespace vexlo::sound {

// A descriptor of decoded samples, opened anew (its own file offset) for one reader.
struct Samples {
    int fd = -1;  // the reader's to close
    std::uint64_t bytes = 0;
};

class Commands {
public:
    explicit Commands(std::shared_ptr<const chosen_files::Registry> chosen);
    ~Commands();

    bridge::Reply decode(const bridge::Json& args);
    bridge::Reply status(const bridge::Json& args);
    bridge::Reply cancel(const bridge::Json& args);

    // The samples behind an address "/media/sound/<token>"; nothing for any other path.
    std::optional<Samples> serve(std::string_view path) const;
    // The finished samples of a source file, for another job on it.
    std::optional<Samples> samples_of(const std::string& source) const;

    // Decodings kept; the oldest finished ones go first.
    static constexpr std::size_t kept = 4;
    static constexpr std::string_view route = "/media/sound/";

private:
    struct Decoding;
    void forget_old();

    std::shared_ptr<const chosen_files::Registry> chosen_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Decoding>> decodings_;  // by id
    unsigned long next_id_ = 0;
};

// Registers the commands on `bridge`.
std::shared_ptr<Commands> install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen);

}  // namespace vexlo::sound
