// Build-time tool: Silero VAD's safetensors weights → whisper.cpp's ggml VAD
// model, which the recognition library then carries inside itself.
//   vexlo-vad-convert <silero_vad_16k.safetensors> <version, e.g. 6.3.0> <out.ggml>
#include "io.hpp"
#include "vad_convert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace vexlo::recognition;
    SileroVersion v;
    if (argc != 4 || std::sscanf(argv[2], "%d.%d.%d", &v.major, &v.minor, &v.patch) != 3) {
        std::fprintf(stderr, "usage: %s <silero_vad_16k.safetensors> <major.minor.patch> <out.ggml>\n", argv[0]);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The model grows in a .part file beside the target and gets its final name by rename, which
    // replaces the target in one step, so a failed run leaves an earlier model as it was.
    const std::string part = std::string(argv[3]) + ".part";
    const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::perror(part.c_str());
        return 1;
    }
    FdReader reader(in);
    FdWriter writer(out);
    std::string error;
    const bool ok = convert_silero_vad(reader, v, writer, error);
    close(in);
    // The output is closed first, even after a failed conversion, because close can report a late
    // write error. The rename runs only when both succeeded, and on failure the .part file is
    // removed.
    if (close(out) != 0 || !ok || std::rename(part.c_str(), argv[3]) != 0) {
        std::fprintf(stderr, "%s\n", ok ? "could not write the model" : error.c_str());
        unlink(part.c_str());
        return 1;
    }
    return 0;
}
