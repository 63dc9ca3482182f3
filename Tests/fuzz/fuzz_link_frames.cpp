// Fuzz target: bytes on the phone link as the phone's codec meets them. The splitter must cut any
// stream into frames and garbage that together are the stream, every frame it cuts must decode,
// and no input may crash, hang or read out of bounds the decoders of either direction.
#include "linkproto.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    linkproto::StreamSplitter splitter;
    std::vector<uint8_t> rejoined;
    auto drain = [&] {
        while (auto chunk = splitter.next()) {
            if (!chunk->garbage && !linkproto::decode_watch_frame(chunk->bytes)) {
                std::abort(); // a frame the splitter cut that does not decode
            }
            rejoined.insert(rejoined.end(), chunk->bytes.begin(), chunk->bytes.end());
        }
    };
    // The first byte chooses where the line goes idle: after every n-th byte (0: never).
    const size_t idle_every = size > 0 ? data[0] % 16 : 0;
    for (size_t i = 0; i < size; i++) {
        splitter.feed(data[i]);
        if (idle_every != 0 && (i + 1) % idle_every == 0) {
            splitter.idle();
        }
        drain();
    }
    splitter.idle();
    drain();
    if (rejoined != std::vector<uint8_t>(data, data + size)) {
        std::abort(); // bytes lost, doubled or reordered
    }
    (void)linkproto::decode_phone_frame(data, size);
    if (size >= 3) {
        (void)linkproto::infer_year(data[0], data[1], data[2], {2024, 5, 21, 15});
    }
    return 0;
}
