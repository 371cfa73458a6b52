#include "local_jobs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "media_process.hpp"

namespace vexlo::local_engine {
namespace {

namespace fs = std::filesystem;
using media::Json;

// When the sound has to be decoded first, that counts for this share of the progress.
constexpr double decode_share = 0.05;
// More words than a day of speech gives: a child that sends more is not believed.
constexpr std::size_t max_words = 2'000'000;
// The files of a checkpoint folder the conversion may read, besides its weights (*.safetensors).
constexpr const char* checkpoint_files[] = {"config.json", "vocab.json", "preprocessor_config.json",
                                            "model.safetensors.index.json"};
constexpr std::size_t max_weight_files = 48;

constexpr const char* no_sound = "Das Video hat keinen Ton. Bitte ein Video mit Tonspur wählen.";
constexpr const char* failed_text = "Die Erkennung ist fehlgeschlagen. Bitte noch einmal versuchen.";

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// The descriptors handed to a child, closed here once it has its own.
struct Handed {
    std::vector<int> fds;
    ~Handed() {
        for (const int fd : fds) ::close(fd);
    }
    int add(int fd) {
        fds.push_back(fd);
        return 3 + static_cast<int>(fds.size());  // its number in the child: 4, 5, …
    }
};

std::string disk_text(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return "Auf dem Datenträger ist kein Platz mehr für das Modell. Bitte Platz schaffen und noch einmal versuchen.";
    return std::string("Das Modell lässt sich nicht speichern (") + std::strerror(error) +
           "). Bitte prüfen, ob der Datenordner beschreibbar ist.";
}

// The common part of both jobs: a child, its state under a lock, and a cancel that kills it.
template <class Status>
class ChildJob {
protected:
    ~ChildJob() = default;

    // Kills a child still running and waits for its watcher, whose callbacks reach
    // the job: each job calls it first thing in its destructor.
    void release() {
        std::shared_ptr<media::Process> process;
        {
            std::lock_guard lock(mutex_);
            process = std::move(process_);
        }
        process.reset();
    }

    // Under mutex_: the job's last word (a job that has ended keeps its first).
    void end(State state, std::string error = {}) {
        if (status_.state != State::running) return;
        status_.state = state;
        status_.error = std::move(error);
    }

    void kill_child() {
        std::shared_ptr<media::Process> process;
        {
            std::lock_guard lock(mutex_);
            end(State::cancelled);
            process = process_;
        }
        if (process) process->kill();
    }

    // The child ended; without a result, `lead` says which job and the ending what happened.
    void on_end(media::Ending ending, const std::string& detail, const std::string& lead) {
        std::lock_guard lock(mutex_);
        if (status_.state != State::running) return;
        if (ending == media::Ending::killed) return end(State::cancelled);
        std::fprintf(stderr, "%s: das Programm für die Videoarbeit endete ohne Ergebnis (%s)\n", lead.c_str(), detail.c_str());
        end(State::failed, media::ending_text(lead, ending == media::Ending::exited ? media::Ending::crashed : ending));
    }

    media::Events events(std::string lead) {
        return {[this](media::Frame& frame) { on_frame(frame); },
                [this, lead = std::move(lead)](media::Ending ending, const std::string& detail) {
                    on_end(ending, detail, lead);
                }};
    }

    // A frame of a job still running: its progress (0…1 of the child's work), or another message.
    void on_frame(media::Frame& frame) {
        const Json& h = frame.header;
        const std::string type = h.value("type", "");
        std::lock_guard lock(mutex_);
        if (status_.state != State::running) return;
        if (type == "progress") {
            const double f = h.value("fraction", 0.0);
            if (std::isfinite(f)) progressed(std::clamp(f, 0.0, 1.0));
        } else {
            took(type, h);
        }
    }
    // Under mutex_.
    virtual void progressed(double fraction) { status_.fraction = fraction; }
    virtual void took(const std::string& type, const Json& header) = 0;

    std::mutex mutex_;
    Status status_;
    std::shared_ptr<media::Process> process_;
};

class MediaRecognise final : public RecogniseJob, ChildJob<RecogniseStatus> {
public:
    MediaRecognise(RecogniseRequest request, std::shared_ptr<sound::Commands> sounds)
        : request_(std::move(request)), sounds_(std::move(sounds)),
          lead_("Die Erkennung von „" + name_of(request_.video) + "“ ist abgebrochen") {}
    ~MediaRecognise() override { release(); }

    // The child at once when the samples are there, else their decoding first.
    bool begin(std::string& error) {
        std::lock_guard lock(mutex_);
        if (auto samples = sounds_->samples_of(request_.video)) return start_child(*samples, error);
        decoding_ = sounds_->start(request_.video, error, decoding_fresh_);
        share_ = decode_share;
        return !decoding_.empty();
    }

    RecogniseStatus status() override {
        std::lock_guard lock(mutex_);
        advance();
        return status_;
    }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            // The decoding goes on when somebody else (the page, for its peaks) waits for it too.
            if (decoding_fresh_ && !process_ && status_.state == State::running) sounds_->stop(decoding_);
        }
        kill_child();
    }

private:
    // Under mutex_: once the decoding waited for is done, the recognition starts.
    void advance() {
        if (status_.state != State::running || process_ || decoding_.empty()) return;
        const auto decoded = sounds_->progress(decoding_);
        if (!decoded) return end(State::failed, failed_text);
        switch (decoded->state) {
            case sound::Commands::State::running: status_.fraction = share_ * decoded->fraction; return;
            case sound::Commands::State::failed:
                return end(State::failed, decoded->no_sound ? no_sound : decoded->error);
            case sound::Commands::State::cancelled:
                return end(State::failed, "Das Lesen des Tons wurde abgebrochen. Bitte noch einmal versuchen.");
            case sound::Commands::State::done: break;
        }
        std::string error;
        const auto samples = sounds_->samples_of(request_.video);
        if (!samples) return end(State::failed, failed_text);
        if (!start_child(*samples, error)) end(State::failed, error);
    }

    // Under mutex_. Takes the samples' descriptor.
    bool start_child(sound::Samples samples, std::string& error) {
        Handed handed;
        const int samples_fd = handed.add(samples.fd);
        const int model = ::open(request_.model.c_str(), O_RDONLY | O_CLOEXEC);
        if (model < 0) {
            error = "Das Modell lässt sich nicht öffnen. Bitte noch einmal „Untertitel erstellen“ drücken; es wird dann neu geladen.";
            return false;
        }
        const int model_fd = handed.add(model);
        Json terms = Json::array();
        if (!request_.prompt.empty()) terms.push_back(request_.prompt);
        status_.sound_seconds = static_cast<double>(samples.bytes / sizeof(float)) / 16000.0;
        status_.fraction = share_;
        process_ = media::Process::start(Json{{"type", "job"},
                                              {"kind", "recognise"},
                                              {"files", {{"model", model_fd}, {"samples", samples_fd}}},
                                              {"language", request_.language.value_or("")},
                                              {"terms", std::move(terms)},
                                              {"threads", request_.threads}},
                                         handed.fds, events(lead_), error);
        return process_ != nullptr;
    }

    void progressed(double fraction) override { status_.fraction = share_ + (1 - share_) * fraction; }

    void took(const std::string& type, const Json& h) override {
        if (type == "words") {
            const auto words = h.find("words");
            if (words == h.end() || !words->is_array()) return;
            for (const Json& w : *words) {
                if (status_.words.size() >= max_words || !w.is_object()) return;
                const auto text = w.find("w"), s = w.find("s"), e = w.find("e");
                if (text == w.end() || !text->is_string() || s == w.end() || !s->is_number() || e == w.end() ||
                    !e->is_number())
                    continue;
                status_.words.push_back({text->get<std::string>(), s->get<double>(), e->get<double>()});
            }
        } else if (type == "result") {
            if (!h.value("ok", false)) {
                status_.broken_model = h.value("brokenModel", false);
                return end(State::failed, h.value("error", std::string(failed_text)));
            }
            // What the child says it sent is held against what came.
            if (h.value("words", std::size_t{0}) != status_.words.size()) return end(State::failed, failed_text);
            status_.work_seconds = h.value("seconds", 0.0);
            status_.fraction = 1;
            end(State::done);
        }
    }

    RecogniseRequest request_;
    std::shared_ptr<sound::Commands> sounds_;
    std::string lead_;
    std::string decoding_;  // the decoding waited for, when there is one
    bool decoding_fresh_ = false;
    double share_ = 0;
};

class MediaConvert final : public ConvertJob, ChildJob<ConvertStatus> {
public:
    ~MediaConvert() override { release(); }

    bool begin(const ConvertRequest& request, std::string& error) {
        Handed handed;
        Json files = Json::object();
        const auto open_input = [&](const std::string& name, const fs::path& path) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) files[name] = handed.add(fd);
            return fd >= 0;
        };
        if (request.kind == Source::ggml) {
            if (!open_input("model", request.source)) {
                error = "Die Modelldatei lässt sich nicht lesen. Bitte eine andere wählen.";
                return false;
            }
        } else {
            const fs::path folder{request.source};
            for (const char* name : checkpoint_files) open_input(name, folder / name);
            std::vector<fs::path> weights;
            std::error_code problem;
            for (const auto& entry : fs::directory_iterator(folder, problem))
                if (entry.path().extension() == ".safetensors" && entry.is_regular_file(problem)) weights.push_back(entry.path());
            std::sort(weights.begin(), weights.end());
            if (weights.size() > max_weight_files) weights.resize(max_weight_files);
            for (const fs::path& w : weights) open_input(w.filename().string(), w);
        }
        const int output = ::open(request.target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0) {
            error = disk_text(errno);
            return false;
        }
        const int output_fd = handed.add(output);
        std::lock_guard lock(mutex_);
        process_ = media::Process::start(Json{{"type", "job"},
                                              {"kind", "convert"},
                                              {"source", request.kind == Source::ggml ? "ggml" : "checkpoint"},
                                              {"matrices", recognition::matrix_name(request.matrices)},
                                              {"files", std::move(files)},
                                              {"output", output_fd}},
                                         handed.fds, events("Die Umwandlung des Modells ist abgebrochen"), error);
        return process_ != nullptr;
    }

    ConvertStatus status() override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    void cancel() override { kill_child(); }

private:
    void took(const std::string& type, const Json& h) override {
        if (type == "result") {
            if (!h.value("ok", false)) return end(State::failed, h.value("error", std::string("Das Modell lässt sich nicht umwandeln.")));
            status_.fraction = 1;
            end(State::done);
        }
    }
};

class MediaJobs final : public LocalJobs {
public:
    explicit MediaJobs(std::shared_ptr<sound::Commands> sounds) : sounds_(std::move(sounds)) {}

    bool available() const override { return true; }

    std::shared_ptr<RecogniseJob> start_recognise(const RecogniseRequest& request, std::string& error) override {
        auto job = std::make_shared<MediaRecognise>(request, sounds_);
        if (!job->begin(error)) return nullptr;
        return job;
    }

    std::shared_ptr<ConvertJob> start_convert(const ConvertRequest& request, std::string& error) override {
        auto job = std::make_shared<MediaConvert>();
        if (!job->begin(request, error)) return nullptr;
        return job;
    }

private:
    std::shared_ptr<sound::Commands> sounds_;
};

}  // namespace

std::shared_ptr<LocalJobs> media_jobs(std::shared_ptr<sound::Commands> sounds) {
    return std::make_shared<MediaJobs>(std::move(sounds));
}

}  // namespace vexlo::local_engine
