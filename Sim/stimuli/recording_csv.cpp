/*
 * Reads CSV text into one vector of doubles per requested column. The header maps each requested
 * name to a field position. Each later non-blank line is split, parsed into a reused row, checked
 * for time order and by the caller's check, and only then appended, so the columns stay equally
 * long. Every error goes through one lambda to the caller's `raise`.
 */
#include "recording_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// Stripping the carriage return lets files with CRLF line endings parse too.
std::string trim(const std::string &s)
{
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
    // getline yields no field after a final comma, so "1,2," would count as two fields instead of
    // three.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

} // namespace

RecordingColumns
read_recording_csv(std::istream &in, const std::vector<std::string> &columns,
                   const std::function<std::string(const std::vector<double> &)> &check,
                   const std::function<void(const std::string &)> &raise)
{
    auto fail = [&](size_t line, const std::string &what) {
        raise("line " + std::to_string(line) + ": " + what);
        // Reached only if `raise` returns; the code below relies on `fail` never coming back.
        throw std::logic_error("the reader's error handler must throw");
    };
    std::string names;
    for (const std::string &c : columns) {
        names += (names.empty() ? "" : ",") + c;
    }

    std::string line;
    size_t line_no = 0;
    // The header is the first non-blank line.
    do {
        if (!std::getline(in, line)) {
            fail(1, "empty file, expected a header naming " + names);
        }
        line_no++;
    } while (trim(line).empty());

    const std::vector<std::string> header = split(line);
    std::vector<size_t> index;
    for (const std::string &name : columns) {
        // header.size() stands for "not found"; of duplicate names the first wins.
        size_t found = header.size();
        for (size_t i = 0; i < header.size(); i++) {
            if (header[i] == name) {
                found = i;
                break;
            }
        }
        if (found == header.size()) {
            fail(line_no, "header has no column '" + name + "'");
        }
        index.push_back(found);
    }

    RecordingColumns out(columns.size());
    std::vector<double> values(columns.size());
    while (std::getline(in, line)) {
        line_no++;
        if (trim(line).empty()) {
            continue;
        }
        const std::vector<std::string> fields = split(line);
        // Equal counts keep every index[c] inside `fields`.
        if (fields.size() != header.size()) {
            fail(line_no, "expected " + std::to_string(header.size()) + " fields, found " +
                              std::to_string(fields.size()));
        }
        for (size_t c = 0; c < columns.size(); c++) {
            const std::string &text = fields[index[c]];
            // strtod leaves errno alone on success, so an old ERANGE would refuse a good number.
            errno = 0;
            char *end = nullptr;
            values[c] = std::strtod(text.c_str(), &end);
            // Empty text needs its own test, since `end` then equals the text's end. "1.5x" stops
            // at the x, and "nan" or "inf" parse but are not finite.
            if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
                !std::isfinite(values[c])) {
                fail(line_no, "column '" + columns[c] + "' is not a number: '" + text + "'");
            }
        }
        if (!out[0].empty() && !(values[0] > out[0].back())) {
            std::ostringstream what;
            what << "time " << fields[index[0]] << " does not increase (previous " << out[0].back()
                 << ")";
            fail(line_no, what.str());
        }
        if (check) {
            if (const std::string reason = check(values); !reason.empty()) {
                fail(line_no, reason);
            }
        }
        for (size_t c = 0; c < columns.size(); c++) {
            out[c].push_back(values[c]);
        }
    }
    if (out[0].empty()) {
        fail(line_no + 1, "no samples after the header");
    }
    return out;
}

} // namespace sim
