// The viewer's address mode.
#include "viewer_address.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "control/ulwOrvaneControl.h"

#if LW_VCL
#include "companions/ulwMapAdressEdit.h"
#include "core/ulwMapUtil_globals.h"
#include "platform/ui/lwUI.h"
#include "services/ulwgeoLocalise.h"
#endif

namespace viewer {

using namespace orvane;

#if LW_VCL

namespace {

// Puts an address edit over the map and feeds it SDL input. ShowAddressEdit builds the mode, whose
// constructor places the edit, ties its chosen answer to the map's centre and enters it;
// AddressEvent then offers events to the mode, and a true result means the event is used up. The
// answer handler holds the map by pointer, so the map must outlive the mode. Without LW_VCL the
// mode takes no event, and asking for the edit throws.
constexpr float kEditWidth = 300, kEditHeight = 24, kEditTop = 8;

// The edit's key code of an SDL key; 0 for a key the edit takes as typed text (or not at all).
uint16_t KeyCodeOf(SDL_Keycode Key) {
  switch (Key) {
    case SDLK_BACKSPACE: return TLWAdressEdit::vkBack;
    case SDLK_TAB: return TLWAdressEdit::vkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return TLWAdressEdit::vkReturn;
    case SDLK_ESCAPE: return TLWAdressEdit::vkEscape;
    case SDLK_END: return TLWAdressEdit::vkEnd;
    case SDLK_HOME: return TLWAdressEdit::vkHome;
    case SDLK_LEFT: return TLWAdressEdit::vkLeft;
    case SDLK_UP: return TLWAdressEdit::vkUp;
    case SDLK_RIGHT: return TLWAdressEdit::vkRight;
    case SDLK_DOWN: return TLWAdressEdit::vkDown;
    case SDLK_DELETE: return TLWAdressEdit::vkDelete;
    default: return 0;
  }
}

}  // namespace

class TAddressMode {
public:
  TAddressMode(TOrvaneControl& Map, const std::string& GeocoderUrl) {
    TLWAdressFormList& list = AdressFormList();
    if (!GeocoderUrl.empty()) {
      // Works on a copy so that trailing slashes can be cut: "host//" becomes "host".
      std::string url = GeocoderUrl;
      while (!url.empty() && url.back() == '/') url.pop_back();
      list.GeoLocalise().setNominatimServeur(url);
      // The answers come from that server, not from the MapQuest front the key would choose.
      _MapQuestKey = std::string();
    }
    ui::TControl* form = Map.Parent() != nullptr ? Map.Parent() : &Map;
    FEdit = new TLWAdressEdit(form);
    FEdit->setParent(form);
    // At most 300 wide, keeping 8 free on each side of a narrow form: a form of 800 gives width
    // 300 at left 250, one of 200 gives width 184 at left 8.
    const float width = std::min(kEditWidth, form->Width() - 16);
    FEdit->SetBounds((form->Width() - width) / 2, kEditTop, width, kEditHeight);
    TOrvaneControl* map = &Map;
    FEdit->OnAddress = [map, this](TObject*, double Latitude, double Longitude) {
      map->setCenter(Latitude, Longitude);
      std::printf("address %.6f,%.6f %s\n", Latitude, Longitude, FEdit->Text().c_str());
      std::fflush(stdout);
    };
    FEdit->DoEnter();
  }
  // The edit is exited and deleted before the shared form list, which the constructor obtained and
  // Event queries, is freed.
  ~TAddressMode() {
    FEdit->DoExit();
    delete FEdit;
    FreeAdressFormList();
  }
  // The destructor deletes FEdit and the OnAddress handler captures this, so a copy would delete
  // the edit twice.
  TAddressMode(const TAddressMode&) = delete;
  TAddressMode& operator=(const TAddressMode&) = delete;

  bool Event(const SDL_Event& E) {
    if (E.type == SDL_TEXTINPUT) {
      FEdit->TypeText(E.text.text);
      return true;
    }
    if (E.type != SDL_KEYDOWN) return false;
    const SDL_Keycode key = E.key.keysym.sym;
    // Escape closes a shown list; with the list closed it is the viewer's.
    if (key == SDLK_ESCAPE && !AdressFormList().Showing()) return false;
    // Code 0 skips PressKey: a letter's key press is swallowed here and its character arrives by
    // TypeText. Of the modifiers only Shift is passed on.
    if (const uint16_t code = KeyCodeOf(key)) {
      const ui::TShiftState shift = (E.key.keysym.mod & KMOD_SHIFT) != 0 ? ui::TShiftState{ui::ssShift} : 0;
      FEdit->PressKey(code, shift);
    }
    // Every other key makes text (SDL_TEXTINPUT) or nothing: none reaches the viewer's keys.
    return true;
  }

private:
  TLWAdressEdit* FEdit = nullptr;
};

bool AddressEditAvailable() { return true; }

#else

class TAddressMode {
public:
  bool Event(const SDL_Event&) { return false; }
};

bool AddressEditAvailable() { return false; }

#endif

namespace {
void freeMode(TAddressMode* Mode) { delete Mode; }
}  // namespace

std::unique_ptr<TAddressMode, void (*)(TAddressMode*)> ShowAddressEdit(TOrvaneControl& Map, bool On,
                                                                        const std::string& GeocoderUrl) {
  // The function-pointer deleter lets callers destroy the mode while the header only declares its
  // type; it isn't called for a null pointer.
  std::unique_ptr<TAddressMode, void (*)(TAddressMode*)> mode(nullptr, &freeMode);
  if (!On) return mode;
#if LW_VCL
  mode.reset(new TAddressMode(Map, GeocoderUrl));
#else
  (void)Map;
  (void)GeocoderUrl;
  throw std::runtime_error("--address-edit: the address edit is in the classic framework's build, orvane-viewer-vcl");
#endif
  return mode;
}

bool AddressEvent(TAddressMode* Mode, const SDL_Event& Event) { return Mode != nullptr && Mode->Event(Event); }

}  // namespace viewer
