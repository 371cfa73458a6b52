"""A Hugging Face Whisper checkpoint (safetensors) as a CTranslate2 model for
faster-whisper, without torch or transformers: the tensors are read with
numpy and laid into CTranslate2's WhisperSpec as its transformers converter
lays them. Used by the recognition benchmark only, where the model cache does
not serve faster-whisper's own converted models.

  python ct2_whisper.py CHECKPOINT_FOLDER OUT_FOLDER [int8]
"""
import json
import shutil
import sys
from pathlib import Path
from types import SimpleNamespace

import numpy as np
from ctranslate2.converters import utils
from ctranslate2.specs import common_spec, whisper_spec
from safetensors.numpy import load_file


def linear(weights, name, bias=True):
    spec = common_spec.LinearSpec()
    spec.weight = weights[name + ".weight"]
    if bias and name + ".bias" in weights:
        spec.bias = weights[name + ".bias"]
    return spec


def set_linear(spec, weights, name):
    spec.weight = weights[name + ".weight"]
    if name + ".bias" in weights:
        spec.bias = weights[name + ".bias"]


def set_norm(spec, weights, name):
    spec.gamma = weights[name + ".weight"]
    spec.beta = weights[name + ".bias"]


def set_attention(spec, weights, name, self_attention):
    q, k, v = (linear(weights, f"{name}.{p}_proj") for p in "qkv")
    if self_attention:
        utils.fuse_linear(spec.linear[0], [q, k, v])
    else:
        utils.fuse_linear(spec.linear[0], [q])
        utils.fuse_linear(spec.linear[1], [k, v])
    set_linear(spec.linear[-1], weights, name + ".out_proj")


def set_block(spec, weights, name, cross):
    set_attention(spec.self_attention, weights, name + ".self_attn", True)
    set_norm(spec.self_attention.layer_norm, weights, name + ".self_attn_layer_norm")
    if cross:
        set_attention(spec.attention, weights, name + ".encoder_attn", False)
        set_norm(spec.attention.layer_norm, weights, name + ".encoder_attn_layer_norm")
    set_linear(spec.ffn.linear_0, weights, name + ".fc1")
    set_linear(spec.ffn.linear_1, weights, name + ".fc2")
    set_norm(spec.ffn.layer_norm, weights, name + ".final_layer_norm")


def convert(folder, out, quantization="int8"):
    folder, out = Path(folder), Path(out)
    config = json.loads((folder / "config.json").read_text())
    generation = json.loads((folder / "generation_config.json").read_text())
    w = load_file(str(folder / "model.safetensors"))
    spec = whisper_spec.WhisperSpec(config["encoder_layers"], config["encoder_attention_heads"],
                                    config["decoder_layers"], config["decoder_attention_heads"])
    enc, dec = spec.encoder, spec.decoder
    for conv, name in ((enc.conv1, "conv1"), (enc.conv2, "conv2")):
        conv.weight = w[f"model.encoder.{name}.weight"]
        conv.bias = w[f"model.encoder.{name}.bias"]
    enc.position_encodings.encodings = w["model.encoder.embed_positions.weight"]
    set_norm(enc.layer_norm, w, "model.encoder.layer_norm")
    for i, layer in enumerate(enc.layer):
        set_block(layer, w, f"model.encoder.layers.{i}", False)
    dec.embeddings.weight = w["model.decoder.embed_tokens.weight"]
    dec.position_encodings.encodings = w["model.decoder.embed_positions.weight"]
    set_norm(dec.layer_norm, w, "model.decoder.layer_norm")
    for i, layer in enumerate(dec.layer):
        set_block(layer, w, f"model.decoder.layers.{i}", True)
    dec.projection.weight = w.get("proj_out.weight", w["model.decoder.embed_tokens.weight"])

    spec.config.suppress_ids = generation["suppress_tokens"]
    spec.config.suppress_ids_begin = generation["begin_suppress_tokens"]
    spec.config.alignment_heads = [tuple(h) for h in generation["alignment_heads"]]
    spec.config.lang_ids = sorted(generation["lang_to_id"].values())
    spec.config.add_attribute("loader", "WhisperLoader")

    tokens = json.loads((folder / "vocab.json").read_text())
    tokens.update(json.loads((folder / "added_tokens.json").read_text()))
    ordered = [t for t, _ in sorted(tokens.items(), key=lambda item: item[1])]
    ordered += ["<|%.2f|>" % (i * 0.02) for i in range(config["vocab_size"] - len(ordered))]
    spec.register_vocabulary(ordered)

    spec.validate()
    spec.optimize(quantization=quantization)
    out.mkdir(parents=True, exist_ok=True)
    spec.save(str(out))
    for name in ("tokenizer.json", "preprocessor_config.json"):
        shutil.copy(folder / name, out / name)


if __name__ == "__main__":
    convert(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "int8")
