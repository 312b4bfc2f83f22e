// The game's own loader for its ".efx" pictures, a subset of GIF.
#pragma once

#include <cstdint>
#include <string>

namespace updrift {

struct ImageDescriptor {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    bool interlaced = false;
};

// Shows the named picture on the whole screen and makes its colour table the
// palette. An empty name asks for one with the prompt "efx file".
void load_image(std::string name);
// Decodes the image data at the file position into the screen, then closes
// the file. Pixels off the screen are dropped; an image of code size 12 or
// more, or of no width, is not drawn at all.
void decode_image(const ImageDescriptor& image, int min_code_size);
// The next byte of the open picture file, 0 past its end.
int read_file_byte();

}  // namespace updrift
