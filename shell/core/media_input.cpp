/*
 * Opens a media file for FFmpeg, either by path or through a descriptor wrapped in a custom
 * AVIOContext. In the second case a heap-allocated Reader holds the descriptor and its own
 * position, and FFmpeg calls its read and seek functions while demuxing. Closer tells the two
 * cases apart by the custom I/O flag and frees the extra parts. The descriptor itself stays open;
 * closing it is the caller's task.
 */
#include "media_input.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vexlo::media_input {

namespace {

constexpr int buffer_size = 1 << 16;

struct Reader {
    int fd;
    std::int64_t at = 0;

    static int read(void* opaque, std::uint8_t* to, int size) {
        auto* r = static_cast<Reader*>(opaque);
        for (;;) {
            // pread leaves the descriptor's own offset alone, so duplicates that share that offset
            // do not disturb each other.
            const ssize_t n = ::pread(r->fd, to, static_cast<std::size_t>(size), static_cast<off_t>(r->at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return AVERROR(errno);
            if (n == 0) return AVERROR_EOF;
            r->at += n;
            return static_cast<int>(n);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* r = static_cast<Reader*>(opaque);
        struct stat info {};
        const std::int64_t end = ::fstat(r->fd, &info) == 0 ? info.st_size : -1;
        // FFmpeg may add the force bit to any mode, so it is masked off first. AVSEEK_SIZE asks
        // for the file size and must not move the position.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return end;
        case SEEK_SET: break;
        case SEEK_CUR: offset += r->at; break;
        case SEEK_END:
            if (end < 0) return AVERROR(EINVAL);
            offset += end;
            break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        return r->at = offset;
    }
};

}  // namespace

void Closer::operator()(AVFormatContext* context) const {
    const bool custom = context && (context->flags & AVFMT_FLAG_CUSTOM_IO);
    // The pointer is saved first because closing frees the context, yet leaves a custom pb to its
    // owner.
    AVIOContext* pb = custom ? context->pb : nullptr;
    avformat_close_input(&context);
    if (pb) {
        delete static_cast<Reader*>(pb->opaque);
        // The buffer is freed through pb, since FFmpeg may have replaced the one allocated in
        // open.
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
}

Input open(const std::string& path, int fd) {
    AVFormatContext* context = nullptr;
    if (fd < 0) {
        if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return nullptr;
        return Input(context);
    }
    context = avformat_alloc_context();
    auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
    auto* reader = new Reader{fd};
    AVIOContext* pb = context && buffer ? avio_alloc_context(buffer, buffer_size, 0, reader, &Reader::read, nullptr, &Reader::seek)
                                        : nullptr;
    if (!pb) {
        // Without a pb nothing has taken ownership yet, so all three parts are freed here; the two
        // FFmpeg calls accept null.
        av_free(buffer);
        delete reader;
        avformat_free_context(context);
        return nullptr;
    }
    context->pb = pb;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        // A failed open frees the context but never a custom reader.
        delete reader;
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return nullptr;
    }
    return Input(context);
}

}  // namespace vexlo::media_input
