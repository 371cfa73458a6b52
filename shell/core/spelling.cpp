#include "spelling.hpp"

#include <enchant.h>

#include <array>

namespace vexlo::spelling {

namespace {

// The languages of "Sprache im Video" and the dictionaries that stand for each.
struct Language {
    std::string_view code;
    std::vector<std::string> dictionaries;
};
const std::array<Language, 10>& languages() {
    static const std::array<Language, 10> table{{
        {"de", {"de_DE", "de_AT", "de_CH", "de"}},
        {"en", {"en_US", "en_GB", "en"}},
        {"sq", {"sq_AL", "sq"}},
        {"tr", {"tr_TR", "tr"}},
        {"ar", {"ar", "ar_SA", "ar_EG"}},
        {"fr", {"fr_FR", "fr"}},
        {"es", {"es_ES", "es", "es_MX"}},
        {"it", {"it_IT", "it"}},
        {"pl", {"pl_PL", "pl"}},
        {"ru", {"ru_RU", "ru"}},
    }};
    return table;
}

// Words a page may ask about at once, and the longest one looked at.
constexpr std::size_t MAX_WORDS = 20000;
constexpr std::size_t MAX_WORD = 100;

}  // namespace

std::vector<std::string> dictionaries_for(std::string_view code) {
    for (const Language& l : languages())
        if (l.code == code) return l.dictionaries;
    return {};
}

struct Checker::Enchant {
    EnchantBroker* broker = enchant_broker_init();
    std::map<std::string, EnchantDict*> open;
    ~Enchant() {
        for (auto& [name, dict] : open)
            if (dict) enchant_broker_free_dict(broker, dict);
        if (broker) enchant_broker_free(broker);
    }
    EnchantDict* dict(const std::string& name) {
        auto it = open.find(name);
        if (it != open.end()) return it->second;
        EnchantDict* d = broker ? enchant_broker_request_dict(broker, name.c_str()) : nullptr;
        open.emplace(name, d);
        return d;
    }
};

Checker::Checker() : enchant_(std::make_unique<Enchant>()) {}
Checker::~Checker() = default;

std::string Checker::dictionary(std::string_view code) {
    std::lock_guard lock(mutex_);
    for (const std::string& name : dictionaries_for(code))
        if (enchant_->broker && enchant_broker_dict_exists(enchant_->broker, name.c_str())) return name;
    return {};
}

std::optional<std::vector<std::string>> Checker::unknown(std::string_view code, const std::vector<std::string>& words) {
    const std::string name = dictionary(code);
    std::lock_guard lock(mutex_);
    EnchantDict* dict = name.empty() ? nullptr : enchant_->dict(name);
    if (!dict) return std::nullopt;
    std::vector<std::string> out;
    for (const std::string& w : words) {
        if (w.empty() || w.size() > MAX_WORD) continue;
        if (enchant_dict_check(dict, w.c_str(), static_cast<ssize_t>(w.size())) != 0) out.push_back(w);
    }
    return out;
}

bridge::Reply spell_check(const bridge::Json& args, Checker& checker) {
    bridge::Args in{"spell_check", args};
    const std::string lang = in.text("lang");
    if (!in.ok()) return bridge::failure(in.error());
    const auto words = args.find("words");
    if (words == args.end() || !words->is_array() || words->size() > MAX_WORDS)
        return bridge::failure("spell_check: words muss eine Liste von höchstens 20000 Wörtern sein");
    std::vector<std::string> list;
    for (const auto& w : *words) {
        if (!w.is_string()) return bridge::failure("spell_check: jedes Wort muss ein Text sein");
        list.push_back(w.get<std::string>());
    }
    const auto unknown = checker.unknown(lang, list);
    if (!unknown) return bridge::failure("Für diese Sprache ist auf diesem Rechner kein Wörterbuch installiert.");
    return bridge::success(bridge::Json{{"unknown", *unknown}});
}

void install(bridge::Bridge& bridge, std::function<void(const std::vector<std::string>& dictionaries)> use) {
    auto checker = std::make_shared<Checker>();
    bridge.add_blocking("spell_check", [checker](const bridge::Json& args) { return spell_check(args, *checker); }, 1);
    bridge.add("spell_language", [checker, use = std::move(use)](const bridge::Json& args) {
        bridge::Args in{"spell_language", args};
        const std::string lang = in.text("lang");
        if (!in.ok()) return bridge::failure(in.error());
        const std::string found = checker->dictionary(lang);
        use(found.empty() ? std::vector<std::string>{} : std::vector<std::string>{found});
        return bridge::success(bridge::Json{{"dictionary", found}});
    });
}

}  // namespace vexlo::spelling
