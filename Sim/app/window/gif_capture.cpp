/*
 * Turns a stream of pictures into a looping GIF, one picture behind: a frame's delay is known only
 * when the next different picture arrives, so frame() holds the newest one and write_held() writes
 * it once its end is known. The constructor opens the file and writes the header and loop
 * extension, which must precede any frame. finish() flushes the held picture and closes the file;
 * the destructor does the same if that was not done. A null gif_ marks the closed state, in which
 * frame() and finish() do nothing.
 */
#include "gif_capture.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace wristsim {

namespace {

constexpr int kColours = 256;
constexpr int kColourBits = 8;
// Viewers treat delays under two hundredths as "as fast as possible"; none is shorter here.
constexpr int kMinDelayCs = 2;
// The format stores the delay in 16 bits, so a picture that stands longer than about 655 seconds
// is given that much.
constexpr int kMaxDelayCs = 65535;

std::runtime_error gif_error(const std::string &what, int code)
{
    return std::runtime_error(what + ": " + GifErrorString(code));
}

// The frame's own colours as its palette, when there are few enough: the glass's pictures mostly
// are, and then the GIF shows them exactly.
bool exact_palette(const std::vector<uint8_t> &rgb, std::vector<GifByteType> &index,
                   std::array<GifColorType, kColours> &colours)
{
    std::unordered_map<uint32_t, GifByteType> seen;
    for (size_t i = 0; i < index.size(); i++) {
        // Packs the pixel into one key, red highest: (255, 128, 0) becomes 0xFF8000.
        const uint32_t c =
            (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
        auto found = seen.find(c);
        if (found == seen.end()) {
            // Tested before adding, so the 257th distinct colour gives up and a slot number stays
            // within 0 to 255. The index and palette are then partly filled; write_held() passes
            // both on to the quantiser.
            if (seen.size() == kColours) {
                return false;
            }
            const auto slot = static_cast<GifByteType>(seen.size());
            colours[slot] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
            found = seen.emplace(c, slot).first;
        }
        index[i] = found->second;
    }
    return true;
}

} // namespace

GifCapture::GifCapture(const std::string &path, int width, int height)
    : path_(path), width_(width), height_(height)
{
    int error = 0;
    // The false lets giflib overwrite a file that already exists.
    gif_ = EGifOpenFileName(path.c_str(), false, &error);
    if (gif_ == nullptr) {
        throw gif_error("cannot write " + path, error);
    }
    // Extensions belong to GIF89a, and the version has to be chosen before the screen descriptor,
    // which writes the header.
    EGifSetGifVersion(gif_, true);
    // Plays in a loop: the application extension every viewer knows for it.
    static const char kLoopApp[] = "NETSCAPE2.0";
    // Sub-block number 1, then the loop count as two bytes, low byte first; a count of 0 repeats
    // without end.
    static const std::array<GifByteType, 3> kLoopForever{1, 0, 0};
    // No global palette is given (nullptr), since each frame brings its own.
    if (EGifPutScreenDesc(gif_, width, height, kColourBits, 0, nullptr) == GIF_ERROR ||
        EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopApp - 1, kLoopApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, kLoopForever.size(), kLoopForever.data()) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        // Read before closing, which releases the structure. The close is needed here because a
        // constructor that throws gets no destructor call.
        const int code = gif_->Error;
        EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        throw gif_error("cannot write " + path, code);
    }
}

GifCapture::~GifCapture()
{
    if (gif_ != nullptr) {
        try {
            finish(Clock::now());
        } catch (const std::exception &) {
            // A destructor cannot report it; finish() is the place to learn of it.
        }
    }
}

// A repeated picture returns early and leaves held_since_ alone, so its standing time keeps
// growing. The buffer must hold width x height x 3 bytes: write_held() indexes it by the
// constructor's size.
void GifCapture::frame(const std::vector<uint8_t> &rgb, Clock::time_point at)
{
    if (gif_ == nullptr || rgb == held_) {
        return;
    }
    if (!held_.empty()) {
        write_held(at);
    }
    held_ = rgb;
    held_since_ = at;
}

void GifCapture::finish(Clock::time_point at)
{
    if (gif_ == nullptr) {
        return;
    }
    if (!held_.empty()) {
        write_held(at);
    }
    int error = 0;
    const int status = EGifCloseFile(gif_, &error);
    // Cleared before the status is checked, so the destructor does not use the handle again after
    // a throw.
    gif_ = nullptr;
    if (status == GIF_ERROR) {
        throw gif_error("cannot complete " + path_, error);
    }
}

void GifCapture::write_held(Clock::time_point until)
{
    const size_t n = size_t(width_) * size_t(height_);
    std::vector<GifByteType> index(n);
    std::array<GifColorType, kColours> colours{};
    if (!exact_palette(held_, index, colours)) {
        // More colours than a GIF frame holds: giflib's median cut (5 bits a channel) chooses.
        std::vector<GifByteType> red(n), green(n), blue(n);
        for (size_t i = 0; i < n; i++) {
            red[i] = held_[i * 3];
            green[i] = held_[i * 3 + 1];
            blue[i] = held_[i * 3 + 2];
        }
        // Passed by address: giflib takes the wanted palette size from it and stores the size it
        // reached.
        int size = kColours;
        if (GifQuantizeBuffer(static_cast<unsigned>(width_), static_cast<unsigned>(height_), &size,
                              red.data(), green.data(), blue.data(), index.data(),
                              colours.data()) == GIF_ERROR) {
            throw std::runtime_error("cannot quantise a frame of " + path_);
        }
    }
    // giflib wants a power of two here, so the full 256 entries go in even for a picture of few
    // colours.
    ColorMapObject *map = GifMakeMapObject(kColours, colours.data());
    if (map == nullptr) {
        throw std::runtime_error("out of memory writing " + path_);
    }
    // Whole hundredths, rounded down: 1234 ms gives 123. A 15 ms picture gives 1, which the clamp
    // below raises to 2.
    const auto cs =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - held_since_).count() / 10;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(std::clamp<int64_t>(cs, kMinDelayCs, kMaxDelayCs));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // The control extension applies to the image that follows it, so it goes out right before the
    // descriptor.
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
                  GIF_ERROR &&
              EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map) != GIF_ERROR;
    // Rows go top to bottom, as the image is not interlaced; the first failure ends the loop.
    for (int y = 0; ok && y < height_; y++) {
        ok = EGifPutLine(gif_, &index[size_t(y) * size_t(width_)], width_) != GIF_ERROR;
    }
    // Freed before the check so that the throw does not leak it; giflib made its own copy for the
    // frame.
    GifFreeMapObject(map);
    if (!ok) {
        throw gif_error("cannot write " + path_, gif_->Error);
    }
    written_++;
}

} // namespace wristsim
