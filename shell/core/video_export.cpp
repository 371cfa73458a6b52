#include "video_export.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}


#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "media_input.hpp"
#include "part_file.hpp"
#include "tonemap.hpp"

namespace vexlo::video_export {

namespace {

constexpr int max_side = 3840;
// Seconds between forced key frames: short enough for editors to seek in.
constexpr double key_interval_s = 2;
constexpr const char* preset = "veryfast";
constexpr const char* unreadable_picture =
    "Das Bild dieses Videos lässt sich nicht lesen; vielleicht ist die Datei beschädigt. Bitte das Video neu speichern und "
    "noch einmal exportieren.";

// A failure the user reads (German), with FFmpeg's own words for the console.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's own words go to standard error; the user reads the step's German sentence, or
// for a step that has none (a short name), what most likely happened.
void check(int code, const char* what) {
    if (code >= 0) return;
    std::fprintf(stderr, "Export: %s (%s)\n", what, av_text(code).c_str());
    const std::string said(what);
    throw Failure(said.ends_with('.') ? said : "Das Video lässt sich nicht umwandeln; vielleicht ist die Datei beschädigt.");
}

template <typename T, void (*Free)(T**)>
struct AvDeleter {
    void operator()(T* p) const { Free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, AvDeleter<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter<AVPacket, av_packet_free>>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvDeleter<AVCodecContext, avcodec_free_context>>;
using SwrPtr = std::unique_ptr<SwrContext, AvDeleter<SwrContext, swr_free>>;

// FFmpeg 6.1 made the bytes of a custom output's write callback const.
#if defined(FF_API_AVIO_WRITE_NONCONST) && !FF_API_AVIO_WRITE_NONCONST
using AvioBytes = const std::uint8_t*;
#else
using AvioBytes = std::uint8_t*;
#endif

}  // namespace

// What the muxer writes into: the partial file the job made, or a descriptor it was given.
class Job::Output {
public:
    virtual ~Output() = default;
    virtual bool write_at(std::uint64_t at, const void* data, std::size_t size, std::string& error) = 0;
    virtual std::uint64_t size() const = 0;
    // The file complete on the disk; its final name, or empty with `error`.
    virtual std::string finish(std::string& error) = 0;
};

namespace {

class PartFileOutput final : public Job::Output {
public:
    explicit PartFileOutput(std::unique_ptr<downloads::PartFile> file) : file_(std::move(file)) {}
    bool write_at(std::uint64_t at, const void* data, std::size_t size, std::string& error) override {
        return file_->write_at(at, data, size, error);
    }
    std::uint64_t size() const override { return file_->size(); }
    std::string finish(std::string& error) override { return file_->finish(error); }

private:
    std::unique_ptr<downloads::PartFile> file_;
};

// The descriptor stays the giver's; the giver names the file once it is complete.
class DescriptorOutput final : public Job::Output {
public:
    DescriptorOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    bool write_at(std::uint64_t at, const void* data, std::size_t size, std::string& error) override {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "Die Datei „" + name_ + "“ konnte nicht geschrieben werden (" + std::strerror(errno) + ")";
                return false;
            }
            bytes += n, size -= static_cast<std::size_t>(n), at += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    std::uint64_t size() const override {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    std::string finish(std::string&) override { return name_; }

private:
    int fd_;
    std::string name_;
};

// The muxer writes through the job's output, by its descriptor: the file is never
// opened again by name.
struct PartOutput {
    Job::Output* file = nullptr;
    std::int64_t at = 0;
    std::string error;  // the first write the disk refused

    static int write(void* opaque, AvioBytes bytes, int size) {
        auto* out = static_cast<PartOutput*>(opaque);
        if (!out->file->write_at(static_cast<std::uint64_t>(out->at), bytes, static_cast<std::size_t>(size), out->error))
            return AVERROR(EIO);
        out->at += size;
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* out = static_cast<PartOutput*>(opaque);
        const auto end = static_cast<std::int64_t>(out->file->size());
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return end;
        case SEEK_SET: break;
        case SEEK_CUR: offset += out->at; break;
        case SEEK_END: offset += end; break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        return out->at = offset;
    }
};

constexpr int output_buffer_size = 1 << 16;

AVIOContext* open_output(PartOutput& out) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(output_buffer_size));
    if (!buffer) return nullptr;
    AVIOContext* pb = avio_alloc_context(buffer, output_buffer_size, 1, &out, nullptr, &PartOutput::write, &PartOutput::seek);
    if (!pb) av_free(buffer);
    return pb;
}

// Writes out what the output holds and frees it; the error of that last write, if any.
int close_output(AVIOContext*& pb) {
    if (!pb) return 0;
    avio_flush(pb);
    const int error = pb->error;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return error;
}

struct OutputCloser {
    void operator()(AVFormatContext* p) const {
        close_output(p->pb);
        avformat_free_context(p);
    }
};
struct FifoFree {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
struct SwsFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

FramePtr new_frame(int format, int width, int height) {
    FramePtr f{av_frame_alloc()};
    f->format = format;
    f->width = width;
    f->height = height;
    check(av_frame_get_buffer(f.get(), 0), "Bildpuffer");
    return f;
}

// Degrees clockwise the stored picture must be turned to stand upright: 0, 90, 180 or 270.
int upright_turn(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 0;
    const int turn = static_cast<int>(std::lround(angle / 90)) * 90;
    return ((turn % 360) + 360) % 360;
}

// Turns an 8-bit plane clockwise by `turn` degrees into `out` (whose size is the turned one).
void turn_plane(const std::uint8_t* in, int in_stride, int w, int h, std::uint8_t* out, int out_stride, int turn) {
    constexpr int block = 32;  // keeps both planes' rows in the cache while turning
    for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
            const int ey = std::min(h, by + block), ex = std::min(w, bx + block);
            for (int y = by; y < ey; ++y) {
                const std::uint8_t* row = in + static_cast<std::size_t>(y) * in_stride;
                for (int x = bx; x < ex; ++x) {
                    int ox, oy;
                    if (turn == 90) ox = h - 1 - y, oy = x;
                    else if (turn == 180) ox = w - 1 - x, oy = h - 1 - y;
                    else ox = y, oy = w - 1 - x;  // 270
                    out[static_cast<std::size_t>(oy) * out_stride + ox] = row[x];
                }
            }
        }
    }
}

bool is_hdr(AVColorTransferCharacteristic trc) {
    return trc == AVCOL_TRC_ARIB_STD_B67 || trc == AVCOL_TRC_SMPTE2084;
}

// The HDR transfer a video is coded with: the one its container's colour atom names, else
// the one its stream's own colour description names; unspecified for SDR. FFmpeg gives the
// stream's description the last word (a stream that names no colours even takes the
// container's HLG away), so both are looked at, as the page's preview does: a file that
// names HLG or PQ in either place is HDR.
AVColorTransferCharacteristic hdr_transfer(AVColorTransferCharacteristic container, AVColorTransferCharacteristic stream) {
    if (is_hdr(container)) return container;
    return is_hdr(stream) ? stream : AVCOL_TRC_UNSPECIFIED;
}

// The mastering peak of a PQ stream in cd/m², 1000 when the file does not say.
double mastering_peak(const AVStream* stream) {
    if (const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
        light && light->MaxCLL > 0)
        return light->MaxCLL;
    if (const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
        display && display->has_luminance)
        return av_q2d(display->max_luminance);
    return 1000;
}

subtitle_blend::Matrix matrix_of(AVColorSpace space, int height, bool full_range) {
    switch (space) {
    case AVCOL_SPC_BT709: return {0.2126, 0.0722, full_range};
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return {0.299, 0.114, full_range};
    case AVCOL_SPC_BT2020_NCL: return {0.2627, 0.0593, full_range};
    default:
        // Untagged pictures are taken as players take them: BT.709 from 720 lines up.
        return height >= 720 ? subtitle_blend::Matrix{0.2126, 0.0722, full_range}
                             : subtitle_blend::Matrix{0.299, 0.114, full_range};
    }
}

}  // namespace

Budget budget_for(int width, int height, unsigned cpus) {
    const int n = static_cast<int>(std::clamp(cpus, 1u, 64u));
    Budget b;
    b.slices = static_cast<std::int64_t>(width) * height > 1920 * 1088;
    // Each decoder thread holds frames of its own (25 MB each for 10-bit 4K); two keep
    // ahead of the encoder at every size.
    b.decoder_threads = std::min(n, 2);
    // Frame threads: up to half again the processors, as x264 itself would take, but no
    // more than 10, about 20 MiB each at 1080p: with 10, a 1080p export on 15 processors
    // is as fast as ffmpeg's with all of x264's own. Slices: one per processor up to 8.
    b.encoder_threads = b.slices ? std::min(n, 8) : std::min(n + n / 2, 10);
    // A 4K frame looked ahead takes about 25 MiB; half the preset's 10 frames cost 0.3 dB
    // on a detailed camera pan at 20 Mbit/s.
    b.lookahead = b.slices ? 5 : 0;
    // A 4K reference frame with its half-pixel planes takes about 40 MiB. Without B-frames
    // as references a 4K export takes 85 MiB less, and its PSNR was as good or a little
    // better on a camera pan and on grain, at 20 and 40 Mbit/s.
    b.b_references = !b.slices;
    b.tone_bands = std::min(n, 8);
    return b;
}

void output_size(int width, int height, int& out_width, int& out_height) {
    const double s = std::min(1.0, static_cast<double>(max_side) / std::max(width, height));
    out_width = static_cast<int>(std::floor(width * s / 2 + 0.5)) * 2;
    out_height = static_cast<int>(std::floor(height * s / 2 + 0.5)) * 2;
}

// ------------------------------------------------------------------ media

struct Job::Media {
    media_input::Input in;
    std::unique_ptr<AVFormatContext, OutputCloser> out;
    int video_index = -1, audio_index = -1;
    AVStream* video_out = nullptr;
    AVStream* audio_out = nullptr;
    CodecPtr video_dec, video_enc, audio_dec, audio_enc;
    SwrPtr resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    std::unique_ptr<SwsContext, SwsFree> scaler;
    std::unique_ptr<tonemap::Converter> tone;
    Budget budget;
    int turn = 0;
    int work_w = 0, work_h = 0;  // the frame before it is turned upright
    bool hdr = false;
    bool full_range = false;
    subtitle_blend::Matrix matrix;
    std::int64_t zero = 0;  // the file's start, AV_TIME_BASE units
    std::int64_t last_video_pts = AV_NOPTS_VALUE;
    std::int64_t audio_next = AV_NOPTS_VALUE;  // in samples
    std::int64_t audio_skip = 0;               // samples before the start to drop
    bool audio_copy = false;
    PartOutput part_output;
};

// ------------------------------------------------------------------ job

Job::Job(Settings settings, std::string& error) : settings_(std::move(settings)), media_(std::make_unique<Media>()) {
    // x264 and the demuxers report every file they open; only errors are worth standard error.
    av_log_set_level(AV_LOG_ERROR);
    Media& m = *media_;
    try {
        m.in = media_input::open(settings_.source, settings_.source_fd);
        if (!m.in) throw Failure("Das Video lässt sich nicht öffnen.");
        AVFormatContext* in = m.in.get();
        // What the container says of each stream's colours, before the decoders' view of
        // the streams replaces it.
        std::vector<AVColorTransferCharacteristic> named;
        for (unsigned i = 0; i < in->nb_streams; ++i) named.push_back(in->streams[i]->codecpar->color_trc);
        check(avformat_find_stream_info(in, nullptr), "Das Video lässt sich nicht lesen.");
        m.video_index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m.video_index < 0) throw Failure("Das Video hat kein Bild.");
        m.audio_index = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, m.video_index, nullptr, 0);
        m.zero = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;

        AVStream* vs = in->streams[m.video_index];
        const AVCodec* vdec = avcodec_find_decoder(vs->codecpar->codec_id);
        if (!vdec) throw Failure("Für das Bild dieses Videos fehlt ein Decoder.");
        m.video_dec.reset(avcodec_alloc_context3(vdec));
        check(avcodec_parameters_to_context(m.video_dec.get(), vs->codecpar), "Decoder");
        m.budget = budget_for(vs->codecpar->width, vs->codecpar->height, std::thread::hardware_concurrency());
        m.video_dec->thread_count = m.budget.decoder_threads;
        m.video_dec->pkt_timebase = vs->time_base;
        check(avcodec_open2(m.video_dec.get(), vdec, nullptr), "Für das Bild dieses Videos fehlt ein Decoder.");

        // The picture as it is shown: square pixels, turned upright.
        const AVCodecParameters* vp = vs->codecpar;
        const AVRational sar = av_guess_sample_aspect_ratio(in, vs, nullptr);
        int disp_w = vp->width, disp_h = vp->height;
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
            disp_w = static_cast<int>(std::lround(vp->width * av_q2d(sar)));
        m.turn = upright_turn(vs);
        if (m.turn % 180) std::swap(disp_w, disp_h);
        output_size(disp_w, disp_h, layout_.width, layout_.height);
        m.work_w = m.turn % 180 ? layout_.height : layout_.width;
        m.work_h = m.turn % 180 ? layout_.width : layout_.height;
        const auto index = static_cast<std::size_t>(m.video_index);
        const AVColorTransferCharacteristic hdr =
            hdr_transfer(index < named.size() ? named[index] : AVCOL_TRC_UNSPECIFIED, vp->color_trc);
        m.hdr = is_hdr(hdr);
        m.full_range = !m.hdr && vp->color_range == AVCOL_RANGE_JPEG;
        if (m.hdr) {
            m.tone = std::make_unique<tonemap::Converter>(tonemap::Source{
                hdr == AVCOL_TRC_ARIB_STD_B67 ? tonemap::Transfer::hlg : tonemap::Transfer::pq, mastering_peak(vs)});
        }
        // Full-range sources are made limited range on the way: players and editors expect it.
        m.matrix = m.hdr ? subtitle_blend::Matrix{} : matrix_of(vp->color_space, layout_.height, false);
        layout_.hdr = m.hdr;
        layout_.duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE
                                             : vs->duration * av_q2d(vs->time_base);
    } catch (const std::exception& e) {
        error = e.what();
        return;
    }
    status_.duration = layout_.duration;
    if (settings_.output_fd >= 0) {
        part_ = std::make_unique<DescriptorOutput>(settings_.output_fd, settings_.name);
    } else {
        auto file = downloads::PartFile::create(settings_.folder, settings_.name, error);
        if (!file) return;
        part_ = std::make_unique<PartFileOutput>(std::move(file));
    }
    thread_ = std::thread([this] { run(); });
}

Job::~Job() {
    cancel();
    if (thread_.joinable()) thread_.join();
    media_.reset();  // its output writes into the partial file
    drop_part();
}

void Job::drop_part() { part_.reset(); }

bool Job::add(Picture picture) {
    std::unique_lock lock(mutex_);
    // A band of rows right below the last picture of the same span belongs to it.
    if (!queue_.empty()) {
        Picture& last = queue_.back();
        if (!last.complete && last.from == picture.from && last.to == picture.to && last.x == picture.x && last.w == picture.w &&
            last.y + last.h == picture.y) {
            last.rgba.insert(last.rgba.end(), picture.rgba.begin(), picture.rgba.end());
            last.h += picture.h;
            last.complete = picture.complete;
            changed_.notify_all();
            return status_.state == State::running && !cancel_;
        }
    }
    changed_.wait(lock, [this] { return queue_.size() < max_queued || status_.state != State::running || cancel_; });
    if (status_.state != State::running || cancel_) return false;
    queue_.push_back(std::move(picture));
    changed_.notify_all();
    return true;
}

void Job::pictures_done() {
    std::lock_guard lock(mutex_);
    pictures_done_ = true;
    changed_.notify_all();
}

void Job::cancel() {
    std::lock_guard lock(mutex_);
    cancel_ = true;
    changed_.notify_all();
}

Status Job::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Job::finish(State state, std::string error) {
    std::lock_guard lock(mutex_);
    status_.state = state;
    status_.error = std::move(error);
    queue_.clear();
    changed_.notify_all();
}

const subtitle_blend::Overlay* Job::overlay_at(double t) {
    if (t >= overlay_from_ && t < overlay_to_) return &overlay_;
    Picture next;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!queue_.empty() && queue_.front().complete && queue_.front().to <= t) queue_.pop_front();
            if ((!queue_.empty() && queue_.front().complete) || pictures_done_ || cancel_) break;
            status_.waiting = true;
            changed_.wait(lock);
            status_.waiting = false;
        }
        if (queue_.empty() || !queue_.front().complete || queue_.front().from > t) {
            changed_.notify_all();
            return nullptr;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
    }
    overlay_ = subtitle_blend::weigh(next.rgba.data(), next.x, next.y, next.w, next.h, media_->matrix);
    overlay_from_ = next.from;
    overlay_to_ = next.to;
    return &overlay_;
}

// ------------------------------------------------------------------ the run

namespace {

// Writes the encoder's waiting packets into the file.
void drain(AVCodecContext* enc, AVFormatContext* out, AVStream* stream) {
    PacketPtr pkt{av_packet_alloc()};
    for (;;) {
        const int got = avcodec_receive_packet(enc, pkt.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        check(got, "Kodieren");
        av_packet_rescale_ts(pkt.get(), enc->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        check(av_interleaved_write_frame(out, pkt.get()), "Die Datei konnte nicht geschrieben werden.");
    }
}

}  // namespace

void Job::run() {
    encode_all();
    // A finished job keeps its layout and status, not its codecs: x264's frames alone
    // take hundreds of MiB at 4K, and the page may ask for the status only later.
    Media& m = *media_;
    m.video_enc.reset();
    m.video_dec.reset();
    m.audio_enc.reset();
    m.audio_dec.reset();
    m.scaler.reset();
    m.fifo.reset();
    m.out.reset();
    m.in.reset();
#ifdef __GLIBC__
    // The freed frames are large, and glibc keeps freed memory for the next allocation
    // unless asked to give it back.
    malloc_trim(0);
#endif
}

void Job::encode_all() {
    Media& m = *media_;
    try {
        AVFormatContext* out = nullptr;
        check(avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr), "Ausgabe");
        m.out.reset(out);
        AVStream* vs = m.in->streams[m.video_index];

        // ---- picture encoder
        const AVCodec* venc = avcodec_find_encoder_by_name("libx264");
        if (!venc) venc = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!venc) throw Failure("Auf diesem Rechner fehlt ein H.264-Encoder.");
        m.video_enc.reset(avcodec_alloc_context3(venc));
        AVCodecContext* ve = m.video_enc.get();
        ve->width = layout_.width;
        ve->height = layout_.height;
        ve->pix_fmt = AV_PIX_FMT_YUV420P;
        ve->sample_aspect_ratio = {1, 1};
        ve->time_base = vs->time_base;
        const AVRational rate = av_guess_frame_rate(m.in.get(), vs, nullptr);
        ve->framerate = rate;
        const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
        ve->gop_size = std::max(1, static_cast<int>(std::lround(fps * key_interval_s)));
        ve->bit_rate = settings_.bit_rate;
        ve->thread_count = m.budget.encoder_threads;
        ve->thread_type = m.budget.slices ? FF_THREAD_SLICE : FF_THREAD_FRAME;
        if (m.hdr) {
            ve->color_primaries = AVCOL_PRI_BT709;
            ve->color_trc = AVCOL_TRC_BT709;
            ve->colorspace = AVCOL_SPC_BT709;
        } else if (vs->codecpar->color_space == AVCOL_SPC_UNSPECIFIED) {
            // Untagged sources are labelled as they were blended (matrix_of), so players agree.
            const bool hd = layout_.height >= 720;
            ve->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
            ve->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
            ve->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        } else {
            ve->color_primaries = vs->codecpar->color_primaries;
            ve->color_trc = vs->codecpar->color_trc;
            ve->colorspace = vs->codecpar->color_space;
        }
        ve->color_range = AVCOL_RANGE_MPEG;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) ve->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(ve->priv_data, "preset", preset, 0);
        av_opt_set(ve->priv_data, "profile", "high", 0);
        if (m.budget.lookahead > 0) av_opt_set_int(ve->priv_data, "rc-lookahead", m.budget.lookahead, 0);
        if (!m.budget.b_references) av_opt_set(ve->priv_data, "b-pyramid", "none", 0);
        check(avcodec_open2(ve, venc, nullptr), "Der H.264-Encoder lässt sich nicht starten.");
        m.video_out = avformat_new_stream(out, nullptr);
        check(avcodec_parameters_from_context(m.video_out->codecpar, ve), "Ausgabe");
        m.video_out->time_base = ve->time_base;

        // ---- sound: AAC is copied; anything else is decoded and encoded to AAC
        if (m.audio_index >= 0) {
            AVStream* as = m.in->streams[m.audio_index];
            m.audio_copy = as->codecpar->codec_id == AV_CODEC_ID_AAC;
            m.audio_out = avformat_new_stream(out, nullptr);
            if (m.audio_copy) {
                check(avcodec_parameters_copy(m.audio_out->codecpar, as->codecpar), "Ton");
                m.audio_out->codecpar->codec_tag = 0;
                m.audio_out->time_base = as->time_base;
            } else {
                const AVCodec* adec = avcodec_find_decoder(as->codecpar->codec_id);
                const AVCodec* aenc = avcodec_find_encoder(AV_CODEC_ID_AAC);
                if (!adec || !aenc) throw Failure("Der Ton dieses Videos lässt sich nicht umwandeln.");
                m.audio_dec.reset(avcodec_alloc_context3(adec));
                check(avcodec_parameters_to_context(m.audio_dec.get(), as->codecpar), "Ton");
                m.audio_dec->pkt_timebase = as->time_base;
                check(avcodec_open2(m.audio_dec.get(), adec, nullptr), "Der Ton dieses Videos lässt sich nicht lesen.");
                m.audio_enc.reset(avcodec_alloc_context3(aenc));
                AVCodecContext* ae = m.audio_enc.get();
                int rate_hz = m.audio_dec->sample_rate;
                bool supported = false;
                for (const int* r = aenc->supported_samplerates; r && *r; ++r) supported |= *r == rate_hz;
                if (!supported) rate_hz = 48000;
                ae->sample_rate = rate_hz;
                ae->sample_fmt = AV_SAMPLE_FMT_FLTP;
                if (m.audio_dec->ch_layout.nb_channels > 0 && m.audio_dec->ch_layout.nb_channels <= 8 &&
                    m.audio_dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
                    check(av_channel_layout_copy(&ae->ch_layout, &m.audio_dec->ch_layout), "Ton");
                else
                    av_channel_layout_default(&ae->ch_layout, 2);
                ae->bit_rate = ae->ch_layout.nb_channels > 2 ? 384'000 : 192'000;
                ae->time_base = {1, rate_hz};
                if (out->oformat->flags & AVFMT_GLOBALHEADER) ae->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                check(avcodec_open2(ae, aenc, nullptr), "Der AAC-Encoder lässt sich nicht starten.");
                check(avcodec_parameters_from_context(m.audio_out->codecpar, ae), "Ton");
                m.audio_out->time_base = ae->time_base;
                AVChannelLayout in_layout{};
                if (m.audio_dec->ch_layout.nb_channels > 0) av_channel_layout_copy(&in_layout, &m.audio_dec->ch_layout);
                else av_channel_layout_default(&in_layout, 2);
                SwrContext* swr = nullptr;
                check(swr_alloc_set_opts2(&swr, &ae->ch_layout, ae->sample_fmt, ae->sample_rate, &in_layout,
                                          m.audio_dec->sample_fmt, m.audio_dec->sample_rate, 0, nullptr),
                      "Ton");
                av_channel_layout_uninit(&in_layout);
                m.resampler.reset(swr);
                check(swr_init(swr), "Ton");
                m.fifo.reset(av_audio_fifo_alloc(ae->sample_fmt, ae->ch_layout.nb_channels, ae->frame_size * 4));
            }
        }

        m.part_output.file = part_.get();
        out->pb = open_output(m.part_output);
        if (!out->pb) throw Failure("Die Datei konnte nicht angelegt werden.");
        check(avformat_write_header(out, nullptr), "Die Datei konnte nicht angelegt werden.");

        PacketPtr pkt{av_packet_alloc()};
        FramePtr decoded{av_frame_alloc()};
        bool eof = false;
        while (!eof) {
            {
                std::lock_guard lock(mutex_);
                if (cancel_) break;
            }
            const int read = av_read_frame(m.in.get(), pkt.get());
            eof = read == AVERROR_EOF;
            if (read < 0 && !eof) check(read, "Das Video lässt sich nicht bis zum Ende lesen; vielleicht ist die Datei beschädigt.");
            if (eof || pkt->stream_index == m.video_index) {
                check(avcodec_send_packet(m.video_dec.get(), eof ? nullptr : pkt.get()), unreadable_picture);
                for (;;) {
                    const int got = avcodec_receive_frame(m.video_dec.get(), decoded.get());
                    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
                    check(got, unreadable_picture);
                    encode_picture(*decoded);
                    av_frame_unref(decoded.get());
                }
            }
            if (m.audio_out && (eof || pkt->stream_index == m.audio_index)) {
                if (m.audio_copy) {
                    if (!eof) copy_sound(*pkt);
                } else {
                    encode_sound(eof ? nullptr : pkt.get());
                }
            }
            av_packet_unref(pkt.get());
        }
        {
            std::lock_guard lock(mutex_);
            if (cancel_) {
                close_output(out->pb);
                drop_part();
                status_.state = State::cancelled;
                changed_.notify_all();
                return;
            }
        }
        check(avcodec_send_frame(m.video_enc.get(), nullptr), "Kodieren");
        drain(m.video_enc.get(), out, m.video_out);
        if (m.audio_enc) {
            flush_sound(true);
            check(avcodec_send_frame(m.audio_enc.get(), nullptr), "Ton");
            drain(m.audio_enc.get(), out, m.audio_out);
        }
        check(av_write_trailer(out), "Die Datei konnte nicht fertig geschrieben werden.");
        check(close_output(out->pb), "Die Datei konnte nicht fertig geschrieben werden.");
        const std::uint64_t size = part_->size();
        std::string error;
        const std::string name = part_->finish(error);
        drop_part();
        if (name.empty()) throw Failure(error);
        std::lock_guard lock(mutex_);
        status_.name = name;
        status_.size = size;
        status_.state = State::done;
        changed_.notify_all();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Export: %s\n", e.what());
        if (m.out) close_output(m.out->pb);
        if (!m.part_output.error.empty()) std::fprintf(stderr, "Export: %s\n", m.part_output.error.c_str());
        drop_part();
        finish(State::failed, e.what());
    }
}

}  // namespace vexlo::video_export

namespace vexlo::video_export {

void Job::encode_picture(AVFrame& decoded) {
    Media& m = *media_;
    const AVStream* vs = m.in->streams[m.video_index];
    std::int64_t pts = decoded.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = m.last_video_pts == AV_NOPTS_VALUE ? 0 : m.last_video_pts + 1;
    pts -= av_rescale_q(m.zero, AV_TIME_BASE_Q, vs->time_base);
    // The encoder refuses a time that does not move on.
    if (m.last_video_pts != AV_NOPTS_VALUE && pts <= m.last_video_pts) pts = m.last_video_pts + 1;
    m.last_video_pts = pts;
    const double t = pts * av_q2d(vs->time_base);

    // The picture in 8-bit 4:2:0 at the size it has before it is turned upright.
    FramePtr work{av_frame_alloc()};
    const auto scale_into = [&](AVFrame& target, bool full_in) {
        m.scaler.reset(sws_getCachedContext(m.scaler.release(), decoded.width, decoded.height,
                                            static_cast<AVPixelFormat>(decoded.format), target.width, target.height,
                                            static_cast<AVPixelFormat>(target.format), SWS_BICUBIC, nullptr, nullptr,
                                            nullptr));
        if (!m.scaler) throw Failure("Das Bildformat dieses Videos wird nicht unterstützt.");
        const int* coefficients = sws_getCoefficients(decoded.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT
                                                                                                   : decoded.colorspace);
        sws_setColorspaceDetails(m.scaler.get(), coefficients, full_in, coefficients, 0, 0, 1 << 16, 1 << 16);
        sws_scale(m.scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, target.data, target.linesize);
    };
    if (m.hdr) {
        const AVFrame* ten = &decoded;
        FramePtr scaled;
        if (decoded.format != AV_PIX_FMT_YUV420P10LE || decoded.width != m.work_w || decoded.height != m.work_h) {
            scaled = new_frame(AV_PIX_FMT_YUV420P10LE, m.work_w, m.work_h);
            scale_into(*scaled, false);
            ten = scaled.get();
        }
        work = new_frame(AV_PIX_FMT_YUV420P, m.work_w, m.work_h);
        const tonemap::Planes<const std::uint16_t> in{
            reinterpret_cast<const std::uint16_t*>(ten->data[0]), reinterpret_cast<const std::uint16_t*>(ten->data[1]),
            reinterpret_cast<const std::uint16_t*>(ten->data[2]), ten->linesize[0] / 2, ten->linesize[1] / 2};
        const tonemap::Planes<std::uint8_t> out{work->data[0], work->data[1], work->data[2], work->linesize[0],
                                                work->linesize[1]};
        // Bands of rows side by side: the conversion costs more than the encoding.
        const int bands = m.budget.tone_bands;
        std::vector<std::thread> others;
        const auto row = [&](int band) { return (m.work_h / 2 * band / bands) * 2; };
        for (int band = 1; band < bands; ++band)
            others.emplace_back([&, band] { m.tone->convert(in, out, m.work_w, row(band), row(band + 1)); });
        m.tone->convert(in, out, m.work_w, 0, row(1));
        for (std::thread& other : others) other.join();
    } else if (decoded.format == AV_PIX_FMT_YUV420P && decoded.width == m.work_w && decoded.height == m.work_h &&
               decoded.color_range != AVCOL_RANGE_JPEG) {
        check(av_frame_ref(work.get(), &decoded), "Bild");
    } else {
        work = new_frame(AV_PIX_FMT_YUV420P, m.work_w, m.work_h);
        scale_into(*work, decoded.color_range == AVCOL_RANGE_JPEG || decoded.format == AV_PIX_FMT_YUVJ420P);
    }
    if (m.turn) {
        FramePtr turned = new_frame(AV_PIX_FMT_YUV420P, layout_.width, layout_.height);
        for (int p = 0; p < 3; ++p) {
            const int w = p ? m.work_w / 2 : m.work_w, h = p ? m.work_h / 2 : m.work_h;
            turn_plane(work->data[p], work->linesize[p], w, h, turned->data[p], turned->linesize[p], m.turn);
        }
        work = std::move(turned);
    }
    if (const subtitle_blend::Overlay* overlay = overlay_at(t); overlay && overlay->w > 0) {
        check(av_frame_make_writable(work.get()), "Bild");
        subtitle_blend::blend({work->data[0], work->data[1], work->data[2], work->linesize[0], work->linesize[1],
                               layout_.width, layout_.height},
                              *overlay);
    }
    work->pts = pts;
    work->pict_type = AV_PICTURE_TYPE_NONE;
    check(avcodec_send_frame(m.video_enc.get(), work.get()), "Kodieren");
    drain(m.video_enc.get(), m.out.get(), m.video_out);
    std::lock_guard lock(mutex_);
    status_.at = t;
    ++status_.frames;
}

void Job::copy_sound(AVPacket& packet) {
    Media& m = *media_;
    const AVStream* as = m.in->streams[m.audio_index];
    const std::int64_t zero = av_rescale_q(m.zero, AV_TIME_BASE_Q, as->time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts -= zero;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts -= zero;
    av_packet_rescale_ts(&packet, as->time_base, m.audio_out->time_base);
    packet.stream_index = m.audio_out->index;
    packet.pos = -1;
    check(av_interleaved_write_frame(m.out.get(), &packet), "Die Datei konnte nicht geschrieben werden.");
}

void Job::push_sound(std::uint8_t** data, int samples) {
    Media& m = *media_;
    const int drop = static_cast<int>(std::min<std::int64_t>(m.audio_skip, samples));
    m.audio_skip -= drop;
    if (samples - drop <= 0) return;
    std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const int channels = m.audio_enc->ch_layout.nb_channels;
    for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c) planes[c] = data[c] + drop * sizeof(float);
    if (av_audio_fifo_write(m.fifo.get(), reinterpret_cast<void**>(planes), samples - drop) < samples - drop)
        throw Failure("Ton: kein Speicher");
}

void Job::encode_sound(const AVPacket* packet) {
    Media& m = *media_;
    const AVStream* as = m.in->streams[m.audio_index];
    const int sent = avcodec_send_packet(m.audio_dec.get(), packet);
    if (sent == AVERROR_INVALIDDATA) return;  // a damaged piece of sound is left out, as players do
    check(sent, "Der Ton dieses Videos lässt sich nicht lesen.");
    FramePtr frame{av_frame_alloc()};
    AVCodecContext* ae = m.audio_enc.get();
    for (;;) {
        const int got = avcodec_receive_frame(m.audio_dec.get(), frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got == AVERROR_INVALIDDATA) continue;
        check(got, "Der Ton dieses Videos lässt sich nicht lesen.");
        if (m.audio_next == AV_NOPTS_VALUE) {
            // Sound that starts late keeps its place; samples before the start are dropped.
            std::int64_t start = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
            start -= av_rescale_q(m.zero, AV_TIME_BASE_Q, as->time_base);
            const std::int64_t at = av_rescale_q(start, as->time_base, AVRational{1, ae->sample_rate});
            m.audio_next = std::max<std::int64_t>(at, 0);
            m.audio_skip = std::max<std::int64_t>(-at, 0);
        }
        const int room = swr_get_out_samples(m.resampler.get(), frame->nb_samples);
        FramePtr converted{av_frame_alloc()};
        converted->format = ae->sample_fmt;
        converted->nb_samples = std::max(room, 1);
        check(av_channel_layout_copy(&converted->ch_layout, &ae->ch_layout), "Ton");
        check(av_frame_get_buffer(converted.get(), 0), "Ton");
        const int made = swr_convert(m.resampler.get(), converted->data, room,
                                     const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        check(made, "Ton");
        push_sound(converted->data, made);
        av_frame_unref(frame.get());
        flush_sound(false);
    }
}

void Job::flush_sound(bool last) {
    Media& m = *media_;
    AVCodecContext* ae = m.audio_enc.get();
    if (last) {
        const int room = swr_get_out_samples(m.resampler.get(), 0);
        if (room > 0) {
            FramePtr rest{av_frame_alloc()};
            rest->format = ae->sample_fmt;
            rest->nb_samples = room;
            check(av_channel_layout_copy(&rest->ch_layout, &ae->ch_layout), "Ton");
            check(av_frame_get_buffer(rest.get(), 0), "Ton");
            const int made = swr_convert(m.resampler.get(), rest->data, room, nullptr, 0);
            if (made > 0) push_sound(rest->data, made);
        }
    }
    const int size = ae->frame_size > 0 ? ae->frame_size : 1024;
    while (av_audio_fifo_size(m.fifo.get()) >= size || (last && av_audio_fifo_size(m.fifo.get()) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(m.fifo.get()));
        FramePtr frame{av_frame_alloc()};
        frame->format = ae->sample_fmt;
        frame->nb_samples = n;
        frame->sample_rate = ae->sample_rate;
        check(av_channel_layout_copy(&frame->ch_layout, &ae->ch_layout), "Ton");
        check(av_frame_get_buffer(frame.get(), 0), "Ton");
        av_audio_fifo_read(m.fifo.get(), reinterpret_cast<void**>(frame->data), n);
        frame->pts = m.audio_next == AV_NOPTS_VALUE ? 0 : m.audio_next;
        m.audio_next = frame->pts + n;
        check(avcodec_send_frame(ae, frame.get()), "Ton");
        drain(ae, m.out.get(), m.audio_out);
    }
}

}  // namespace vexlo::video_export
