// The window's GIF capture read back with giflib: a picture that stands is one frame with the
// time it stood, the file loops, the colours survive the per-frame palette, and a file that
// cannot be written is refused at the start.
#include "gif_capture.h"

#include "scratch.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace {

using wristsim::GifCapture;
using namespace std::chrono_literals;

// Feeds small two-coloured pictures with made-up times to the capture, then decodes the finished
// file with giflib and compares size, delays, colours and the looping extension. The times are
// passed in as arguments, so nothing has to wait and the expected delays are exact. The capture
// has to be finished and out of scope before the file is opened for reading.
constexpr int kW = 8, kH = 6;

// Three bytes a pixel, row by row from the top: columns 0..3 take the left colour and 4..7 the
// right, 144 bytes in all.
std::vector<uint8_t> picture(std::array<uint8_t, 3> left, std::array<uint8_t, 3> right)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            const auto &c = x < kW / 2 ? left : right;
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    return rgb;
}

// RasterBits holds palette indices, not colours, so each pixel is looked up in the map given. That
// map must be the one the image was coded with.
std::array<uint8_t, 3> colour_at(const SavedImage &image, const ColorMapObject *map, int x, int y)
{
    const GifColorType c = map->Colors[image.RasterBits[y * kW + x]];
    return {c.Red, c.Green, c.Blue};
}

TEST(GifCapture, APictureThatStandsIsOneFrameWithTheTimeItStood)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("capture.gif");
    const auto t0 = GifCapture::Clock::now();
    const std::array<uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255}, grey{96, 96, 96};
    {
        GifCapture capture(path, kW, kH);
        capture.frame(picture(red, blue), t0);
        capture.frame(picture(red, blue), t0 + 100ms); // the same: it goes on standing
        capture.frame(picture(grey, red), t0 + 300ms);
        // The last picture has no successor to end it, so the time given here decides its delay.
        capture.finish(t0 + 500ms);
        EXPECT_EQ(capture.frames_written(), 2);
    }

    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->SWidth, kW);
    EXPECT_EQ(gif->SHeight, kH);
    ASSERT_EQ(gif->ImageCount, 2);
    // GIF delays count hundredths of a second: the first picture stands from 0 to 300 ms, which is
    // 30, and the second from 300 to 500 ms, which is 20. A repeated picture that restarted the
    // time would give 20 for the first.
    const int delays[] = {30, 20};
    const std::array<uint8_t, 3> expected[2][2] = {{red, blue}, {grey, red}};
    bool loops = false;
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage &image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[i]) << "frame " << i;
        // Each frame must carry its own palette; colour_at would dereference a null map otherwise.
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(colour_at(image, image.ImageDesc.ColorMap, 0, 0), expected[i][0]) << i;
        EXPECT_EQ(colour_at(image, image.ImageDesc.ColorMap, kW - 1, kH - 1), expected[i][1]) << i;
        for (int e = 0; e < image.ExtensionBlockCount; e++) {
            const ExtensionBlock &b = image.ExtensionBlocks[e];
            // The length is tested first, so that the 11 bytes compared are really there. One
            // frame carrying the extension is enough, hence the or across all frames.
            loops = loops || (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                              std::string(reinterpret_cast<char *>(b.Bytes), 11) == "NETSCAPE2.0");
        }
    }
    EXPECT_TRUE(loops) << "no looping extension";
    DGifCloseFile(gif, &error);
}

TEST(GifCapture, AFileThatCannotBeWrittenIsRefusedAtTheStart)
{
    testsupport::ScratchDir dir;
    // The parent directories do not exist, so the constructor itself has to throw, before a frame
    // is given.
    EXPECT_THROW(GifCapture(dir.file("no/such/dir/capture.gif"), kW, kH), std::runtime_error);
}

} // namespace
