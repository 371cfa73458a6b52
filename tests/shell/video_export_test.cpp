// The native burned-in export: sources made at test time with ffmpeg, read back with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "chosen_files.hpp"
#include "tonemap.hpp"
#include "video_export.hpp"

namespace vexlo::video_export {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("vexlo-export-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string str() const { return path_.string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
    static inline int count_ = 0;
};

// A 1 s clip of 30 frames with a tone, in the container and codecs given as ffmpeg options.
std::string clip(const Folder& dir, const std::string& name, const std::string& options) {
    const std::string path = dir / name;
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -f lavfi -i "
                            "sine=frequency=440:sample_rate=48000:duration=1 " + options + " '" + path + "' 2>&1";
    EXPECT_EQ(run(cmd), "");
    return path;
}

Status wait_end(Job& job) {
    for (int i = 0; i < 1200; ++i) {
        Status s = job.status();
        if (s.state != State::running) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return job.status();
}

std::string probe(const std::string& file, const std::string& entries, const std::string& stream) {
    return run("ffprobe -v error -select_streams " + stream + " -count_frames -show_entries " + entries +
               " -of csv=p=0 '" + file + "'");
}

TEST(VideoExport, SoundTheMp4CannotCarryIsEncodedToAacAndTheFileTakesAFreeName) {
    Folder dir;
    const std::string src = clip(dir, "pcm.mov", "-c:v libx264 -preset ultrafast -c:a pcm_s16le -f mov");
    for (const char* expected : {"pcm - Untertitel.mp4", "pcm - Untertitel (1).mp4"}) {
        std::string error;
        Job job({src, dir.str(), "pcm - Untertitel.mp4", 2'000'000}, error);
        ASSERT_EQ(error, "");
        job.pictures_done();
        const Status s = wait_end(job);
        ASSERT_EQ(s.state, State::done) << s.error;
        EXPECT_EQ(s.name, expected);
        EXPECT_EQ(s.frames, 30);
        const std::string out = dir / expected;
        EXPECT_EQ(fs::file_size(out), s.size);
        EXPECT_EQ(probe(out, "stream=codec_name,nb_read_frames", "v:0"), "h264,30");
        EXPECT_EQ(probe(out, "stream=codec_name", "a:0"), "aac");
        EXPECT_EQ(run("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"pcm - Untertitel (1).mp4", "pcm - Untertitel.mp4", "pcm.mov"}));
}

TEST(VideoExport, AacIsCopiedAndARotatedSourceComesOutUpright) {
    Folder dir;
    const std::string plain = clip(dir, "plain.mp4", "-c:v libx264 -preset ultrafast -c:a aac -b:a 96k");
    // ffmpeg writes the rotation tag (a display matrix) only when it copies.
    const std::string src = dir / "turned.mp4";
    ASSERT_EQ(run("ffmpeg -v error -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + src + "' 2>&1"), "");
    std::string error;
    Job job({src, dir.str(), "turned - Untertitel.mp4", 2'000'000}, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(job.layout().width, 180);
    EXPECT_EQ(job.layout().height, 320);
    job.pictures_done();
    const Status s = wait_end(job);
    ASSERT_EQ(s.state, State::done) << s.error;
    const std::string out = dir / s.name;
    EXPECT_EQ(probe(out, "stream=width,height,color_range", "v:0"), "180,320,tv");
    EXPECT_EQ(probe(src, "stream=bit_rate", "a:0"), probe(out, "stream=bit_rate", "a:0")) << "the sound is copied";
}

TEST(VideoExport, PicturesAreBlendedForTheirSpanOnly) {
    Folder dir;
    const std::string src = clip(dir, "plain.mp4", "-vf hue=s=0,lutyuv=y=40 -c:v libx264 -preset ultrafast -c:a aac");
    std::string error;
    Job job({src, dir.str(), "plain - Untertitel.mp4", 8'000'000}, error);
    ASSERT_EQ(error, "");
    // An opaque white box over the middle, from 0.3 s to 0.6 s.
    Picture white{0.3, 0.6, 100, 60, 120, 60, std::vector<std::uint8_t>(120 * 60 * 4, 255)};
    ASSERT_TRUE(job.add(std::move(white)));
    job.pictures_done();
    const Status s = wait_end(job);
    ASSERT_EQ(s.state, State::done) << s.error;
    // Mean luma of the box in frames 5 (0.17 s), 12 (0.4 s) and 25 (0.83 s).
    const auto luma = [&](int frame) {
        return std::stod(run("ffmpeg -v error -i '" + dir / s.name + "' -vf \"select=eq(n\\," + std::to_string(frame) +
                             "),crop=100:40:110:70,format=gray,scale=1:1:flags=area\" -frames:v 1 -f rawvideo - | od -An -tu1"));
    };
    EXPECT_LT(luma(5), 100);
    EXPECT_GT(luma(12), 220);
    EXPECT_LT(luma(25), 100);
}

TEST(VideoExport, CancelLeavesNoFile) {
    Folder dir;
    const std::string src = clip(dir, "cancel.mp4", "-c:v libx264 -preset ultrafast -c:a aac");
    std::string error;
    Job job({src, dir.str(), "cancel - Untertitel.mp4", 2'000'000}, error);
    ASSERT_EQ(error, "");
    // No picture and no end of them: the job waits for the page at its first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"cancel - Untertitel.mp4.part", "cancel.mp4"}));
    job.cancel();
    EXPECT_EQ(wait_end(job).state, State::cancelled);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"cancel.mp4"}));
}

TEST(VideoExport, HdrIsKnownFromTheContainersColourAtomOrTheStreamsOwnDescription) {
    Folder dir;
    // x265's colour options for what the stream says of itself, ffmpeg's for the colour atom.
    const std::string hlg_stream = ":colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc";
    const std::string pq_stream = ":colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc";
    const std::string sdr_stream = ":colorprim=bt709:transfer=bt709:colormatrix=bt709";
    const std::string hlg_atom = "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc";
    const std::string sdr_atom = "-color_primaries bt709 -color_trc bt709 -colorspace bt709";
    struct Case {
        const char* what;
        std::string stream, atom, format;
        bool hdr;
    };
    const Case cases[] = {
        {"QuickTime, nclc HLG and an HLG stream", hlg_stream, hlg_atom, "mov", true},
        {"QuickTime, nclc HLG over a stream that names no colours", "", hlg_atom, "mov", true},
        {"MP4, nclx HLG over a stream that names no colours", "", hlg_atom, "mp4", true},
        {"QuickTime, nclc BT.709 over an HLG stream", hlg_stream, sdr_atom, "mov", true},
        {"MP4, PQ in the stream only", pq_stream, "", "mp4", true},
        {"SDR in both", sdr_stream, sdr_atom, "mov", false},
        {"no colours named", "", "", "mov", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string stream = dir / ("s" + std::to_string(n) + ".mp4");
        const std::string src = dir / ("c" + std::to_string(n++) + "." + c.format);
        ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=0.2 -c:v libx265 -pix_fmt "
                      "yuv420p10le -preset ultrafast -x265-params log-level=error" + c.stream + " -tag:v hvc1 '" + stream +
                      "' 2>&1"), "") << c.what;
        ASSERT_EQ(run("ffmpeg -v error -y -i '" + stream + "' -c copy " + c.atom + " -f " + c.format + " '" + src + "' 2>&1"), "")
            << c.what;
        std::string error;
        Job job({src, dir.str(), "hdr - Untertitel.mp4", 2'000'000}, error);
        ASSERT_EQ(error, "") << c.what;
        EXPECT_EQ(job.layout().hdr, c.hdr) << c.what;
        job.cancel();
        EXPECT_EQ(wait_end(job).state, State::cancelled) << c.what;
    }
}

TEST(VideoExport, AFileWithoutPictureIsRefused) {
    Folder dir;
    const std::string src = dir / "ton.m4a";
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + src + "' 2>&1"), "");
    std::string error;
    Job job({src, dir.str(), "ton.mp4", 2'000'000}, error);
    EXPECT_EQ(error, "Das Video hat kein Bild.");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ton.m4a"}));
}

TEST(VideoExport, OutputSizeKeepsTheLongSideAt3840AndBothEven) {
    const struct {
        int w, h, W, H;
    } cases[] = {{1920, 1080, 1920, 1080}, {4096, 2160, 3840, 2026}, {7680, 4320, 3840, 2160},
                 {2160, 3840, 2160, 3840}, {1279, 721, 1280, 722}};
    for (const auto& c : cases) {
        int W = 0, H = 0;
        output_size(c.w, c.h, W, H);
        EXPECT_EQ(W, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(H, c.H) << c.w << "x" << c.h;
    }
}

// Memory grows with every decoder and encoder thread and every frame looked ahead; with
// as many threads as the machine has (x264's own choice), a 4K export on 15 processors
// took 2.6 GB.
TEST(VideoExport, TheBudgetStaysBoundedWhateverTheProcessorCount) {
    const struct {
        int width, height;
        unsigned cpus;
        Budget want;
    } cases[] = {
        {1920, 1080, 1, {1, 1, false, 0, true, 1}},
        {1920, 1080, 4, {2, 6, false, 0, true, 4}},
        {1920, 1080, 64, {2, 10, false, 0, true, 8}},
        {1080, 1920, 16, {2, 10, false, 0, true, 8}},
        {3840, 2160, 2, {2, 2, true, 5, false, 2}},
        {3840, 2160, 64, {2, 8, true, 5, false, 8}},
    };
    for (const auto& c : cases) {
        const Budget got = budget_for(c.width, c.height, c.cpus);
        const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.cpus);
        EXPECT_EQ(got.decoder_threads, c.want.decoder_threads) << at;
        EXPECT_EQ(got.encoder_threads, c.want.encoder_threads) << at;
        EXPECT_EQ(got.slices, c.want.slices) << at;
        EXPECT_EQ(got.lookahead, c.want.lookahead) << at;
        EXPECT_EQ(got.b_references, c.want.b_references) << at;
        EXPECT_EQ(got.tone_bands, c.want.tone_bands) << at;
    }
}

TEST(ChosenFiles, OnlyAFileTheUserHandedOverIsFound) {
    Folder dir;
    const std::string path = dir / "clip.mp4";
    std::ofstream(path) << "0123456789";
    chosen_files::Registry chosen;
    const chosen_files::Known clip{"clip.mp4", 10, std::nullopt};
    EXPECT_EQ(chosen.find(clip), "") << "not handed over";
    chosen.remember(path);
    EXPECT_EQ(chosen.find(clip), path);
    EXPECT_EQ(chosen.find({"clip.mp4", 11, std::nullopt}), "") << "another size";
    EXPECT_EQ(chosen.find({"other.mp4", 10, std::nullopt}), "") << "another name";
    EXPECT_EQ(chosen.find({"clip.mp4", 10, 0}), "") << "changed since";
    std::ofstream(path) << "01234567890";
    EXPECT_EQ(chosen.find(clip), "") << "the file changed after it was chosen";
}

}  // namespace
}  // namespace vexlo::video_export

namespace vexlo::tonemap {
namespace {

TEST(ToneMap, TheEetfKeepsShadowsAndBringsThePeakToTheSdrWhite) {
    EXPECT_NEAR(eetf(10, 1000, 100), 10, 0.01);
    EXPECT_NEAR(eetf(1000, 1000, 100), 100, 0.01);
    double last = 0;
    for (double nits = 1; nits <= 1000; nits *= 1.2) {
        const double out = eetf(nits, 1000, 100);
        EXPECT_GT(out, last);
        EXPECT_LE(out, 100.0001);
        last = out;
    }
}

TEST(ToneMap, GreysStayGreyAndBlackStaysBlack) {
    const Converter hlg({Transfer::hlg, 1000});
    const std::uint16_t y[4] = {64, 64, 64, 64}, u[1] = {512}, v[1] = {512};
    std::uint8_t oy[4], ou[1], ov[1];
    hlg.convert({y, u, v, 2, 1}, {oy, ou, ov, 2, 1}, 2, 0, 2);
    EXPECT_EQ(oy[0], 16);
    EXPECT_EQ(ou[0], 128);
    EXPECT_EQ(ov[0], 128);
    // HLG's reference white (75 % signal) comes out a little below SDR white.
    const double white[3] = {0.75, 0.75, 0.75};
    double out[3];
    hlg.rgb(white, out);
    EXPECT_NEAR(out[0], out[1], 1e-5);
    EXPECT_NEAR(out[1], out[2], 1e-5);
    EXPECT_GT(out[0], 0.85);
    EXPECT_LT(out[0], 1.0);
}

// The per-frame conversion takes its curves from tables; it must give what the exact
// operator gives, to a code value, for colours across the whole signal range.
TEST(ToneMap, FramesAreConvertedAsTheExactOperatorConvertsEachColour) {
    for (const Transfer transfer : {Transfer::hlg, Transfer::pq}) {
        const Converter converter({transfer, 1000});
        double worst = 0;
        for (int y = 64; y <= 940; y += 73) {
            for (int cb = 128; cb <= 896; cb += 96) {
                for (int cr = 128; cr <= 896; cr += 96) {
                    const std::uint16_t ys[4] = {static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(y),
                                                 static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(y)};
                    const std::uint16_t us[1] = {static_cast<std::uint16_t>(cb)}, vs[1] = {static_cast<std::uint16_t>(cr)};
                    std::uint8_t oy[4], ou[1], ov[1];
                    converter.convert({ys, us, vs, 2, 1}, {oy, ou, ov, 2, 1}, 2, 0, 2);
                    // The same colour through the exact operator: BT.2020 limited range in, BT.709 limited range out.
                    const double luma = (y - 64) / 876.0, pb = (cb - 512) / 896.0, pr = (cr - 512) / 896.0;
                    const double r = luma + 2 * (1 - 0.2627) * pr, b = luma + 2 * (1 - 0.0593) * pb;
                    const double g = (luma - 0.2627 * r - 0.0593 * b) / (1 - 0.2627 - 0.0593);
                    const double in[3] = {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
                    double o[3];
                    converter.rgb(in, o);
                    const double yo = 0.2126 * o[0] + 0.7152 * o[1] + 0.0722 * o[2];
                    const double expect[3] = {16 + 219 * yo, 128 + 224 * (o[2] - yo) / 1.8556, 128 + 224 * (o[0] - yo) / 1.5748};
                    const int got[3] = {oy[0], ou[0], ov[0]};
                    for (int k = 0; k < 3; ++k) {
                        const double off = std::abs(got[k] - expect[k]);
                        worst = std::max(worst, off);
                        EXPECT_LE(off, 1.0) << "Y'CbCr " << y << " " << cb << " " << cr << " channel " << k;
                    }
                }
            }
        }
        EXPECT_LE(worst, 1.0);
    }
}

// The page's preview samples the same operator; both are held to one table of cases.
TEST(ToneMap, MatchesThePreviewsCases) {
    std::ifstream file(VEXLO_TEST_FIXTURES "/tone-cases.json");
    ASSERT_TRUE(file) << "tests/fixtures/tone-cases.json";
    const auto cases = nlohmann::json::parse(file);
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases) {
        const Converter converter({c["hdr"] == "hlg" ? Transfer::hlg : Transfer::pq, c["peak"].get<double>()});
        const double in[3] = {c["rgb"][0], c["rgb"][1], c["rgb"][2]};
        double out[3];
        converter.rgb(in, out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c["out"][k].get<double>(), 2e-6) << c.dump();
    }
}

}  // namespace
}  // namespace vexlo::tonemap
