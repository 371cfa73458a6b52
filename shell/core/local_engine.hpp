// The seam between the local engine's bridge commands and whatever does the
// heavy work: recognising a video's speech with a whisper.cpp model, and turning
// a model the user picked or the app downloaded into the engine's own format.
// The commands (local_engine_commands.hpp) own the model store, the page's
// records and the measured speeds; an implementation of LocalJobs owns the
// work itself and runs it where it likes (the media process, which reads only
// the file it is given and writes only the partial file it is given).
//
// Every method is called on a worker thread, never on the UI thread, and may
// be called from several at once. A job runs by itself once started; its
// status is asked for often (a few times a second) and must answer at once.
// Errors are German sentences that tell the user what to do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ggml_out.hpp"
#include "job_state.hpp"

namespace vexlo::local_engine {

using State = JobState;

// One recognised word: its text and its start and end in seconds of the video.
struct Word {
    std::string w;
    double s = 0;
    double e = 0;
};

struct RecogniseRequest {
    std::string video;                    // a file the user handed over; its sound is decoded by the job
    std::string model;                    // the engine's model file (model_store::Store::model_file)
    std::optional<std::string> language;  // "de", "en" …; none: detected
    std::string prompt;                   // names and terms, comma-separated, as the initial prompt
    int threads = 1;                      // the threads the work may use
};

struct RecogniseStatus {
    State state = State::running;
    double fraction = 0;       // 0…1 of the work
    double sound_seconds = 0;  // the length of the decoded sound, once known (0 before)
    std::vector<Word> words;   // when done, in time order
    std::string error;         // when failed: "Das Video hat keinen Ton …" and the like
    // When done: the seconds the recognition itself took (the model loaded, the
    // sound heard), without waiting for the sound's decoding; 0: not measured.
    double work_seconds = 0;
    // When failed: the model file does not load (damaged on disk); the commands remove it.
    bool broken_model = false;
};

class RecogniseJob {
public:
    virtual ~RecogniseJob() = default;
    virtual RecogniseStatus status() = 0;
    // Stops the work within a second; the status then turns to cancelled
    // (or stays done/failed when it had ended already).
    virtual void cancel() = 0;
};

enum class Source {
    checkpoint,  // a Hugging Face Whisper folder: config.json, vocabulary files, model.safetensors
    ggml,        // a whisper.cpp model file
};

struct ConvertRequest {
    std::string source;  // the folder or the file
    Source kind = Source::checkpoint;
    // Where the engine's model grows; the job writes this file and nothing
    // else. The commands move it to its final name once the job is done and
    // remove it when the job failed or was cancelled.
    std::string target;
    // The weight matrices a checkpoint is converted into (a whisper.cpp file is taken as it is).
    recognition::GgmlType matrices = recognition::GgmlType::F16;
};

struct ConvertStatus {
    State state = State::running;
    double fraction = 0;  // 0…1
    std::string error;    // when failed: "Das ist kein Whisper-Modell …" and the like
};

class ConvertJob {
public:
    virtual ~ConvertJob() = default;
    virtual ConvertStatus status() = 0;
    virtual void cancel() = 0;
};

class LocalJobs {
public:
    virtual ~LocalJobs() = default;
    // Whether this build can recognise at all; the page offers the local engine only then.
    virtual bool available() const = 0;
    // A running job, or null with `error` set.
    virtual std::shared_ptr<RecogniseJob> start_recognise(const RecogniseRequest& request, std::string& error) = 0;
    virtual std::shared_ptr<ConvertJob> start_convert(const ConvertRequest& request, std::string& error) = 0;
};

// The jobs of a build without a local engine: not available, and every start
// fails with a sentence that says so.
std::shared_ptr<LocalJobs> no_local_jobs();

}  // namespace vexlo::local_engine
