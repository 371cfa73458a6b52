/*
 * Holds a fixed table of three Whisper models with the size and SHA-256 of each file, and adds up
 * what a model costs to download. A caller takes a Model from models() and can hand it to
 * download_bytes(). Nothing in the table is looked up on the network, so when a file on the hub
 * changes, its pin here has to be changed along with it.
 */
#include "model_catalogue.hpp"

#include <numeric>

namespace vexlo::model_catalogue {

// The files the conversion reads: the configuration, the vocabulary and its
// added tokens, the mel filters (preprocessor_config.json), the alignment heads
// for word times (generation_config.json), the tokenizer, and the weights.
// Pins taken from the hub's files of the main branch.
const std::vector<Model>& models() {
    // Built once on the first call, also when several threads call at the same time, and never
    // changed afterwards, so callers may keep references into it. The initializers have to follow
    // the order of Model's fields. The vocabulary, added tokens, mel filters, merges and tokenizer
    // have the same pins in all three entries; config.json, generation_config.json and the weights
    // differ, so a copied entry needs those replaced.
    static const std::vector<Model> all{
        {.id = "tiny",
         .label = "Tiny",
         .repo = "openai/whisper-tiny",
         .files = {
             {"config.json", 1983, "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"},
             {"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"},
             {"added_tokens.json", 34604, "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1"},
             {"preprocessor_config.json", 184990, "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"},
             {"generation_config.json", 3747, "a5d5325911f16e74001a72fa13d6e208eee51548f994646de1f4b4cc8b35b512"},
             {"merges.txt", 493869, "2df2990a395e35e8dfbc7511e08c12d56018d8d04691e0133e5d63b21e154dc6"},
             {"tokenizer.json", 2480466, "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566"},
             {"model.safetensors", 151061672, "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"},
         },
         .engine_bytes = 77691713},
        {.id = "base",
         .label = "Base",
         .repo = "openai/whisper-base",
         .files = {
             {"config.json", 1983, "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"},
             {"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"},
             {"added_tokens.json", 34604, "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1"},
             {"preprocessor_config.json", 184990, "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"},
             {"generation_config.json", 3807, "444b3f636d2fff89dd9ecf549e2a085b61f7ff0fa0246d4628bac6a3b8cc9ba4"},
             {"merges.txt", 493869, "2df2990a395e35e8dfbc7511e08c12d56018d8d04691e0133e5d63b21e154dc6"},
             {"tokenizer.json", 2480466, "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566"},
             {"model.safetensors", 290403936, "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"},
         },
         .engine_bytes = 147951465},
        {.id = "small",
         .label = "Small",
         .repo = "openai/whisper-small",
         .files = {
             {"config.json", 1967, "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"},
             {"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"},
             {"added_tokens.json", 34604, "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1"},
             {"preprocessor_config.json", 184990, "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"},
             {"generation_config.json", 3868, "71565b8ef50d0bf7a1193ed4bbed195b94e70c18894d81bba2f1233dcec3ab53"},
             {"merges.txt", 493869, "2df2990a395e35e8dfbc7511e08c12d56018d8d04691e0133e5d63b21e154dc6"},
             {"tokenizer.json", 2480466, "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566"},
             {"model.safetensors", 966995080, "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"},
         },
         .engine_bytes = 487601967},
    };
    return all;
}

std::uint64_t download_bytes(const Model& model) {
    // The start value sets the type of the sum: a plain 0 would make std::accumulate carry it in
    // an int, too narrow from 2 GiB on. For tiny the eight sizes give 155,096,881 bytes, of which
    // 151,061,672 are the weights.
    return std::accumulate(model.files.begin(), model.files.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const model_fetch::Pin& pin) { return sum + pin.size; });
}

}  // namespace vexlo::model_catalogue
