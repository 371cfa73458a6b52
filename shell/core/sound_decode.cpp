/*
 * Turns the sound stream a player would play into mono float samples at one fixed rate, laid out
 * on the video's timeline, and hands them to a sink in blocks. decode() reads packets and passes
 * each decoded frame to `place`, which compares its timestamp with what is already written and
 * pads, skips or cuts, counting in input samples. Mixer converts what remains and holds back the
 * newest output, so that settle() can trim or pad the whole to the track's length. The converter
 * must be fitted before it converts, and settle() comes last, after the decoder is drained. The
 * sink may already have received samples when an error is returned.
 */
#include "sound_decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

#include "media_input.hpp"

namespace vexlo::sound_decode {

namespace {

// The page's texts for the same failures (speech/audio.js).
constexpr const char* no_sound_text = "Dieses Video hat keine Tonspur.";
constexpr const char* unreadable_text =
    "Der Ton dieses Videos kann nicht gelesen werden; vielleicht ist die Datei beschädigt. Bitte das Video als MP4 mit "
    "AAC-Ton neu speichern und noch einmal wählen.";
// Timestamp jumps smaller than this are jitter, not gaps or overlaps (as the page has it).
constexpr double slack_s = 0.01;
// Counted in samples: both the least amount written at a time before the end and the amount held
// back, about one second at 16 kHz.
constexpr std::size_t chunk = 16384;

// The FFmpeg free functions take the address of a pointer and null it; here that is the deleter's
// own copy. The same holds for the three deleters below.
struct CodecFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The stream a player plays: the first marked default, else the first sound stream.
int played_stream(const AVFormatContext* in) {
    int first = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // With video, sound and default-marked sound at 0, 1 and 2 this returns 2; without the
        // mark it would be 1.
        if (s->disposition & AV_DISPOSITION_DEFAULT) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

// Mixes to one channel and resamples, with placement in input samples as the page does it.
class Mixer {
public:
    Mixer(const Sink& sink) : sink_(sink) {}

    // Sets the converter up for frames like `f`; false when the format cannot be converted.
    bool fit(const AVFrame& f) {
        if (swr_ && f.format == format_ && f.sample_rate == in_rate_ && av_channel_layout_compare(&f.ch_layout, &layout_) == 0)
            return true;
        // The old converter still holds delayed samples, which must come out before those of the
        // new format.
        if (swr_) flush();
        av_channel_layout_uninit(&layout_);
        // A stream may give only a channel count; the converter needs a real layout, so the usual
        // one for that count is used.
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f.ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout_, std::max(1, f.ch_layout.nb_channels));
        else if (av_channel_layout_copy(&layout_, &f.ch_layout) < 0)
            return false;
        format_ = f.format;
        in_rate_ = f.sample_rate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* s = nullptr;
        if (swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_FLT, rate, &layout_, static_cast<AVSampleFormat>(format_), in_rate_,
                                0, nullptr) < 0)
            return false;
        swr_.reset(s);
        const std::vector<double> weights = mono_weights(layout_.nb_channels);
        // The matrix only counts if it is set before swr_init(), and it needs one weight per input
        // channel.
        if (swr_set_matrix(s, weights.data(), layout_.nb_channels) < 0 || swr_init(s) < 0) return false;
        return true;
    }

    // Converts `count` input samples from sample `skip` of `f` (null: silence).
    bool convert(const AVFrame* f, int skip, int count) {
        if (count <= 0) return true;
        const int room = swr_get_out_samples(swr_.get(), count) + 16;
        out_.resize(static_cast<std::size_t>(room));
        std::uint8_t* to[] = {reinterpret_cast<std::uint8_t*>(out_.data())};
        int made;
        if (!f) {
            made = swr_inject_silence(swr_.get(), count) < 0 ? -1 : swr_convert(swr_.get(), to, room, nullptr, 0);
        } else {
            const AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
            const int bytes = av_get_bytes_per_sample(fmt);
            const int channels = f->ch_layout.nb_channels;
            const std::uint8_t* from[AV_NUM_DATA_POINTERS] = {};
            // Planar formats have one pointer per channel, interleaved ones a single pointer for
            // all. Skipping 100 samples of 16-bit stereo moves each plane by 200 bytes, or the one
            // interleaved pointer by 400.
            if (av_sample_fmt_is_planar(fmt)) {
                if (channels > AV_NUM_DATA_POINTERS && !f->extended_data) return false;
                std::vector<const std::uint8_t*> planes(static_cast<std::size_t>(channels));
                for (int c = 0; c < channels; ++c) planes[c] = f->extended_data[c] + static_cast<std::size_t>(skip) * bytes;
                made = swr_convert(swr_.get(), to, room, planes.data(), count);
            } else {
                from[0] = f->extended_data[0] + static_cast<std::size_t>(skip) * bytes * channels;
                made = swr_convert(swr_.get(), to, room, from, count);
            }
        }
        return made >= 0 && put(made);
    }

    // Draws out the resampler's delayed samples and drops the converter, so fit() must run again
    // before the next convert(). Without a converter there is nothing to do.
    bool flush() {
        if (!swr_) return true;
        const int room = swr_get_out_samples(swr_.get(), 0) + 16;
        out_.resize(static_cast<std::size_t>(room));
        std::uint8_t* to[] = {reinterpret_cast<std::uint8_t*>(out_.data())};
        const int made = swr_convert(swr_.get(), to, room, nullptr, 0);
        swr_.reset();
        return made >= 0 && put(made);
    }

    // Silence or a cut so that exactly `total` samples come out, then the rest written.
    bool settle(std::uint64_t total) {
        if (!flush()) return false;
        // For a total of 48000, 47900 samples made get 100 zeros appended, and 48050 lose their
        // last 50.
        if (total > made_) {
            pending_.resize(pending_.size() + static_cast<std::size_t>(total - made_), 0.0f);
            made_ = total;
        } else if (total < made_) {
            // Only what is still held back can be cut: a track longer than its stated length by more keeps it.
            const std::uint64_t cut = std::min<std::uint64_t>(made_ - total, pending_.size());
            pending_.resize(pending_.size() - static_cast<std::size_t>(cut));
            made_ -= cut;
        }
        return drain(true);
    }

    std::uint64_t made() const { return made_; }
    ~Mixer() { av_channel_layout_uninit(&layout_); }

private:
    bool put(int count) {
        pending_.insert(pending_.end(), out_.begin(), out_.begin() + std::max(0, count));
        made_ += static_cast<std::uint64_t>(std::max(0, count));
        return drain(false);
    }
    // Writes what waits, keeping the last chunk back until the end so a final cut can reach it.
    bool drain(bool last) {
        const std::size_t keep = last ? 0 : chunk;
        // Up to 32768 waiting samples stay put; at 32769 the first 16385 are written and 16384
        // remain.
        if (pending_.size() <= keep + chunk && !last) return true;
        const std::size_t n = pending_.size() - keep;
        if (n && !sink_(pending_.data(), n)) return false;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }

    // Only a reference, so the sink must outlive the mixer.
    const Sink& sink_;
    std::unique_ptr<SwrContext, SwrFree> swr_;
    AVChannelLayout layout_{};
    int format_ = -1, in_rate_ = 0;
    std::vector<float> out_, pending_;
    // Output samples so far, including those still waiting in pending_.
    std::uint64_t made_ = 0;
};

}  // namespace

// Six channels get 0.707, 0.707, 1, 0, 0.5, 0.5, and eight get two more of 0.5. Any other count is
// averaged, stereo with 0.5 each; a count of 0 or less yields a single weight of 1.
std::vector<double> mono_weights(int channels) {
    if (channels == 6 || channels == 8) {
        std::vector<double> w{M_SQRT1_2, M_SQRT1_2, 1, 0};
        w.resize(static_cast<std::size_t>(channels), 0.5);
        return w;
    }
    return std::vector<double>(static_cast<std::size_t>(std::max(1, channels)), 1.0 / std::max(1, channels));
}

Result decode(const std::string& path, int fd, const Sink& sink, const Progress& progress) {
    av_log_set_level(AV_LOG_ERROR);
    Result result;
    media_input::Input in = media_input::open(path, fd);
    if (!in || avformat_find_stream_info(in.get(), nullptr) < 0) {
        result.error = unreadable_text;
        return result;
    }
    const int index = played_stream(in.get());
    if (index < 0) {
        result.no_sound = true;
        result.error = no_sound_text;
        return result;
    }
    // The demuxer can then drop the other streams' packets instead of returning them.
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (static_cast<int>(i) != index) in->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = in->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) {
        result.error = unreadable_text;
        return result;
    }
    // The decoder needs the unit of the packet timestamps to correct them when it drops priming
    // samples.
    dec->pkt_timebase = stream->time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
        result.error = unreadable_text;
        return result;
    }
    const double tb = av_q2d(stream->time_base);
    // Where the track ends on the video's timeline: its start (a late track's delay, or the
    // encoder's priming before 0) and its length.
    double end = -1;
    // In units of 1/48000 s, a start of 24000 and a duration of 480000 end at 10.5 s. If neither
    // duration is known, `end` stays -1 and nothing is cut by length.
    if (stream->duration > 0) end = (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time) * tb + stream->duration * tb;
    else if (in->duration > 0) end = static_cast<double>(in->duration) / AV_TIME_BASE;

    Mixer mixer(sink);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::int64_t written = 0;  // input samples placed, at the current input rate
    int in_rate = 0;
    bool failed = false, any = false;
    // Returns true to go on, also for a frame that is dropped, and false when conversion or
    // writing fails.
    const auto place = [&](AVFrame& f) {
        if (f.sample_rate <= 0 || f.nb_samples <= 0) return true;
        if (!mixer.fit(f)) return false;
        // One second placed at 48000 Hz counts as 44100 samples after a change to 44100 Hz.
        if (f.sample_rate != in_rate) {
            // A new rate counts the samples placed so far anew.
            written = in_rate ? static_cast<std::int64_t>(std::llround(written * static_cast<double>(f.sample_rate) / in_rate)) : 0;
            in_rate = f.sample_rate;
        }
        const std::int64_t last = end > 0 ? std::llround(end * in_rate) : INT64_MAX;
        const std::int64_t slack = std::llround(slack_s * in_rate);
        const std::int64_t start = f.best_effort_timestamp == AV_NOPTS_VALUE
                                       ? written
                                       : std::llround(f.best_effort_timestamp * tb * in_rate);
        // With 48000 samples written at 48 kHz, slack is 480. A frame starting at 48100 is simply
        // appended, one at 50000 gets 2000 samples of silence before it, and one at 47000 loses
        // its first 1000.
        const std::int64_t d = start - written;
        std::int64_t skip = 0;
        if (d < -slack) skip = -d;
        else if (d > slack) {
            // Silence stops at the track's end, however late the frame claims to start.
            const std::int64_t pad = std::min(d, std::max<std::int64_t>(0, last - written));
            if (!mixer.convert(nullptr, 0, static_cast<int>(pad))) return false;
            written += pad;
        }
        // With 500 samples left before the end, a frame of 1024 keeps 500; one wholly overlapped
        // or past the end keeps none.
        const std::int64_t kept = std::max<std::int64_t>(0, std::min<std::int64_t>(f.nb_samples - skip, last - written));
        if (skip >= f.nb_samples || kept == 0) return true;
        if (!mixer.convert(&f, static_cast<int>(skip), static_cast<int>(kept))) return false;
        written += kept;
        // Silence alone does not set this, so a track without one usable frame ends as unreadable.
        any = true;
        if (progress && end > 0) progress(std::min(1.0, static_cast<double>(written) / in_rate / end), mixer.made());
        return true;
    };
    const auto receive = [&] {
        for (;;) {
            // Either the decoder wants another packet or it is fully drained; both are a normal
            // end of this loop.
            const int got = avcodec_receive_frame(dec.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got == AVERROR_INVALIDDATA) continue;  // a damaged piece is left out, as players do
            if (got < 0) return false;
            const bool ok = place(*frame);
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
    };
    for (;;) {
        const int read = av_read_frame(in.get(), packet.get());
        if (read < 0) break;  // the end, or a file cut short: what came is kept
        if (packet->stream_index == index) {
            // receive() empties the decoder after each packet, so the next one finds room. A
            // damaged packet is not a failure.
            const int sent = avcodec_send_packet(dec.get(), packet.get());
            if ((sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) || !receive()) failed = true;
        }
        av_packet_unref(packet.get());
        if (failed) break;
    }
    if (!failed) {
        // A null packet starts draining, which brings out the frames the decoder still holds back.
        avcodec_send_packet(dec.get(), nullptr);
        failed = !receive();
    }
    if (failed || !any) {
        result.error = unreadable_text;
        return result;
    }
    // An end at 10.5 s asks for 168000 samples at 16 kHz.
    const std::uint64_t total = end > 0 ? static_cast<std::uint64_t>(std::llround(end * rate)) : mixer.made();
    if (!mixer.settle(total)) {
        result.error = "Der Ton konnte nicht zwischengespeichert werden (kein Platz?).";
        return result;
    }
    // Read after settle(), so padding and cuts are counted.
    result.samples = mixer.made();
    result.duration = end > 0 ? end : static_cast<double>(total) / rate;
    return result;
}

}  // namespace vexlo::sound_decode
