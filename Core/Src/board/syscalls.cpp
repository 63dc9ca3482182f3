// The C library's system calls: standard output goes byte by byte to the debug console; there is
// no file system, no input and no process.
#include "console.h"

#include <errno.h>
#include <sys/stat.h>

extern "C" {

int _write(int file, char *ptr, int len)
{
    (void)file; // every stream goes to the console
    for (int i = 0; i < len; i++) {
        __io_putchar(ptr[i]);
    }
    return len;
}

int _read(int file, char *ptr, int len)
{
    (void)file;
    (void)ptr;
    (void)len;
    return 0;
}

int _close(int file)
{
    (void)file;
    return -1;
}

int _lseek(int file, int ptr, int dir)
{
    (void)file;
    (void)ptr;
    (void)dir;
    return 0;
}

int _fstat(int file, struct stat *st)
{
    (void)file;
    st->st_mode = S_IFCHR;
    return 0;
}

// The console is a character device, so the C library line-buffers it.
int _isatty(int file)
{
    (void)file;
    return 1;
}

int _getpid(void)
{
    return 1;
}

int _kill(int pid, int sig)
{
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}

} // extern "C"
