// The window system's name of the viewer's window.
#include "viewer_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace viewer {

std::string WindowName(SDL_Window* Window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (Window == nullptr || SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE) return {};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return std::to_string(static_cast<unsigned long>(info.info.x11.window));
#endif
  return {};
}

}  // namespace viewer
