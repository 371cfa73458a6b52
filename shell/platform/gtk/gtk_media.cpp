// The media capabilities of WebKitGTK, read from GStreamer's plug-in registry
// (the same registry, and the same GST_* variables, that the web process uses).
#include <gst/gst.h>

#include <initializer_list>
#include <string_view>

#include "../web_host.hpp"

namespace vexlo::platform {

namespace {

struct Capability {
    const char* key;
    const char* label;
    // Elements that serve it; WebKit takes the highest-ranked one present.
    std::initializer_list<const char*> elements;
    // An element WebKit needs beside it (its H.264 encoders need the parser).
    const char* companion;
    // The package that brings the first element (and the companion).
    const char* package;
};

// The elements WebKit's media player and WebCodecs use for what the page does:
// play and demux MP4/MOV, decode H.264 and AAC, encode the export.
constexpr Capability capabilities[] = {
    {"demuxer", "MP4-Demuxer", {"qtdemux"}, nullptr, "gstreamer1.0-plugins-good"},
    {"h264Decoder", "H.264-Decoder", {"avdec_h264", "openh264dec", "vah264dec", "vaapih264dec"}, nullptr,
     "gstreamer1.0-libav"},
    {"aacDecoder", "AAC-Decoder", {"avdec_aac", "faad", "fdkaacdec"}, nullptr, "gstreamer1.0-libav"},
    {"h264Encoder", "H.264-Encoder", {"openh264enc", "x264enc", "vah264enc", "vah264lpenc", "omxh264enc"}, "h264parse",
     "gstreamer1.0-plugins-bad"},
    {"vp9Encoder", "VP9-Encoder", {"vp9enc"}, nullptr, "gstreamer1.0-plugins-good"},
    {"vp8Encoder", "VP8-Encoder", {"vp8enc"}, nullptr, "gstreamer1.0-plugins-good"},
};

// The element's rank when the registry has it at a rank WebKit accepts, else -1.
int usable_rank(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return -1;
    const guint rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    return rank >= GST_RANK_MARGINAL ? static_cast<int>(rank) : -1;
}

std::string best_element(const Capability& capability) {
    if (capability.companion && usable_rank(capability.companion) < 0) return {};
    std::string best;
    int best_rank = -1;
    for (const char* name : capability.elements) {
        const int rank = usable_rank(name);
        if (rank > best_rank) {
            best = name;
            best_rank = rank;
        }
    }
    return best;
}

}  // namespace

std::optional<media::Report> probe_media() {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    media::Report report;
    for (const Capability& c : capabilities) report.push_back({c.key, c.label, best_element(c), c.package});
    return report;
}

}  // namespace vexlo::platform
