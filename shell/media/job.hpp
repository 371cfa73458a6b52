// The media process runs one job and exits. A job is one kind from the table in
// kinds.cpp; the framework around it (main.cpp) is the same for every kind.
//
// Adding a kind:
//   1. Write a class derived from Work, in a file of its own here.
//   2. Add one line to the table in kinds.cpp: its name and a function that makes it.
//   3. On the window's side, start it with media::Process::start({"type":"job","kind":
//      "<name>", ...}, {descriptors}) and read its frames (see sound_commands.cpp).
// What a job gets, in its Context:
//   - `record`: the job record the parent sent, a JSON object (its settings);
//   - `input`, `output`: the descriptors the parent handed over (from 4 on), -1 where the
//     job has none: the file to read, opened read-only, and the one file to write (a
//     ".part" in Downloads or in the model store, or a memfd for samples);
//   - `files`: further descriptors by name, for a job that reads several files (the
//     model and the samples, the files of a checkpoint folder).
//     The process can open nothing else: the sandbox refuses every path and every
//     network socket before the job starts;
//   - `progress(fields)`: sends {"type":"progress", ...fields}; each one is a sign of life,
//     and a job that sends none for the stall limit (30 s) is killed as hung;
//   - `waiting(on)`: says the job waits for the page (e.g. for the next subtitle picture),
//     which stops the stall clock until the parent sends the next frame;
//   - `send(header, payload)`: any other frame, e.g. what the parent must know before the
//     job can go on (the export's layout);
//   - `cancelled()`: true once the parent asked the job to stop politely (it usually kills).
// Frames the parent sends while the job runs (the export's pictures) come to command(),
// on another thread than run()'s.
// What a job returns: its result, a JSON object: {"ok": true, ...} with what the parent
// needs (e.g. the sample count), or {"ok": false, "error": "<German, for the user>"}; any
// file it made is in `output`, written and complete when run() returns.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "media_frames.hpp"

namespace vexlo::media {

class Context {
public:
    virtual ~Context() = default;
    Json record;
    int input = -1;
    int output = -1;
    std::map<std::string, int> files;
    // The descriptor of a named file, or -1.
    int file(const std::string& name) const {
        const auto found = files.find(name);
        return found == files.end() ? -1 : found->second;
    }

    virtual void send(const Json& header, std::string_view payload = {}) = 0;
    void progress(Json fields) {
        fields["type"] = "progress";
        send(fields);
    }
    void waiting(bool on) { send(Json{{"type", "waiting"}, {"on", on}}); }
    bool cancelled() const { return cancel_; }

    std::atomic<bool> cancel_{false};
};

class Work {
public:
    virtual ~Work() = default;
    // The job itself, on the process's main thread; its result.
    virtual Json run(Context& context) = 0;
    // A frame the parent sent meanwhile (other than "cancel").
    virtual void command(Frame&) {}
};

// The job kind of that name, made for one run; null for a name nobody knows.
std::unique_ptr<Work> make_work(const std::string& kind);

// A failed result with a text for the user.
inline Json failed(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

}  // namespace vexlo::media
