// Cortex-M4 side of the vector program under QEMU: output and exit through ARM semihosting
// (BKPT 0xAB with the operation in r0 and its argument in r1).
#include "crosscheck.h"

namespace {

constexpr uint32_t SYS_WRITE0 = 0x04;
constexpr uint32_t SYS_EXIT = 0x18;
// Exit reasons: a normal application exit, and a run-time error (QEMU then exits with status 1).
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
constexpr uint32_t ADP_STOPPED_RUNTIME_ERROR = 0x20023;

uint32_t semihost(uint32_t operation, const void *argument)
{
    register uint32_t r0 __asm("r0") = operation;
    register const void *r1 __asm("r1") = argument;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

} // namespace

void crosscheck::write_text(const char *text)
{
    (void)semihost(SYS_WRITE0, text);
}

// Called by the start-up code with main's result; never returns.
extern "C" [[noreturn]] void crosscheck_exit(int status)
{
    // On 32-bit ARM the reason itself is the argument, not a pointer to it.
    const uint32_t reason =
        (status == 0) ? ADP_STOPPED_APPLICATION_EXIT : ADP_STOPPED_RUNTIME_ERROR;
    (void)semihost(SYS_EXIT, reinterpret_cast<const void *>(reason));
    for (;;) {
    }
}

// The C library's system calls, for what the image links of it (the toolchain keeps printf's
// float support in every image): output goes to semihosting, an exit ends the run, and there is
// no file, input, heap beyond the static data, or process.
extern "C" {

extern char _end;    // first byte after the static data
extern char _estack; // top of the SRAM
constexpr int SYSCALL_FAILED = -1;
constexpr unsigned STACK_GUARD = 0x1000; // bytes left for the stack below _estack

[[noreturn]] void _exit(int status)
{
    crosscheck_exit(status);
}

int _write(int file, const char *ptr, int len)
{
    (void)file;
    char chunk[65];
    int done = 0;
    while (done < len) {
        int n = 0;
        while (n < (int)sizeof chunk - 1 && done + n < len) {
            chunk[n] = ptr[done + n];
            n++;
        }
        chunk[n] = '\0';
        crosscheck::write_text(chunk);
        done += n;
    }
    return len;
}

void *_sbrk(int increment)
{
    static uintptr_t heap_end = reinterpret_cast<uintptr_t>(&_end);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(&_estack) - STACK_GUARD;
    if (heap_end + (uintptr_t)increment > limit) {
        return reinterpret_cast<void *>(SYSCALL_FAILED);
    }
    const uintptr_t previous = heap_end;
    heap_end += (uintptr_t)increment;
    return reinterpret_cast<void *>(previous);
}

int _read(int, char *, int)
{
    return 0;
}
int _close(int)
{
    return SYSCALL_FAILED;
}
int _lseek(int, int, int)
{
    return 0;
}
int _fstat(int, void *)
{
    return SYSCALL_FAILED;
}
int _isatty(int)
{
    return 1;
}
int _getpid(void)
{
    return 1;
}
int _kill(int, int)
{
    return SYSCALL_FAILED;
}

} // extern "C"
