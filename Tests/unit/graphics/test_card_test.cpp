// The panel test card runs clean through the whole byte path and writes its picture.
#include "app/test_card.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

// Draws the card into a scratch file while its report is captured in memory, then checks the
// report's text and the size stored in the PNG header.
TEST(TestCard, DrawsWithoutFramingErrorsAndWritesA240SquarePng)
{
    const testsupport::ScratchDir dir;
    const std::string path = dir.file("test_card.png");
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_EQ(sim::run_test_card(path, out), 0);
    // Closing the stream brings text and size up to date, so it comes before they are read; the
    // buffer stays the caller's to free.
    std::fclose(out);
    const std::string report(text, size);
    free(text);
    EXPECT_NE(report.find("0 framing errors"), std::string::npos) << report;
    EXPECT_NE(report.find("memory access control 0x08"), std::string::npos) << report;

    std::ifstream png(path, std::ios::binary);
    ASSERT_TRUE(png) << path;
    unsigned char head[24] = {};
    png.read(reinterpret_cast<char *>(head), sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(head + 1), 3), "PNG");
    // PNG integers are big-endian: 00 00 00 F0 gives 240.
    const auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    EXPECT_EQ(be32(16), 240);
    EXPECT_EQ(be32(20), 240);
}
