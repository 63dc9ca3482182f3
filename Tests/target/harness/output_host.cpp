// Host side of the vector program's output: standard output.
#include "crosscheck.h"

#include <stdio.h>

void crosscheck::write_text(const char *text)
{
    fputs(text, stdout);
}
