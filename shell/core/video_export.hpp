// The burned-in export done natively: the source file is decoded with FFmpeg's
// libraries, HDR is tone-mapped to BT.709, the page's subtitle pictures are
// blended in, the picture is encoded with x264 and muxed into MP4 with the sound
// (AAC copied, any other sound encoded to AAC). The file grows as "<name>.part"
// in the Downloads folder and takes its free final name when it is complete; a
// cancelled, failed or abandoned export leaves nothing behind. In the app the job
// runs in the media process (shell/media), on descriptors the window's process
// opened; the window's process keeps the partial file and names it.
//
// One job runs on a thread of its own. The page hands over the subtitle
// pictures in time order while the job runs; the job waits for the picture of a
// frame's time when the page has not sent it yet, and the page waits while
// enough pictures are queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "part_file.hpp"
#include "subtitle_blend.hpp"
#include "video_export_types.hpp"

struct AVFrame;
struct AVPacket;

namespace vexlo::video_export {

struct Settings {
    std::string source;  // the video file (with source_fd: only its name, a hint at the format)
    std::string folder;  // where the result goes (not with output_fd)
    std::string name;    // the result's name (already made safe)
    std::int64_t bit_rate = 20'000'000;
    // In the media process, which opens no paths: the source opened for reading, and the
    // file to write (its partial file, which the window's process made and names).
    int source_fd = -1;
    int output_fd = -1;
};

// The output size for a display size: the longest side at most 3840, both even.
void output_size(int width, int height, int& out_width, int& out_height);

// What a job may spend on a frame size with `cpus` processors. Memory grows with every
// thread: each of the decoder's threads holds frames of its own, and each of x264's frame
// threads holds frames and a share of its look-ahead. Above 1080p x264 cuts each frame
// into slices instead, which needs no frames per thread, looks ahead fewer frames and
// keeps no B-frames as references.
struct Budget {
    int decoder_threads = 1;
    int encoder_threads = 1;
    bool slices = false;       // x264's slice threads rather than its frame threads
    int lookahead = 0;         // frames x264 looks ahead; 0: its preset's own
    bool b_references = true;  // B-frames as references (x264's B-pyramid), as the preset has it
    int tone_bands = 1;        // rows converted side by side (HDR tone mapping)
};
Budget budget_for(int width, int height, unsigned cpus);

class Job {
public:
    // Opens the source and starts the job; `error` is set (and the job idle) when
    // the source cannot be exported.
    Job(Settings settings, std::string& error);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const Layout& layout() const { return layout_; }

    // Queues a picture; waits while `max_queued` are waiting. False once the job has ended.
    bool add(Picture picture);
    // No more pictures come.
    void pictures_done();
    void cancel();
    Status status() const;

    static constexpr std::size_t max_queued = 4;

    // Where the file is written: a partial file in the folder, or the descriptor given.
    class Output;

private:
    struct Media;
    // The job's thread: the export, then its codecs let go.
    void run();
    void encode_all();
    void encode_picture(AVFrame& decoded);
    void copy_sound(AVPacket& packet);
    // Decodes a packet of sound (null: the end) and encodes what is ready.
    void encode_sound(const AVPacket* packet);
    // Encodes the whole frames of sound waiting; with `last`, also the rest.
    void flush_sound(bool last);
    void push_sound(std::uint8_t** data, int samples);
    // The overlay for source time `t`, or null; waits for the page when it must.
    const subtitle_blend::Overlay* overlay_at(double t);
    void finish(State state, std::string error = {});
    // Removes the unfinished file.
    void drop_part();

    Settings settings_;
    Layout layout_;
    std::unique_ptr<Media> media_;
    std::unique_ptr<Output> part_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Picture> queue_;
    bool pictures_done_ = false;
    bool cancel_ = false;
    Status status_;
    // The overlay in use and the picture it came from.
    subtitle_blend::Overlay overlay_;
    double overlay_to_ = -1;
    double overlay_from_ = 0;
    std::thread thread_;
};

}  // namespace vexlo::video_export
