// The address edit: an edit box that looks addresses up while the user types.
//
//   TLWAdressEdit         a one-line edit (text, caret, selection, hint) driven by key events.
//                         After each typed key it completes the text in place from the first
//                         answer that starts with what was typed (the completed rest selected)
//                         and asks the drop-down list to search the typed text; Up and Down walk
//                         the answers, Enter chooses one (OnAddress gets its position), Escape
//                         cuts the text at the caret and closes the list.
//   TLWAdressEditOptions  the edit's colours of the list's text, synchronous or asynchronous
//                         search, and the number of answers asked for ("&limit=N").
//   TLWAdressFormList     the one drop-down list of the process (AdressFormList()): it serves the
//                         edit that was last entered or typed in, searches with Nominatim free-text
//                         search through its own geocoding front, at once when the previous request
//                         is more than its interval (500 ms) old, else when that interval passes
//                         without a new key; it shows the answers under the edit (above it when
//                         they would leave the form), draws the searched text bold in each, and
//                         follows the edit every 100 ms while shown.
//
// Keys come as a host delivers them: KeyDown with a key code for every key, then KeyPress with the
// character for keys that make one (Backspace 8, Enter 13, Escape 27, printable characters). A key
// a handler consumes comes back as 0. Positions (SelStart, SelLength) count characters, not bytes.
//
// The list's popup is a control of the edit's host: it goes on top of the host's form when shown
// and its "screen" is that form. The form's destruction detaches the list; a host whose form
// moves forwards that to FormParentWindowProc (message 3), which places a shown list again.
//
// Entering an edit attaches the list to it and keeps what the edit holds (the text is never
// cleared by a change of focus).
//
// Threads: main thread only; asynchronous answers reach the list on the main thread. Timers run
// on the dispatcher with the library clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_widgets.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWGeoLocalise;
class TNominatimResult;
class TLWAdressEdit;

// Sender and the chosen answer's position.
using TOnAdressEdit = std::function<void(TObject* Sender, double Latitude, double Longitude)>;

class TLWAdressEditOptions {
public:
  TAlphaColor FontColor() const noexcept { return FFontColor; }
  void setFontColor(TAlphaColor Value) noexcept { FFontColor = Value; }
  TAlphaColor FontBoldColor() const noexcept { return FFontBoldColor; }
  void setFontBoldColor(TAlphaColor Value) noexcept { FFontBoldColor = Value; }
  // Asynchronous search (true) or a search that answers before the key returns.
  bool ThreadEnabled() const noexcept { return FThreadEnabled; }
  void setThreadEnabled(bool Value) noexcept { FThreadEnabled = Value; }
  int32_t MaxAddress() const noexcept { return FMaxAddress; }
  // Also stores the query suffix "&limit=" and the number.
  void setMaxAddress(int32_t Value);
  const std::string& LimitSuffix() const noexcept { return FLimit; }

private:
  TAlphaColor FFontColor = 0xFF000000;
  TAlphaColor FFontBoldColor = 0xFF000000;
  bool FThreadEnabled = true;
  int32_t FMaxAddress = 20;
  std::string FLimit = "&limit=20";
};

// The drop-down list's box: one row per answer, as high as its text plus 70 %, the searched
// text bold in each; a press selects the row under the pointer, the release chooses it.
class TLWAdressListBox : public ui::TControl {
public:
  explicit TLWAdressListBox(ui::TComponent* AOwner);
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 for none; other values outside the rows are ignored.
  void setItemIndex(int32_t Value);
  uint32_t Color = 0xFFFFFFFF;
  uint32_t SelectedColor = 0xFF3399FF;
  ui::TUIFont Font;

protected:
  void Paint(cairo_t* cr) override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, float X, float Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, float X, float Y) override;

private:
  friend class TLWAdressFormList;
  int32_t rowAt(float Y) const;
  int32_t FItemIndex = -1;
  class TLWAdressFormList* FList = nullptr;
};

class TLWAdressFormList : public TObject {
public:
  TLWAdressFormList();
  ~TLWAdressFormList() override;
  TLWAdressFormList(const TLWAdressFormList&) = delete;
  TLWAdressFormList& operator=(const TLWAdressFormList&) = delete;

  TLWAdressEdit* Edit() const noexcept { return FEdit; }
  // Nothing when Value is served already. The previous edit is released (the list cleared, its
  // form unhooked), the list hides; a new edit gets the hint "Address" and keeps its text, its
  // form is hooked, and the list takes its colour and font. Nil only detaches.
  void setEdit(TLWAdressEdit* Value);
  const std::string& OldText() const noexcept { return FOldText; }
  // Nothing when Value is the last text or has 2 characters or fewer; otherwise stores it and
  // searches it at once when the last request is more than the timer's interval old, else starts
  // the timer; the request time is recorded either way.
  void setOldText(const std::string& Value);
  void doTimerSearch();
  // Nothing without text. Asynchronous: the front's search, the answer to doOnSearch; else the
  // answers at once (the list shown when there are some, hidden otherwise).
  void doSearch();
  // The list takes the answers; shown with at least one, hidden otherwise.
  void doOnSearch();
  // Under the edit when it fits in the form, else above it; as wide as the edit, as high as the
  // rows; the move timer started.
  void Show();
  // Both timers stop; an edit whose text equals a row (letter case aside) takes the row's text.
  void Hide();
  bool Showing() const;
  void doTimerMove();
  // A message of the served edit's form: 3 (moved) places a shown list again, 2 (destroyed)
  // detaches the list.
  void FormParentWindowProc(uint32_t Msg);
  static constexpr uint32_t kFormDestroyed = 2;
  static constexpr uint32_t kFormMoved = 3;

  // The rows' texts and, for each, the index of its answer among the front's results.
  const std::vector<std::string>& Items() const noexcept { return fItems; }
  int32_t ItemAnswer(int32_t Row) const;
  // The display texts of the front's answers to the last search.
  const std::vector<std::string>& Answers() const noexcept { return FAnswers; }
  // Rows := the answers whose upper-case text starts with the upper-case Prefix (all with "").
  void Filter(const std::string& Prefix);
  void Clear();

  int32_t ListBoxMeasureItem(int32_t Index) const;
  int32_t Listbox_CalcLineHeights() const;
  // Draws row Index in the rectangle (X, Y, W, H) of cr: filled, then its text with the first
  // occurrence of the searched text bold (letter case aside), 1 pixel from the left, 4 from the top.
  void ListBoxDrawItem(cairo_t* cr, int32_t Index, float X, float Y, float W, float H, bool Selected) const;
  // The release of a press on the list: with a row selected, the edit takes it and the focus moves
  // on, OnAddress gets its position, the list detaches.
  void ListMouseUp();

  TLWAdressListBox* ListBox() const noexcept { return fFormListBox; }
  ui::TControl* Form() const noexcept { return FForm.get(); }
  TLWGeoLocalise& GeoLocalise() const noexcept { return *FGeoLocalise; }
  uint32_t TimeInterval() const;
  void setTimeInterval(uint32_t Value);
  bool SearchTimerOn() const noexcept { return FTimer != nullptr; }
  bool MoveTimerOn() const noexcept { return FTimerMove != nullptr; }
  // The searches asked since the list was made (what the timer and the keys led to).
  uint64_t SearchCount() const noexcept { return FSearches; }
  // Whether the application's window is the foreground one; the shown list hides when it is not.
  // Without it, the list hides once its edit has left every host.
  std::function<bool()> ForegroundIsOurs;

private:
  friend class TLWAdressEdit;
  void startTimer();
  void stopTimer();
  void place();
  void hookForm(ui::TControl* Root);
  void unhookForm();
  void readAnswers();

  std::unique_ptr<ui::TControl> FForm;
  TLWAdressListBox* fFormListBox = nullptr;
  std::vector<std::string> fItems;
  std::vector<int32_t> fItemAnswers;
  std::vector<std::string> FAnswers;
  std::unique_ptr<ui::TUITimer> FTimer, FTimerMove;
  uint32_t FInterval = 500;
  // The runs of a row: the text before and after the searched text, and the searched text bold.
  std::unique_ptr<ui::TLabel> FNormalLabel, FBoldLabel;
  std::unique_ptr<TLWGeoLocalise> FGeoLocalise;
  TLWAdressEdit* FEdit = nullptr;
  std::string FOldText;
  int64_t fTimeKeyPress = 0;
  bool FRequested = false;
  bool inShowList = false;
  uint64_t FSearches = 0;
  // The hook on the served edit's form (its destruction).
  ui::TControl* FHookedForm = nullptr;
  int32_t FHookId = 0;
};

// Registers TLWAdressEdit on the palette page "RIZidi" (control/ulwRegister.h), beside the map:
// the deliverable's Register runs it.
void RegisterAdressEdit();

// The list of the process, made at the first call.
TLWAdressFormList& AdressFormList();
// Frees it (the next call makes a new one).
void FreeAdressFormList();

class TLWAdressEdit : public ui::TControl, public TObject {
public:
  // Key codes of KeyDown.
  static constexpr uint16_t vkBack = 8, vkTab = 9, vkReturn = 13, vkEscape = 27, vkEnd = 35, vkHome = 36,
                            vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkDelete = 46;

  explicit TLWAdressEdit(ui::TComponent* AOwner);
  ~TLWAdressEdit() override;

  std::string Text() const;
  // The whole text; the caret goes to its end, nothing selected.
  void setText(const std::string& Value);
  const std::string& TextHint() const noexcept { return FTextHint; }
  void setTextHint(const std::string& Value);
  // Caret and selection, in characters.
  int32_t SelStart() const noexcept { return FSelStart; }
  void setSelStart(int32_t Value);
  int32_t SelLength() const noexcept { return FSelLength; }
  void setSelLength(int32_t Value);
  std::string SelText() const;
  bool ReadOnly = false;
  uint32_t Color = 0xFFFFFFFF;
  uint32_t FontColor = 0xFF000000;
  ui::TUIFont Font;
  bool Focused() const noexcept { return FFocused; }

  TLWAdressEditOptions& Options() noexcept { return FOptions; }
  // The chosen answer's name=value data.
  TNominatimResult& Nominatim() noexcept { return *FNominatim; }
  char32_t KeyPressed() const noexcept { return FKeyPressed; }
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // Below 0 counts as 0; Nominatim is cleared, then, for an answer of the front, takes its data,
  // the edit its text, and OnSelect is raised.
  void setItemIndex(int32_t Index);
  uint32_t TimeInterval() const;
  void setTimeInterval(uint32_t Value);

  TOnAdressEdit OnAddress;
  TNotifyEvent OnSelect;
  // Where the focus goes when the edit hands it on (an answer clicked): the host's tab order.
  // Without one the edit only loses the focus.
  std::function<void(TLWAdressEdit* Sender)> OnFocusNext;

  // The edit gets or loses the focus: the list attaches to it, or detaches.
  void DoEnter();
  void DoExit();
  // A key went down: Key becomes 0 when consumed.
  void KeyDown(uint16_t& Key, ui::TShiftState Shift);
  // A character was typed (8 Backspace, 13 Enter, 27 Escape, else the character).
  void KeyPress(char32_t& Key);
  // KeyDown and, for the keys that make a character, KeyPress: what a keyboard delivers.
  void PressKey(uint16_t Key, ui::TShiftState Shift = 0);
  void TypeChar(char32_t Char);
  void TypeText(const std::string& Utf8);

protected:
  void Paint(cairo_t* cr) override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, float X, float Y) override;

private:
  friend class TLWAdressFormList;
  void setTextSelection(const std::u32string& Text, int32_t SelStart, int32_t SelLength);
  void defaultKey(uint16_t Key, ui::TShiftState Shift);
  void choose(int32_t Row);

  std::u32string FText;
  std::string FTextHint;
  int32_t FSelStart = 0, FSelLength = 0;
  bool FFocused = false;
  TLWAdressEditOptions FOptions;
  std::unique_ptr<TNominatimResult> FNominatim;
  char32_t FKeyPressed = 0;
  int32_t FItemIndex = -1;
  // Expires with the edit (a posted hand-on of the focus checks it).
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace orvane
ORVANE_PUBLIC_END
