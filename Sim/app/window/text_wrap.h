// Lines of text fitted to a width in characters, for the window's fixed-width fonts.
#pragma once

#include <string>
#include <vector>

namespace wristsim {

// Splits `line` into rows of at most `columns` characters, each break at the last space that
// fits (the space itself dropped); a word longer than a row is cut at the row's end. An empty
// line is one empty row.
inline std::vector<std::string> wrap_words(const std::string &line, size_t columns)
{
    std::vector<std::string> rows;
    if (columns == 0) {
        return {line};
    }
    size_t from = 0;
    while (line.size() - from > columns) {
        size_t cut = line.rfind(' ', from + columns);
        size_t next = cut + 1;
        if (cut == std::string::npos || cut <= from) {
            cut = from + columns; // no space in the row: the word is cut
            next = cut;
        }
        size_t end = cut;
        while (end > from && line[end - 1] == ' ') {
            end--;
        }
        rows.push_back(line.substr(from, end - from));
        from = next;
        while (from < line.size() && line[from] == ' ' && line.size() - from > columns) {
            from++; // spaces at a break are dropped
        }
    }
    rows.push_back(line.substr(from));
    return rows;
}

} // namespace wristsim
