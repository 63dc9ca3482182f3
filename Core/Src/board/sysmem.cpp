// Heap extension for the C library's allocator: the heap grows from the end of the static data
// up to the stack reserve below the top of SRAM.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

extern uint8_t _end;             // first byte after the zero-initialised data
extern uint8_t _estack;          // top of SRAM
extern uint32_t _Min_Stack_Size; // its address is the stack reserve, set by the linker

static uint8_t *heap_end = NULL;

void *_sbrk(ptrdiff_t incr)
{
    const uintptr_t limit = (uintptr_t)&_estack - (uintptr_t)&_Min_Stack_Size;
    if (heap_end == NULL) {
        heap_end = &_end;
    }
    uint8_t *const prev_heap_end = heap_end;
    if ((uintptr_t)heap_end + incr > limit) {
        errno = ENOMEM;
        return (void *)-1;
    }
    heap_end += incr;
    return prev_heap_end;
}

} // extern "C"
