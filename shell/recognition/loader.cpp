#include "loader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vexlo::recognition {

whisper_model_loader* ModelLoader::get() {
    at_ = 0;
    cut_short_ = false;
    loader_ = {this, &ModelLoader::read, &ModelLoader::eof, &ModelLoader::close};
    return &loader_;
}

size_t ModelLoader::read(void* self, void* into, size_t n) {
    auto& l = *static_cast<ModelLoader*>(self);
    const std::uint64_t left = l.reader_.size() - std::min(l.at_, l.reader_.size());
    const size_t take = static_cast<size_t>(std::min<std::uint64_t>(n, left));
    // Past the end the rest reads as zeros, which no loader check accepts as a tensor.
    if (take < n) {
        std::memset(static_cast<char*>(into) + take, 0, n - take);
        // whisper.cpp ends its tensor loop by reading the next record's integers at
        // the end of the file; anything else that reaches past it was cut off.
        if (take > 0 || n > sizeof(std::int32_t)) l.cut_short_ = true;
    }
    if (take && !l.reader_.read_at(l.at_, into, take)) {
        std::memset(into, 0, take);
        l.at_ = l.reader_.size();
        l.cut_short_ = true;
        return 0;
    }
    l.at_ += take;
    return take;
}

bool ModelLoader::eof(void* self) {
    auto& l = *static_cast<ModelLoader*>(self);
    return l.at_ >= l.reader_.size();
}

void ModelLoader::close(void*) {}

void quiet_whisper_log() {
    whisper_log_set(
        [](ggml_log_level level, const char* text, void*) {
            if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
        },
        nullptr);
}

}  // namespace vexlo::recognition
