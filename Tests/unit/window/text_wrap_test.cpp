// The window's console lines fitted to its width: broken at words, a long word cut.
#include "text_wrap.h"

#include <gtest/gtest.h>

using wristsim::wrap_words;
using Rows = std::vector<std::string>;

// Compares whole row lists for given widths. A row may fill the width exactly, as 18 characters do
// in 18, and the spaces at a break are dropped, even two together. Empty text still gives one
// empty row.
TEST(WrapWords, BreaksAtTheLastSpaceThatFits)
{
    const std::pair<std::pair<const char *, size_t>, Rows> cases[] = {
        {{"DEBUG: STEP NUM 42", 40}, {"DEBUG: STEP NUM 42"}},
        {{"DEBUG: STEP NUM 42", 18}, {"DEBUG: STEP NUM 42"}},
        {{"DEBUG: STEP NUM 42", 12}, {"DEBUG: STEP", "NUM 42"}},
        {{"DB SYNC: SENDING 1 SAMPLE FROM EEPROM", 16},
         {"DB SYNC: SENDING", "1 SAMPLE FROM", "EEPROM"}},
        {{"ab  cd", 3}, {"ab", "cd"}},
        {{"", 10}, {""}},
    };
    for (const auto &[input, rows] : cases) {
        EXPECT_EQ(wrap_words(input.first, input.second), rows) << input.first;
    }
}

TEST(WrapWords, CutsAWordLongerThanARow)
{
    EXPECT_EQ(wrap_words("ERROR:MAX30100_READ_FIFO", 10),
              (Rows{"ERROR:MAX3", "0100_READ_", "FIFO"}));
    // The space is used first, leaving x alone; only then are the twelve letters cut into 5, 5 and
    // 2.
    EXPECT_EQ(wrap_words("x ABCDEFGHIJKL", 5), (Rows{"x", "ABCDE", "FGHIJ", "KL"}));
    for (const auto &row : wrap_words("a bb ccc dddd eeeee ffffff ggggggg", 6)) {
        EXPECT_LE(row.size(), 6u) << row;
    }
}
