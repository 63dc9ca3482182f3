// The two screens from a fixed state, compared pixel for pixel with the reviewed images in
// Tests/golden. After a deliberate change of the screens, regenerate them with
//   WRIST_REGENERATE_GOLDEN=1 build/host/Tests/unit/ui/ui_tests --gtest_filter='Golden*'
// and look at every image before committing it.
#include "ui_fixture.h"

#include "board/buses/spi_tim.h"
#include "main.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// RGB rows of a 240 x 240 PNG, or empty when it cannot be read as one.
std::vector<uint8_t> read_png(const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return {};
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    std::vector<uint8_t> rgb;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const int size = sim::LcdPanel::kSize;
    if (png_get_image_width(png, info) == png_uint_32(size) &&
        png_get_image_height(png, info) == png_uint_32(size) &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
        rgb.resize(size_t(size) * size * 3);
        for (int y = 0; y < size; y++) {
            png_read_row(png, rgb.data() + size_t(y) * size * 3, nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return rgb;
}

class Golden : public UiWatch {
  protected:
    // Compares the glass with Tests/golden/<name>.png, or writes it when regenerating.
    void check(const std::string &name)
    {
        const std::string path = std::string(WRIST_GOLDEN_DIR) + "/" + name + ".png";
        const double duty = sim::PanelBus::get().backlight_duty();
        if (std::getenv("WRIST_REGENERATE_GOLDEN") != nullptr) {
            std::string error;
            ASSERT_TRUE(panel().write_png(path, duty, &error)) << error;
            std::fprintf(sim::host_stdout(), "regenerated %s\n", path.c_str());
            return;
        }
        const std::vector<uint8_t> golden = read_png(path);
        ASSERT_FALSE(golden.empty()) << "cannot read " << path;
        const std::vector<uint8_t> shown = panel().appearance(duty);
        size_t differing = 0, first = 0;
        for (size_t p = 0; p < shown.size() / 3; p++) {
            if (shown[3 * p] != golden[3 * p] || shown[3 * p + 1] != golden[3 * p + 1] ||
                shown[3 * p + 2] != golden[3 * p + 2]) {
                first = differing++ == 0 ? p : first;
            }
        }
        EXPECT_EQ(differing, 0u) << name << ": first at x " << first % 240 << ", y " << first / 240;
    }

    // Wednesday 7 March, 09:05; 1234 steps, pulse 72; two records stored; a phone connected.
    void fixed_state()
    {
        DisplayData.hour = 9;
        DisplayData.minute = 5;
        DisplayData.day = 7;
        DisplayData.month = 3;
        DisplayData.weekday = 3;
        bt_status.conn_status = 1;
        task([] {
            for (uint8_t hour : {uint8_t(7), uint8_t(8)}) {
                EEPROM_DATA record = {3, 7, hour, 71, 612};
                ASSERT_EQ(EEPROM_WriteData(&info, &record), HAL_OK);
            }
        });
    }
};

} // namespace

TEST_F(Golden, HomeFace)
{
    fixed_state();
    task([] { (void)Display_homeScreen(&DisplayStatus, &DisplayData, 1234, 72); });
    check("home");
}

TEST_F(Golden, StatusScreen)
{
    fixed_state();
    task([] { (void)Display_statScreen(&DisplayStatus, &info); });
    check("status");
}
