// The bridge commands of the shell's own sound decoding, for files the user handed
// over (chosen_files.hpp). The decoding runs in the media process (the "sound" kind);
// its samples, 16 kHz mono float32 little-endian, stay in this process in a memfd,
// kept per source file, so that
//   - the page reads them through the app's scheme at the address the status gives
//     (registered among the served files under an unguessable name), and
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
#include "job_state.hpp"
#include "media_process.hpp"
#include "served_files.hpp"

namespace vexlo::sound {

// A descriptor of decoded samples, opened anew (its own file offset) for one reader.
struct Samples {
    int fd = -1;  // the reader's to close
    std::uint64_t bytes = 0;
};

class Commands {
public:
    Commands(std::shared_ptr<const chosen_files::Registry> chosen, std::shared_ptr<served_files::Registry> served);
    ~Commands();

    bridge::Reply decode(const bridge::Json& args);
    bridge::Reply status(const bridge::Json& args);
    bridge::Reply cancel(const bridge::Json& args);

    // The finished samples of a source file, for another job on it; none when the
    // file changed since it was decoded.
    std::optional<Samples> samples_of(const std::string& source) const;

    // For another job that needs the samples first: starts decoding a file the user
    // handed over (its path), or finds the decoding of it that runs or is done. Its
    // id, or empty with `error` (German). `fresh` is set when this call started it.
    std::string start(const std::string& source, std::string& error, bool& fresh);

    using State = JobState;
    struct Progress {
        State state = State::running;
        double fraction = 0;
        std::string error;  // when failed
        bool no_sound = false;
    };
    // How far a decoding got; none for an id nobody knows (any more).
    std::optional<Progress> progress(const std::string& id) const;
    // Kills a decoding still running.
    void stop(const std::string& id);

    // Decodings kept; the oldest finished ones go first.
    static constexpr std::size_t kept = 4;

private:
    struct Decoding;
    void forget_old();

    std::shared_ptr<const chosen_files::Registry> chosen_;
    std::shared_ptr<served_files::Registry> served_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Decoding>> decodings_;  // by id
    unsigned long next_id_ = 0;
};

// Registers the commands on `bridge`.
std::shared_ptr<Commands> install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
                                  std::shared_ptr<served_files::Registry> served);

}  // namespace vexlo::sound
