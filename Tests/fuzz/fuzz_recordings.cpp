// Fuzz target: recorded accelerations (t,x,y,z) and pulse waves (t,ir). Any bytes must be read or
// refused with the reader's error naming a line; what is read must keep its time increasing.
#include "accel_csv.h"
#include "ppg_csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        std::istringstream in(text);
        const sim::AccelRecording rec = sim::read_accel_csv(in);
        for (size_t i = 1; i < rec.size(); i++) {
            if (!(rec.t[i] > rec.t[i - 1])) {
                std::abort();
            }
        }
    } catch (const sim::AccelCsvError &e) {
        if (std::string(e.what()).rfind("line ", 0) != 0) {
            std::abort();
        }
    }
    try {
        std::istringstream in(text);
        const sim::PpgRecording rec = sim::read_ppg_csv(in);
        for (size_t i = 0; i < rec.size(); i++) {
            if (rec.ir[i] < 0 || rec.ir[i] > 65535 || (i > 0 && !(rec.t[i] > rec.t[i - 1]))) {
                std::abort();
            }
        }
    } catch (const sim::PpgCsvError &e) {
        if (std::string(e.what()).rfind("line ", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
