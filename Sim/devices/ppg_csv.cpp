/*
 * Parses a comma-separated recording into parallel time and infrared vectors, taking columns by
 * header name so that their order is free and extra columns are ignored. Every problem found is
 * thrown as PpgCsvError, mostly with its line number, so a caller gets either a whole recording or
 * none. Fields are trimmed and blank lines skipped, though blank lines still count in the
 * numbering.
 */
#include "ppg_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr double kMaxCount = 65535.0;

std::string trim(const std::string &s)
{
    // Carriage return is in the set so that files with CRLF line ends parse alike.
    const size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return "";
    }
    const size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, ',')) {
        fields.push_back(trim(field));
    }
    // Getline yields no field after a final comma, so "1,2," would give two fields; the empty
    // third is added here to keep the count honest.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

[[noreturn]] void fail(size_t line, const std::string &what)
{
    throw PpgCsvError("line " + std::to_string(line) + ": " + what);
}

double parse_number(const std::string &text, const char *column, size_t line)
{
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Strtod stops at the first character it cannot use, so "12abc" is caught by the end check. It
    // also accepts "inf" and "nan", which the finite check turns away.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
        !std::isfinite(value)) {
        fail(line, std::string("column '") + column + "' is not a number: '" + text + "'");
    }
    return value;
}

} // namespace

PpgRecording read_ppg_csv(std::istream &in)
{
    std::string line;
    size_t line_no = 0;
    do {
        if (!std::getline(in, line)) {
            throw PpgCsvError("line 1: empty file, expected a header naming t,ir");
        }
        line_no++;
    } while (trim(line).empty());

    const std::vector<std::string> header = split(line);
    const char *names[2] = {"t", "ir"};
    size_t column[2];
    for (int c = 0; c < 2; c++) {
        size_t found = header.size();
        for (size_t i = 0; i < header.size(); i++) {
            if (header[i] == names[c]) {
                found = i;
                // If a name occurs twice in the header, the first column with it is used.
                break;
            }
        }
        if (found == header.size()) {
            fail(line_no, std::string("header has no column '") + names[c] + "'");
        }
        column[c] = found;
    }

    PpgRecording rec;
    while (std::getline(in, line)) {
        line_no++;
        if (trim(line).empty()) {
            continue;
        }
        const std::vector<std::string> fields = split(line);
        // This check also guards the indexing below, since the column positions come from the
        // header.
        if (fields.size() != header.size()) {
            fail(line_no, "expected " + std::to_string(header.size()) + " fields, found " +
                              std::to_string(fields.size()));
        }
        const double t = parse_number(fields[column[0]], "t", line_no);
        const double ir = parse_number(fields[column[1]], "ir", line_no);
        if (ir < 0.0 || ir > kMaxCount) {
            fail(line_no, "ir " + fields[column[1]] + " is outside 0..65535");
        }
        // Times must rise strictly, so a repeated time is refused as well; the first sample may
        // have any finite time.
        if (!rec.t.empty() && !(t > rec.t.back())) {
            std::ostringstream what;
            what << "time " << fields[column[0]] << " does not increase (previous " << rec.t.back()
                 << ")";
            fail(line_no, what.str());
        }
        rec.t.push_back(t);
        rec.ir.push_back(ir);
    }
    if (rec.size() == 0) {
        // The error points at the line after the last one read, where a sample was expected.
        fail(line_no + 1, "no samples after the header");
    }
    return rec;
}

PpgRecording read_ppg_csv_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw PpgCsvError(path + ": cannot open");
    }
    return read_ppg_csv(in);
}

} // namespace sim
