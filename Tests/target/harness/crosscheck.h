// The cross-check's vector program: suites of test vectors run on the portable logic, built
// unchanged for the host and for the Cortex-M4. Every suite prints one line per case,
// "suite index value...", values in lower-case hex, so the two outputs can be diffed line by line.
// A suite may also check a property of its results; a failed check prints a FAIL line and makes
// the program exit non-zero on either side.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace crosscheck {

// One output line of a suite: values are appended in order and written by end().
class Line {
  public:
    Line(const char *suite, uint32_t index);
    Line &operator<<(uint32_t value);
    Line &operator<<(const char *word);
    void end();

  private:
    void put(const char *text);
    void put_hex(uint32_t value);

    char text_[160];
    size_t length_ = 0;
};

// Records a failed property of a case; the line names the suite, the case and the property.
void check(bool ok, const char *suite, uint32_t index, const char *property);

// The suites, one per portable module.
void run_bcd_vectors();
void run_clock_vectors();
void run_adxl_vectors();
void run_eeprom_vectors();
void run_max30100_vectors();

// Writes a NUL-terminated text to the program's output: standard output on the host,
// semihosting on the Cortex-M4.
void write_text(const char *text);

} // namespace crosscheck
