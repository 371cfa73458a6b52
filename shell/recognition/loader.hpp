// whisper.cpp reads its models through a loader of callbacks; this one reads a
// Reader from the start, so a model can come from memory or a descriptor.
#pragma once

#include "io.hpp"

#include <whisper.h>

namespace vexlo::recognition {

class ModelLoader {
public:
    explicit ModelLoader(Reader& reader) : reader_(reader) {}
    // Valid while this object lives; whisper.cpp calls close() when done.
    whisper_model_loader* get();
    // Whether whisper.cpp read past the end (it never checks how much a read gave,
    // so a file cut short inside its last tensor would load with zeros there).
    bool cut_short() const { return cut_short_; }

private:
    static size_t read(void* self, void* into, size_t n);
    static bool eof(void* self);
    static void close(void* self);

    Reader& reader_;
    std::uint64_t at_ = 0;
    bool cut_short_ = false;
    whisper_model_loader loader_{};
};

// Lets only whisper.cpp's errors reach standard error, not its progress talk.
void quiet_whisper_log();

}  // namespace vexlo::recognition
