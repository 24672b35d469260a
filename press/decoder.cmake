# the decompression engine: target ostrel_press
