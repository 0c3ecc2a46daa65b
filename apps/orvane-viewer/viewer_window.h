// The window system's name of the viewer's window, which a script driving the viewer needs to
// send it input.
#pragma once

#include <string>

struct SDL_Window;

namespace viewer {

// The X11 window number of Window ("12345678"), or empty on another window system. Kept apart
// from the map's headers: the X11 headers it reads define names (None, Status) that they use.
std::string WindowName(SDL_Window* Window);

}  // namespace viewer
