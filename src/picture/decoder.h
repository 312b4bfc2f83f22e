// What the picture loader's files share: the image descriptor that the
// file's blocks hand to the decoder, the decoder's entry points (the game's
// fast one and the plain one that defines it), and the decoder's work tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace updrift {

struct ImageDescriptor {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    bool interlaced = false;
};

// The next byte of the open picture file, 0 past its end.
int read_file_byte();

// Decodes the image data at the file position into the screen, then closes
// the file and releases the work tables. Pixels off the screen are dropped;
// an image of code size 12 or more, or of no width, is not drawn at all.
// Stops the program when the data's sub-blocks end before the end code.
void decode_image(const ImageDescriptor& image, int min_code_size);

// How decoding ended: at the end code, at a code above next free or with
// the rows past the bottom of the screen (finished), or with a data byte
// wanted from the block terminator (data_ended).
enum class DecodeEnd { finished, data_ended };

// decode_image's decoding alone, for holding it against the rules: the
// image data at the file position into the screen, leaving the file open,
// the work tables made and the program running whatever the end.
DecodeEnd decode_image_data(const ImageDescriptor& image, int min_code_size);

// The decoding rules followed plainly, one data byte, one code and one pixel
// at a time, each string walked down its prefix chain onto the stack. The
// game does not run it: it is the definition that the tests and fuzzing hold
// decode_image to. image_data is the file from the length byte of the first
// data sub-block on, read as 0 past its end; the pixels go into screen. The
// images that decode_image does not draw are not drawn here either.
DecodeEnd decode_image_by_rules(const std::vector<std::uint8_t>& image_data,
                                const ImageDescriptor& image, int min_code_size,
                                std::array<std::uint8_t, screen_bytes>& screen);

// The work tables live from the start of load_image to the end of decoding.
// A load that ends the program leaves them behind; the next load makes fresh
// ones.
void make_work_tables();
void release_work_tables();

}  // namespace updrift
