// calloc and free of every object linked statically into the program (the firmware's heart-rate
// chain is the only caller), counted by heap_count.cpp. Linked with -Wl,--wrap=calloc,--wrap=free.
#include "board/heap_count.h"

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size); // NOLINT(bugprone-reserved-identifier)
extern "C" void __real_free(void *block);                  // NOLINT(bugprone-reserved-identifier)

extern "C" void *__wrap_calloc(size_t count, size_t size) // NOLINT(bugprone-reserved-identifier)
{
    void *block = __real_calloc(count, size);
    if (block != nullptr) {
        sim::heap_taken(block, static_cast<uint64_t>(count) * size);
    }
    return block;
}

extern "C" void __wrap_free(void *block) // NOLINT(bugprone-reserved-identifier)
{
    if (block != nullptr) {
        sim::heap_given_back(block);
    }
    __real_free(block);
}
