#!/usr/bin/env python3
"""Turn the tiny random-weight whisper.cpp test model into one that always says something.

The tiny model's token embeddings are all small, so every logit is near zero and the 1,501
timestamp tokens together outweigh any single text token: whisper.cpp then decodes timestamps
only, and unless the first timestamp is bounded (max_initial_ts) a clip gives no text at all.
This rewrites only decoder.token_embedding.weight: text tokens get embeddings `--scale` times
larger than the rest (their logits spread far apart), timestamp tokens get zeros. The first,
forced timestamp is then <|0.00|> and text wins every later step, so any audio decodes to words
(meaningless ones) under the app's own decoding settings. Deterministic for a given --seed.

usage: make-talkative-whisper.py IN.bin OUT.bin [--scale 0.5] [--seed 1]
needs: numpy
"""
import argparse
import struct
import numpy as np

N_TIMESTAMPS = 1501


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("out")
    ap.add_argument("--scale", type=float, default=0.5)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    data = bytearray(open(a.source, "rb").read())

    pos = 0

    def take(fmt: str):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    (magic,) = take("<I")
    assert magic == 0x67676D6C, "not a legacy ggml whisper model"
    header = take("<11i")
    n_vocab = header[0]
    rows, cols = take("<ii")
    pos += rows * cols * 4  # mel filters
    (n_tokens,) = take("<i")
    for _ in range(n_tokens):
        (length,) = take("<I")
        pos += length
    while pos < len(data):
        n_dims, name_len, ftype = take("<iii")
        ne = take(f"<{n_dims}i")
        name = bytes(data[pos:pos + name_len]).decode()
        pos += name_len
        count = int(np.prod(ne))
        size = count * (2 if ftype == 1 else 4)
        if name == "decoder.token_embedding.weight":
            state, vocab = ne
            assert vocab == n_vocab and ftype == 1
            rng = np.random.default_rng(a.seed)
            emb = (rng.standard_normal((vocab, state)) * a.scale).astype(np.float32)
            emb[vocab - N_TIMESTAMPS:] = 0.0
            data[pos:pos + size] = emb.astype(np.float16).tobytes()
            open(a.out, "wb").write(bytes(data))
            return
        pos += size
    raise SystemExit("decoder.token_embedding.weight not found")


if __name__ == "__main__":
    main()
