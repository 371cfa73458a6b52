// The local engine's bridge commands against a loopback hub and a fake of the
// jobs seam: the model list, getting a model (download, then conversion),
// picking a folder, recognising a file the user handed over, cancelling, and
// the speeds kept per model.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "local_engine_commands.hpp"
#include "model_hub.hpp"
#include "model_source.hpp"

namespace vexlo::local_engine {
namespace {

using bridge::Json;
using model_testing::Hub;
using model_testing::pattern;
using model_testing::read;
using model_testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A conversion that writes `bytes` into its target, or fails, or runs until cancelled.
struct FakeConvert : ConvertJob {
    ConvertRequest request;
    std::string error;
    bool hold = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> written{false};
    ConvertStatus status() override {
        if (cancelled) return {State::cancelled};
        if (!error.empty()) return {State::failed, 0, error};
        if (hold) {
            std::ofstream(request.target, std::ios::binary) << "half";
            return {State::running, 0.5};
        }
        if (!written.exchange(true)) std::ofstream(request.target, std::ios::binary) << "lmgg-engine-model";
        return {State::done, 1};
    }
    void cancel() override { cancelled = true; }
};

// A recognition that answers the words it was given once asked `steps` times, or runs until cancelled.
struct FakeRecognise : RecogniseJob {
    RecogniseRequest request;
    std::vector<Word> words;
    std::string error;
    int steps = 2;
    bool hold = false;
    std::atomic<bool> cancelled{false};
    int asked = 0;
    RecogniseStatus status() override {
        if (cancelled) return {State::cancelled};
        if (hold || ++asked < steps) return {State::running, 0.4, 0};
        if (!error.empty()) return {State::failed, 0, 0, {}, error};
        return {State::done, 1, 20, words};
    }
    void cancel() override { cancelled = true; }
};

struct FakeJobs : LocalJobs {
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeConvert>> converts;
    std::vector<std::shared_ptr<FakeRecognise>> runs;
    std::string convert_error;
    bool convert_hold = false;
    std::vector<Word> words{{"Hallo", 0.5, 0.9}, {"Welt", 1.0, 1.4}};
    std::string recognise_error;
    bool recognise_hold = false;

    std::size_t converts_started() {
        std::lock_guard lock(mutex);
        return converts.size();
    }
    bool available() const override { return true; }
    std::shared_ptr<RecogniseJob> start_recognise(const RecogniseRequest& request, std::string&) override {
        std::lock_guard lock(mutex);
        auto job = std::make_shared<FakeRecognise>();
        job->request = request;
        job->words = words;
        job->error = recognise_error;
        job->hold = recognise_hold;
        runs.push_back(job);
        return job;
    }
    std::shared_ptr<ConvertJob> start_convert(const ConvertRequest& request, std::string&) override {
        std::lock_guard lock(mutex);
        auto job = std::make_shared<FakeConvert>();
        job->request = request;
        job->error = convert_error;
        job->hold = convert_hold;
        converts.push_back(job);
        return job;
    }
};

// Two small files of a model "mini" on the hub, and the commands set up against it.
struct World {
    Hub hub;
    TempDir data;
    TempDir videos;
    std::shared_ptr<FakeJobs> jobs = std::make_shared<FakeJobs>();
    std::shared_ptr<chosen_files::Registry> chosen = std::make_shared<chosen_files::Registry>();
    std::string config = R"({"model_type": "whisper"})";
    std::string weights = pattern(200'000);
    std::optional<std::string> picked_folder;
    std::string config_sha = model_fetch::sha256_hex(config), weights_sha = model_fetch::sha256_hex(weights);
    recognition::CatalogueFile files[2] = {{"config.json", config.size(), config_sha},
                                           {"model.safetensors", weights.size(), weights_sha}};
    recognition::CatalogueModel mini{"mini", "Mini", "openai/whisper-mini", "0123456789abcdef0123456789abcdef01234567",
                                     files, recognition::GgmlType::Q5_0, 1000};
    std::unique_ptr<Commands> commands;

    World() {
        hub.serve("openai/whisper-mini/config.json", {.body = config});
        hub.serve("openai/whisper-mini/model.safetensors", {.body = weights});
        Setup setup;
        setup.jobs = jobs;
        setup.chosen = chosen;
        setup.models_folder = (data.path / "models").string();
        setup.fetching.hub.endpoint = hub.endpoint();
        setup.fetching.retry_pause = 10ms;
        setup.choose_folder = [this] { return picked_folder; };
        setup.threads = 3;
        setup.catalogue = {&mini, 1};
        setup.picked_matrices = recognition::GgmlType::Q8_0;
        commands = std::make_unique<Commands>(std::move(setup));
    }

    fs::path models() const { return data.path / "models"; }

    // Follows a model job to its end; every status seen, the last one ended.
    std::vector<Json> follow(const std::string& job, const char* command = "local_model_status") {
        std::vector<Json> seen;
        for (int i = 0; i < 600; ++i) {
            const bridge::Reply r = std::string{command} == "local_model_status" ? commands->model_status({{"job", job}})
                                                                                  : commands->recognise_status({{"job", job}});
            EXPECT_TRUE(r.ok) << r.error;
            if (!r.ok) break;
            seen.push_back(r.value);
            if (r.value["state"] != "running") break;
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

    std::string start_get(const std::string& id = "mini") {
        const bridge::Reply r = commands->model_get({{"id", id}});
        EXPECT_TRUE(r.ok) << r.error;
        return r.ok ? r.value["job"].get<std::string>() : "";
    }

    // A video the user handed over, as the page names it.
    Json handed_video() {
        const fs::path video = videos.path / "talk.mp4";
        std::ofstream(video, std::ios::binary) << "not really a video";
        chosen->remember(video.string());
        return {{"name", "talk.mp4"}, {"size", fs::file_size(video)}};
    }
};

TEST(LocalEngine, TheModelListSaysWhatIsOnDiskAndHowFastItRan) {
    World w;
    Json list = w.commands->models({}).value;
    EXPECT_EQ(list["threads"], 3);
    EXPECT_TRUE(list["custom"].is_null());
    ASSERT_EQ(list["models"].size(), 1u);
    EXPECT_EQ(list["models"][0],
              (Json{{"id", "mini"}, {"label", "Mini"}, {"bytes", 1000}, {"download", w.config.size() + w.weights.size()},
                    {"installed", false}, {"speed", nullptr}}));

    const auto ended = w.follow(w.start_get());
    ASSERT_EQ(ended.back()["state"], "done");
    list = w.commands->models({}).value;
    EXPECT_EQ(list["models"][0]["installed"], true);
    EXPECT_EQ(list["models"][0]["bytes"], std::string{"lmgg-engine-model"}.size()) << "the size on disk once installed";
}

TEST(LocalEngine, GettingAModelDownloadsThenConvertsAndKeepsOnlyTheEngineModel) {
    World w;
    const auto seen = w.follow(w.start_get());
    ASSERT_EQ(seen.back()["state"], "done") << seen.back().dump();
    const std::uint64_t total = w.config.size() + w.weights.size();
    for (const Json& s : seen) {
        if (s["phase"] == "download") EXPECT_EQ(s["total"], total);
        EXPECT_LE(s["done"].get<std::uint64_t>(), s["total"].get<std::uint64_t>());
    }
    ASSERT_EQ(w.jobs->converts.size(), 1u);
    const ConvertRequest& asked = w.jobs->converts[0]->request;
    EXPECT_EQ(asked.kind, Source::checkpoint);
    EXPECT_EQ(asked.matrices, recognition::GgmlType::Q5_0) << "the catalogue names the weight type";
    for (const std::string& revision : w.hub.revisions()) EXPECT_EQ(revision, w.mini.revision) << "the pinned commit";
    EXPECT_EQ(asked.source, (w.models() / "mini/checkpoint").string());
    EXPECT_EQ(asked.target, (w.models() / "mini/model.bin.part").string());
    EXPECT_EQ(read(w.models() / "mini/model.bin"), "lmgg-engine-model");
    EXPECT_FALSE(fs::exists(w.models() / "mini/model.bin.part"));
    EXPECT_FALSE(fs::exists(w.models() / "mini/checkpoint")) << "the checkpoint goes once the engine's model is made";

    // Installed: a second get fetches nothing and converts nothing.
    const auto fetched = w.hub.paths().size();
    const auto again = w.follow(w.start_get());
    EXPECT_EQ(again.back()["state"], "done");
    EXPECT_EQ(w.hub.paths().size(), fetched);
    EXPECT_EQ(w.jobs->converts.size(), 1u);
}

TEST(LocalEngine, AFailedOrCancelledModelJobLeavesNoPartialFile) {
    struct Case {
        const char* what;
        std::string hub_weights;  // other bytes than the pinned ones, when not empty
        std::string convert_error;
        bool hold_and_cancel;
        const char* state;
        const char* says;
    } cases[] = {
        {"checksum mismatch", pattern(200'000, 5), "", false, "failed", "Prüfsumme"},
        {"not a Whisper model", "", "Das ist kein Whisper-Modell.", false, "failed", "kein Whisper-Modell"},
        {"cancelled while converting", "", "", true, "cancelled", ""},
    };
    for (auto& c : cases) {
        World w;
        if (!c.hub_weights.empty()) w.hub.serve("openai/whisper-mini/model.safetensors", {.body = c.hub_weights});
        w.jobs->convert_error = c.convert_error;
        w.jobs->convert_hold = c.hold_and_cancel;
        const std::string job = w.start_get();
        if (c.hold_and_cancel) {
            for (int i = 0; i < 500 && !w.jobs->converts_started(); ++i) std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(w.commands->model_cancel({{"job", job}}).ok);
        }
        const Json last = w.follow(job).back();
        EXPECT_EQ(last["state"], c.state) << c.what;
        if (*c.says) EXPECT_NE(last.value("error", "").find(c.says), std::string::npos) << c.what << ": " << last.dump();
        EXPECT_FALSE(last.contains("error") && last["error"].get<std::string>().empty()) << c.what;
        EXPECT_FALSE(fs::exists(w.models() / "mini/model.bin")) << c.what;
        EXPECT_FALSE(fs::exists(w.models() / "mini/model.bin.part")) << c.what;
        EXPECT_FALSE(fs::exists(w.models() / "mini/checkpoint/model.safetensors.part")) << c.what;
        EXPECT_FALSE(w.commands->models({}).value["models"][0]["installed"]) << c.what;
    }
}

TEST(LocalEngine, ADownloadCancelledMidwayEndsWithinASecond) {
    World w;
    // The weights come in slowly: every connection breaks off early, and the job keeps trying.
    w.hub.serve("openai/whisper-mini/model.safetensors", {.body = w.weights, .cuts = 1000, .cut_at = 10});
    const std::string job = w.start_get();
    std::this_thread::sleep_for(100ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.commands->model_cancel({{"job", job}}).ok);
    const Json last = w.follow(job).back();
    EXPECT_EQ(last["state"], "cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_FALSE(fs::exists(w.models() / "mini/checkpoint/model.safetensors.part"));
}

TEST(LocalEngine, UnknownModelsAndJobsAreRefusedInGerman) {
    World w;
    const struct {
        const char* what;
        bridge::Reply reply;
        const char* says;
    } cases[] = {
        {"a model not in the catalogue", w.commands->model_get({{"id", "huge"}}), "gibt es nicht"},
        {"a job nobody started", w.commands->model_status({{"job", "77"}}), "nicht mehr bekannt"},
        {"a run nobody started", w.commands->recognise_status({{"job", "77"}}), "nicht mehr bekannt"},
        {"no id", w.commands->model_get(Json::object()), "id"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.reply.ok) << c.what;
        EXPECT_NE(c.reply.error.find(c.says), std::string::npos) << c.what << ": " << c.reply.error;
    }
}

TEST(LocalEngine, RecognisingAHandedOverVideoGivesItsWordsAndKeepsTheSpeed) {
    World w;
    ASSERT_EQ(w.follow(w.start_get()).back()["state"], "done");
    const Json file = w.handed_video();
    const bridge::Reply started = w.commands->recognise(
        {{"file", file}, {"model", "mini"}, {"language", "de"}, {"prompt", "Vexlo, Bielefeld"}});
    ASSERT_TRUE(started.ok) << started.error;
    const Json last = w.follow(started.value["job"], "local_recognise_status").back();
    EXPECT_EQ(last["state"], "done");
    EXPECT_EQ(last["words"], (Json::parse(R"([{"w":"Hallo","s":0.5,"e":0.9},{"w":"Welt","s":1.0,"e":1.4}])")));
    const RecogniseRequest& asked = w.jobs->runs[0]->request;
    EXPECT_EQ(asked.video, (w.videos.path / "talk.mp4").string());
    EXPECT_EQ(asked.model, (w.models() / "mini/model.bin").string());
    EXPECT_EQ(asked.language, "de");
    EXPECT_EQ(asked.prompt, "Vexlo, Bielefeld");
    EXPECT_EQ(asked.threads, 3);
    const Json speed = w.commands->models({}).value["models"][0]["speed"];
    ASSERT_TRUE(speed.is_number()) << "a run measures the model's speed";
    EXPECT_GT(speed.get<double>(), 0);
    EXPECT_LT(speed.get<double>(), 1) << "a few hundredths of a second for 20 s of sound";
}

TEST(LocalEngine, ARecognitionIsRefusedWithoutWhatItNeeds) {
    World w;
    const Json video = w.handed_video();
    const Json unknown_video = {{"name", "other.mp4"}, {"size", 5}};
    const struct {
        const char* what;
        bool install;
        Json args;
        const char* says;
    } cases[] = {
        {"no model yet", false, {{"file", video}, {"model", "mini"}, {"language", nullptr}, {"prompt", ""}}, "noch nicht auf diesem Rechner"},
        {"no custom model", false, {{"file", video}, {"model", "custom"}, {"language", nullptr}, {"prompt", ""}}, "noch nicht auf diesem Rechner"},
        {"a model not in the catalogue", true, {{"file", video}, {"model", "huge"}, {"language", "de"}, {"prompt", ""}}, "gibt es nicht"},
        {"a video not handed over", true, {{"file", unknown_video}, {"model", "mini"}, {"language", "de"}, {"prompt", ""}}, "kennt die App nicht"},
        {"a language that is no code", true, {{"file", video}, {"model", "mini"}, {"language", "Deutsch"}, {"prompt", ""}}, "Sprache"},
        {"no file record", true, {{"model", "mini"}, {"language", "de"}, {"prompt", ""}}, "file"},
    };
    for (const auto& c : cases) {
        if (c.install) {
            fs::create_directories(w.models() / "mini");
            std::ofstream(w.models() / "mini/model.bin") << "model";
        }
        const bridge::Reply r = w.commands->recognise(c.args);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.what << ": " << r.error;
    }
    EXPECT_TRUE(w.jobs->runs.empty());
}

TEST(LocalEngine, ARecognitionCancelledOrFailedSaysSoAndMeasuresNothing) {
    struct Case {
        const char* what;
        bool cancel;
        std::string error;
        const char* state;
    } cases[] = {
        {"cancelled", true, "", "cancelled"},
        {"no sound", false, "Das Video hat keinen Ton.", "failed"},
    };
    for (auto& c : cases) {
        World w;
        fs::create_directories(w.models() / "mini");
        std::ofstream(w.models() / "mini/model.bin") << "model";
        w.jobs->recognise_hold = c.cancel;
        w.jobs->recognise_error = c.error;
        const bridge::Reply started = w.commands->recognise(
            {{"file", w.handed_video()}, {"model", "mini"}, {"language", nullptr}, {"prompt", ""}});
        ASSERT_TRUE(started.ok) << started.error;
        const std::string job = started.value["job"];
        if (c.cancel) {
            const bridge::Reply second = w.commands->recognise(
                {{"file", w.handed_video()}, {"model", "mini"}, {"language", nullptr}, {"prompt", ""}});
            EXPECT_FALSE(second.ok) << "one run at a time";
            EXPECT_TRUE(w.commands->recognise_cancel({{"job", job}}).ok);
        }
        const Json last = w.follow(job, "local_recognise_status").back();
        EXPECT_EQ(last["state"], c.state) << c.what;
        if (!c.error.empty()) EXPECT_EQ(last["error"], c.error);
        EXPECT_FALSE(last.contains("words")) << c.what;
        EXPECT_TRUE(w.commands->models({}).value["models"][0]["speed"].is_null()) << c.what;
    }
}

TEST(LocalEngine, APickedFolderBecomesTheCustomModel) {
    World w;
    const fs::path folder = w.videos.path / "whisper-large-german";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << R"({"model_type":"whisper","d_model":1280})";
    std::ofstream(folder / "vocab.json") << "{}";
    std::ofstream(folder / "model.safetensors") << pattern(5000);

    w.picked_folder = std::nullopt;
    const bridge::Reply closed = w.commands->model_pick({});
    ASSERT_TRUE(closed.ok);
    EXPECT_TRUE(closed.value.is_null()) << "a closed chooser starts nothing";

    w.picked_folder = folder.string();
    const bridge::Reply picked = w.commands->model_pick({});
    ASSERT_TRUE(picked.ok) << picked.error;
    const Json last = w.follow(picked.value["job"]).back();
    EXPECT_EQ(last["state"], "done") << last.dump();
    EXPECT_EQ(last["phase"], "convert");
    ASSERT_EQ(w.jobs->converts.size(), 1u);
    EXPECT_EQ(w.jobs->converts[0]->request.source, folder.string());
    EXPECT_EQ(w.jobs->converts[0]->request.target, (w.models() / "custom/model.bin.part").string());
    EXPECT_EQ(w.jobs->converts[0]->request.matrices, recognition::GgmlType::Q8_0);
    const Json custom = w.commands->models({}).value["custom"];
    EXPECT_EQ(custom["name"], "whisper-large-german");
    EXPECT_EQ(custom["bytes"], std::string{"lmgg-engine-model"}.size());
}

TEST(LocalEngine, WhatAPickedFolderHolds) {
    TempDir root;
    const auto make = [&root](const char* name, std::map<std::string, std::string> files) {
        const fs::path dir = root.path / name;
        fs::create_directories(dir);
        for (const auto& [file, text] : files) std::ofstream(dir / file, std::ios::binary) << text;
        return dir.string();
    };
    const std::string ggml = std::string{"lmgg"} + pattern(100);
    const std::string whisper = R"({"model_type": "whisper"})";
    const struct {
        const char* what;
        std::string folder;
        bool ok;
        Source kind;
        const char* name_or_error;
    } cases[] = {
        {"a checkpoint", make("ckpt", {{"config.json", whisper}, {"vocab.json", "{}"}, {"model.safetensors", "w"}}), true,
         Source::checkpoint, "ckpt"},
        {"a whisper.cpp file", make("ggml", {{"ggml-small.bin", ggml}, {"notes.txt", "hi"}}), true, Source::ggml, "ggml-small.bin"},
        {"another model's checkpoint", make("bert", {{"config.json", R"({"model_type": "bert"})"}, {"vocab.json", "{}"}, {"model.safetensors", "w"}}),
         false, Source::checkpoint, "kein Whisper-Modell"},
        {"a checkpoint without vocabulary", make("novocab", {{"config.json", whisper}, {"model.safetensors", "w"}}), false,
         Source::checkpoint, "kein Whisper-Modell"},
        {"a .bin that is no model", make("junk", {{"model.bin", "PK\x03\x04zip"}}), false, Source::ggml, "kein Whisper-Modell"},
        {"two whisper.cpp files", make("two", {{"a.bin", ggml}, {"b.bin", ggml}}), false, Source::ggml, "mehrere"},
        {"an empty folder", make("empty", {}), false, Source::ggml, "kein Whisper-Modell"},
        {"no folder", (root.path / "missing").string(), false, Source::ggml, "nicht lesbar"},
    };
    for (const auto& c : cases) {
        model_source::Picked picked;
        std::string error;
        const bool ok = model_source::resolve(c.folder, picked, error);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        if (ok) {
            EXPECT_EQ(picked.kind, c.kind) << c.what;
            EXPECT_EQ(picked.name, c.name_or_error) << c.what;
        } else {
            EXPECT_NE(error.find(c.name_or_error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(LocalEngine, SpeedsBlendRunsWeightedByTheirSound) {
    const struct {
        std::optional<model_store::Speed> kept;
        double work, sound;
        double speed, seconds;
    } cases[] = {
        {std::nullopt, 30, 60, 0.5, 60},
        {model_store::Speed{0.5, 60}, 10, 60, (0.5 * 60 + 10) / 120, 120},
        // A long history counts as half an hour of sound, so a faster machine shows soon.
        {model_store::Speed{1.0, 36000}, 180, 1800, 0.55, 3600},
    };
    for (const auto& c : cases) {
        const model_store::Speed got = model_store::blend(c.kept, c.work, c.sound);
        EXPECT_NEAR(got.speed, c.speed, 1e-12);
        EXPECT_NEAR(got.seconds, c.seconds, 1e-12);
    }
}

TEST(LocalEngine, ARunLeavesOneProcessorToTheWindow) {
    const std::pair<unsigned, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 3}, {15, 14}};
    for (const auto& [cores, threads] : cases) EXPECT_EQ(threads_for(cores), threads) << cores;
    EXPECT_GE(usable_processors(), 1u);
}

}  // namespace
}  // namespace vexlo::local_engine
