// The game's own loader for its ".efx" pictures, a subset of GIF.
#pragma once

#include <string>

namespace updrift {

// Shows the named picture on the whole screen and makes its colour table the
// palette. An empty name asks for one with the prompt "efx file".
void load_image(std::string name);

}  // namespace updrift
