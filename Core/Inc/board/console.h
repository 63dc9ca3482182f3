// The debug console's byte output, which the C library's write call uses: each byte goes to ITM
// stimulus port 0 and is dropped when no debugger listens. The application defines it (main.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int __io_putchar(int ch);

#ifdef __cplusplus
}
#endif
