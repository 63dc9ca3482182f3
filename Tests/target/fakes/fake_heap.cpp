// calloc and free behind the linker's --wrap: counted, tracked, and refused on request.
#include "fake_heap.h"

#include <stddef.h>

// With --wrap, the linker sends the program's calloc calls to __wrap_calloc and resolves this name
// to the library's own.
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *block);

namespace crosscheck {

FakeHeap fake_heap;

namespace {

constexpr uint32_t kTracked = 8;
void *tracked[kTracked];

} // namespace

// The live count is left alone because the tracking slots survive too; zeroing it would let a
// later free of an older block wrap it below zero.
void fake_heap_reset()
{
    fake_heap.callocs = 0;
    fake_heap.fail_call = 0;
    fake_heap.untracked = 0;
}

} // namespace crosscheck

using crosscheck::fake_heap;

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    fake_heap.callocs++;
    if (fake_heap.callocs == fake_heap.fail_call) {
        return nullptr;
    }
    void *block = __real_calloc(count, size);
    if (block == nullptr) {
        return nullptr;
    }
    for (void *&slot : crosscheck::tracked) {
        if (slot == nullptr) {
            slot = block;
            fake_heap.live++;
            return block;
        }
    }
    // All eight slots hold live blocks, so this one is handed out but its later free will not
    // change the live count.
    fake_heap.untracked++;
    return block;
}

extern "C" void __wrap_free(void *block)
{
    if (block != nullptr) {
        for (void *&slot : crosscheck::tracked) {
            if (slot == block) {
                slot = nullptr;
                fake_heap.live--;
                break;
            }
        }
    }
    __real_free(block);
}
