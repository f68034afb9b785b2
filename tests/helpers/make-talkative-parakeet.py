#!/usr/bin/env python3
"""Turn the tiny random-weight Parakeet test model into one that always says something.

The tiny model's joint network is random and small, so the blank token wins at every frame and
any audio decodes to no text at all. This rewrites only the joint network's output bias (the
last tensor of the file, "joint.joint_net.2.bias"): one letter token gets a bias far above every
other logit, the blank token one far below, and the longest duration wins over the others. Any
audio then decodes to that letter once per encoder frame it steps to: meaningless text, but
text, through the engine's own decoding. Deterministic.

usage: make-talkative-parakeet.py IN.bin OUT.bin [--letter a]
"""
import argparse
import struct

HPARAM_KEYS = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_mels", "ftype",
               "n_fft", "subsampling_factor", "n_subsampling_channels", "n_conv_kernel", "n_pred_dim",
               "n_pred_layers", "n_tdt_durations", "n_max_tokens"]
BIAS_NAME = b"joint.joint_net.2.bias"
STRONG = 50.0


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("out")
    ap.add_argument("--letter", default="a")
    a = ap.parse_args()
    data = bytearray(open(a.source, "rb").read())

    (magic,) = struct.unpack_from("<I", data, 0)
    assert magic == 0x67676D6C, "not a ggml Parakeet model"
    hparams = dict(zip(HPARAM_KEYS, struct.unpack_from("<%di" % len(HPARAM_KEYS), data, 4)))
    assert hparams["ftype"] == 0, "only an f32 model is rewritten"
    pos = 4 + 4 * len(HPARAM_KEYS)
    n_mels, n_freqs = struct.unpack_from("<ii", data, pos)
    pos += 8 + 4 * n_mels * n_freqs
    (n_fft,) = struct.unpack_from("<i", data, pos)
    pos += 4 + 4 * n_fft
    n_tdt = hparams["n_tdt_durations"]
    durations = struct.unpack_from("<%dI" % n_tdt, data, pos)
    pos += 4 * n_tdt
    (n_vocab,) = struct.unpack_from("<i", data, pos)
    pos += 4
    tokens = []
    for _ in range(n_vocab):
        (length,) = struct.unpack_from("<i", data, pos)
        pos += 4
        tokens.append(bytes(data[pos:pos + length]).decode("utf-8"))
        pos += length

    # logits: the vocabulary, the blank token, then the durations
    n_out = n_vocab + 1 + n_tdt
    bias_at = len(data) - 4 * n_out
    assert data[bias_at - len(BIAS_NAME):bias_at] == BIAS_NAME, "the joint output bias is not the last tensor"
    bias = [-STRONG] * n_out
    bias[tokens.index(a.letter)] = STRONG
    longest = max(range(n_tdt), key=lambda i: durations[i])
    assert durations[longest] > 0, "no duration moves on"
    bias[n_vocab + 1 + longest] = STRONG
    struct.pack_into("<%df" % n_out, data, bias_at, *bias)
    open(a.out, "wb").write(data)


if __name__ == "__main__":
    main()
