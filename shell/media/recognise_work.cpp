// The "recognise" kind: speech recognition on this computer (shell/recognition) of a
// video's decoded sound. It gets two descriptors, both read-only: "model", the
// engine's model file from the model store, and "samples", the memfd of 16 kHz mono
// float samples the window's process keeps from the sound's decoding. The record
// names the language ("" detects it), the names and terms for the initial prompt
// and the threads. The words go back in frames of their own ({"type": "words",
// "words": [{w, s, e}, …]}), as many as a frame holds, before the result, which
// counts them. It runs below the window's priority, so that the window stays quick
// while every processor works here.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "recognise.hpp"
#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

using Clock = std::chrono::steady_clock;

// How much lower than the window the work runs (nice), and how often it says how far it got.
constexpr int below_window = 10;
constexpr auto progress_interval = std::chrono::milliseconds(250);
// A frame of words stays well below the header limit.
constexpr std::size_t words_per_frame_bytes = max_header / 2;

// The samples memfd, mapped read-only.
class Mapped {
public:
    explicit Mapped(int fd) {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size % sizeof(float) != 0) return;
        size_ = static_cast<std::size_t>(st.st_size);
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) data_ = at;
    }
    ~Mapped() {
        if (data_) ::munmap(data_, size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    bool ok() const { return data_ != nullptr; }
    std::span<const float> samples() const { return {static_cast<const float*>(data_), size_ / sizeof(float)}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

std::vector<std::string> terms_of(const Json& record) {
    std::vector<std::string> terms;
    const auto found = record.find("terms");
    if (found != record.end() && found->is_array())
        for (const Json& t : *found)
            if (t.is_string() && !t.get<std::string>().empty()) terms.push_back(t.get<std::string>());
    return terms;
}

// Sends the words in frames of a bounded size.
void send_words(Context& context, const std::vector<recognition::Word>& words) {
    Json batch = Json::array();
    std::size_t bytes = 0;
    const auto flush = [&] {
        if (batch.empty()) return;
        context.send(Json{{"type", "words"}, {"words", std::move(batch)}});
        batch = Json::array();
        bytes = 0;
    };
    for (const recognition::Word& w : words) {
        Json one{{"w", w.text}, {"s", w.start}, {"e", w.end}};
        const std::size_t size = one.dump(-1, ' ', false, Json::error_handler_t::replace).size() + 1;
        if (bytes + size > words_per_frame_bytes) flush();
        bytes += size;
        batch.push_back(std::move(one));
    }
    flush();
}

class RecogniseWork final : public Work {
public:
    Json run(Context& context) override {
        const int model_fd = context.file("model");
        const Mapped sound(context.file("samples"));
        if (model_fd < 0 || !sound.ok()) return failed("Die Erkennung hat ihr Modell oder den Ton nicht bekommen.");
        ::setpriority(PRIO_PROCESS, 0, below_window);

        recognition::Options options;
        options.language = context.record.value("language", std::string{});
        options.terms = terms_of(context.record);
        options.threads = std::clamp(context.record.value("threads", 0), 0, 256);

        double shown_fraction = 0;
        auto shown = Clock::now();
        const auto tell = [&](double fraction) {
            shown_fraction = fraction;
            shown = Clock::now();
            context.progress({{"fraction", fraction}});
        };
        // Whisper says how far it got once per 30 s of sound; the cancel check runs
        // inside every computation, so it also tells the parent the work goes on.
        const recognition::Progress progress = [&](double fraction) {
            if (Clock::now() - shown >= progress_interval || fraction >= 1) tell(fraction);
        };
        const recognition::CancelCheck cancel = [&] {
            if (Clock::now() - shown >= progress_interval) tell(shown_fraction);
            return context.cancelled();
        };
        recognition::FdReader model(model_fd);
        const auto started = Clock::now();
        const recognition::Recognition heard = recognition::recognise(model, sound.samples(), options, progress, cancel);
        if (heard.cancelled) return failed("Abgebrochen.");
        if (!heard.ok) {
            Json out = failed(heard.error);
            if (heard.broken_model) out["brokenModel"] = true;
            return out;
        }
        send_words(context, heard.words);
        return Json{{"ok", true},
                    {"words", heard.words.size()},
                    {"language", heard.language},
                    {"seconds", std::chrono::duration<double>(Clock::now() - started).count()}};
    }
};

}  // namespace

std::unique_ptr<Work> make_recognise_work() { return std::make_unique<RecogniseWork>(); }

}  // namespace vexlo::media
