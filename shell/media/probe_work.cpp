// The "probe" kind: what this machine's FFmpeg libraries can do for the page (an
// H.264 encoder for the native export). The window's process asks once at start-up,
// so it never loads the libraries itself. The result also carries what the sandbox
// put in place, as every result does.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

class ProbeWork final : public Work {
public:
    Json run(Context&) override {
        const bool h264 = avcodec_find_encoder_by_name("libx264") || avcodec_find_encoder(AV_CODEC_ID_H264);
        return Json{{"ok", true}, {"h264", h264}};
    }
};

}  // namespace

std::unique_ptr<Work> make_probe_work() { return std::make_unique<ProbeWork>(); }

}  // namespace vexlo::media
