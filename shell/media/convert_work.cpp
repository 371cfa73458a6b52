// The "convert" kind: a model made ready for the engine (shell/recognition). From a
// Hugging Face Whisper checkpoint ("source": "checkpoint"), whose files come as
// descriptors named by their file names, it writes whisper.cpp's model with its
// matrices in the record's "matrices" (f16, q8_0, q5_1, q5_0); a whisper.cpp model
// file the user picked ("source": "ggml", the descriptor "model") is checked and
// copied as it is. Either way the result is loaded once, tensor by tensor, before the
// job says it is done, so that a file whisper.cpp cannot use never becomes a model.
// The one file it writes is the output (the ".part" in the model store, opened for
// reading and writing), which the window's process names or removes.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "checkpoint.hpp"
#include "io.hpp"
#include "recognise.hpp"
#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int below_window = 10;
constexpr auto progress_interval = std::chrono::milliseconds(250);
constexpr std::size_t copy_chunk = 4u << 20;

// Said of a picked whisper.cpp file that does not load: the user's file, not ours to fetch anew.
constexpr const char* damaged_pick =
    "Die gewählte Modelldatei ist beschädigt oder unvollständig. Bitte eine vollständige whisper.cpp-Modelldatei wählen.";

// Progress frames at most every interval; the last one always.
class Pacer {
public:
    explicit Pacer(Context& context) : context_(context) {}
    void operator()(double fraction) {
        if (fraction < 1 && Clock::now() - shown_ < progress_interval) return;
        shown_ = Clock::now();
        context_.progress({{"fraction", fraction}});
    }

private:
    Context& context_;
    Clock::time_point shown_{};
};

// The checkpoint's files by name, from the descriptors handed over.
recognition::OpenFile opener(const Context& context) {
    return [&context](const std::string& name) -> std::unique_ptr<recognition::Reader> {
        const int fd = context.file(name);
        return fd < 0 ? nullptr : std::make_unique<recognition::FdReader>(fd);
    };
}

std::string copy(int from, recognition::Writer& to, Pacer& pace, const Context& context, bool& cancelled) {
    recognition::FdReader in(from);
    std::vector<char> buffer(copy_chunk);
    for (std::uint64_t at = 0; at < in.size();) {
        if (context.cancelled()) return cancelled = true, "Abgebrochen.";
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), in.size() - at));
        if (!in.read_at(at, buffer.data(), n)) return recognition::kDamagedModel;
        if (!to.write(buffer.data(), n)) return to.failure();
        at += n;
        pace(static_cast<double>(at) / static_cast<double>(in.size()));
    }
    return {};
}

class ConvertWork final : public Work {
public:
    Json run(Context& context) override {
        if (context.output < 0) return failed("Die Umwandlung des Modells hat keine Datei zum Schreiben bekommen.");
        ::setpriority(PRIO_PROCESS, 0, below_window);
        Pacer pace(context);
        recognition::FdWriter out(context.output);
        bool cancelled = false;
        std::string error;
        if (context.record.value("source", "") == "ggml") {
            const int model = context.file("model");
            if (model < 0) return failed(recognition::kNotAWhisperModel);
            recognition::FdReader picked(model);
            error = recognition::check_model(picked);
            if (error == recognition::kDamagedModel) error = damaged_pick;
            if (error.empty()) error = copy(model, out, pace, context, cancelled);
        } else {
            const auto matrices = recognition::matrix_type(context.record.value("matrices", "f16"));
            if (!matrices) return failed("Diese Form eines Modells kennt die App nicht.");
            const auto made = recognition::convert_checkpoint(
                opener(context), out, [&pace](double f) { pace(f); }, [&context] { return context.cancelled(); },
                *matrices);
            cancelled = made.cancelled;
            error = made.ok ? std::string() : made.error;
        }
        if (cancelled) return failed("Abgebrochen.");
        if (!error.empty()) return failed(error);
        if (::fsync(context.output) != 0 && (errno == ENOSPC || errno == EDQUOT))
            return failed(recognition::FdWriter(context.output).failure());
        recognition::FdReader made(context.output);
        if (const std::string problem = recognition::check_model(made); !problem.empty()) return failed(problem);
        return Json{{"ok", true}, {"bytes", made.size()}};
    }
};

}  // namespace

std::unique_ptr<Work> make_convert_work() { return std::make_unique<ConvertWork>(); }

}  // namespace vexlo::media
