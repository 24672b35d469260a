# the encoder: target ostrel_encoder (native only)
