// Runs every vector suite in a fixed order and reports the number of lines and failed checks.
// A new suite is one vectors_*.cpp file, one entry in the table below and one name in
// sources.cmake.
#include "crosscheck.h"

namespace crosscheck {
namespace {

struct Suite {
    const char *name;
    void (*run)();
};

constexpr Suite kSuites[] = {
    {"bcd", run_bcd_vectors},       {"clock", run_clock_vectors},       {"adxl", run_adxl_vectors},
    {"eeprom", run_eeprom_vectors}, {"max30100", run_max30100_vectors},
};

uint32_t lines_written = 0;
uint32_t checks_failed = 0;

} // namespace

Line::Line(const char *suite, uint32_t index)
{
    put(suite);
    put(" ");
    put_hex(index);
}

Line &Line::operator<<(uint32_t value)
{
    put(" ");
    put_hex(value);
    return *this;
}

Line &Line::operator<<(const char *word)
{
    put(" ");
    put(word);
    return *this;
}

void Line::end()
{
    put("\n");
    write_text(text_);
    lines_written++;
}

void Line::put(const char *text)
{
    while (*text != '\0' && length_ + 1 < sizeof text_) {
        text_[length_++] = *text++;
    }
    text_[length_] = '\0';
}

void Line::put_hex(uint32_t value)
{
    static const char kDigits[] = "0123456789abcdef";
    char digits[9];
    size_t n = 0;
    do {
        digits[n++] = kDigits[value & 0xFU];
        value >>= 4;
    } while (value != 0U);
    char text[9];
    for (size_t i = 0; i < n; i++) {
        text[i] = digits[n - 1 - i];
    }
    text[n] = '\0';
    put(text);
}

void check(bool ok, const char *suite, uint32_t index, const char *property)
{
    if (ok) {
        return;
    }
    checks_failed++;
    (Line(suite, index) << "FAIL" << property).end();
}

} // namespace crosscheck

int main()
{
    using namespace crosscheck;
    for (const Suite &suite : kSuites) {
        suite.run();
    }
    const uint32_t lines = lines_written;
    (Line("end", lines) << checks_failed).end();
    return checks_failed == 0U ? 0 : 1;
}
