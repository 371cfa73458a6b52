#include "local_engine.hpp"

namespace vexlo::local_engine {
namespace {

constexpr const char* missing = "Die Erkennung auf diesem Rechner ist in dieser Version nicht eingebaut. Bitte ElevenLabs wählen.";

class NoLocalJobs final : public LocalJobs {
public:
    bool available() const override { return false; }
    std::shared_ptr<RecogniseJob> start_recognise(const RecogniseRequest&, std::string& error) override {
        error = missing;
        return nullptr;
    }
    std::shared_ptr<ConvertJob> start_convert(const ConvertRequest&, std::string& error) override {
        error = missing;
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<LocalJobs> no_local_jobs() { return std::make_shared<NoLocalJobs>(); }

}  // namespace vexlo::local_engine
