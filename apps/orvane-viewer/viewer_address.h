// The viewer's address mode (--address-edit, in the viewer built against the classic framework's
// deliverable, orvane-viewer-vcl): the address edit at the top of the window over the map. Typing
// searches the Nominatim server of --geocoder-url as the user types and shows the answers in the
// edit's drop-down list; Up and Down walk them, Enter (or a click on one) chooses one, and the map
// centres on the chosen answer ("address LAT,LNG NAME" is printed). While the mode is on, the
// keyboard goes to the edit; Escape quits only while the list is closed.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

class TAddressMode;

// Whether this viewer has the address edit (the classic framework's build only).
bool AddressEditAvailable();
// Shows the edit over the map and gives it the keyboard; GeocoderUrl (scheme and host) is the
// Nominatim server, empty for the default one. Nil when On is false. Throws std::runtime_error in
// a build without the edit.
std::unique_ptr<TAddressMode, void (*)(TAddressMode*)> ShowAddressEdit(orvane::TOrvaneControl& Map, bool On,
                                                                        const std::string& GeocoderUrl);
// An SDL event for the edit (keys and typed text); answers whether it took it. Nothing without a
// mode.
bool AddressEvent(TAddressMode* Mode, const SDL_Event& Event);

}  // namespace viewer
