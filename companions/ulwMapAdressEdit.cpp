// The address edit, its options and the drop-down list of the process.
#include "companions/ulwMapAdressEdit.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "control/ulwRegister.h"
#include "core/ulwMapUtil_internet.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"
#include "services/ulwgeoLocalise.h"

namespace orvane {

namespace {

// Suggests addresses while the user types, using an edit and one drop-down list that the whole
// process shares. A typed key filters the answers already held, completes the text inline, then
// hands the typed part to the list, which searches at once or after a pause. New answers refill
// the rows and show or hide the popup; choosing one copies the full result into the edit and
// reports its coordinates. The list serves one edit at a time: entering an edit attaches it, and
// leaving, choosing or destroying it detaches it. Positions and lengths in the edit count code
// points, not bytes.
constexpr uint32_t kSearchInterval = 500;
constexpr uint32_t kMoveInterval = 100;
constexpr const char* kHint = "Address";

std::u32string upper(std::u32string S) {
  for (char32_t& c : S) c = static_cast<char32_t>(g_unichar_toupper(static_cast<gunichar>(c)));
  return S;
}

// Maps one code point to one code point, so the length is unchanged and an offset found in the
// result also fits the original text. ListBoxDrawItem relies on that.
std::u32string lower(std::u32string S) {
  for (char32_t& c : S) c = static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(c)));
  return S;
}

// An empty prefix matches any text, which is how Filter with an empty string lists all the
// answers.
bool startsWith(const std::u32string& S, const std::u32string& Prefix) {
  return S.size() >= Prefix.size() && S.compare(0, Prefix.size(), Prefix) == 0;
}

int32_t length(const std::u32string& S) { return static_cast<int32_t>(S.size()); }

// The root of the control tree the control is in (itself when it has no parent).
ui::TControl* rootOf(ui::TControl* C) {
  while (C != nullptr && C->Parent() != nullptr) C = C->Parent();
  return C;
}

// The popup the list shows in: the box fills it.
class TListForm : public ui::TControl {
public:
  using ui::TControl::TControl;
  ui::TControl* Box = nullptr;

protected:
  void Resize() override {
    // Box is still null while the form is being set up, and a resize may come before it is
    // assigned.
    if (Box != nullptr) Box->SetBounds(0, 0, Width(), Height());
  }
};

// Returns the pointer itself, possibly empty, so that a caller can look for the list without
// making it.
std::unique_ptr<TLWAdressFormList>& theList() {
  // The dispatcher is made first, so that it outlives the list at the end of the process.
  Dispatcher();
  static std::unique_ptr<TLWAdressFormList> list;
  return list;
}

}  // namespace

// ---- Options -----------------------------------------------------------------------------------

void TLWAdressEditOptions::setMaxAddress(int32_t Value) {
  // The request suffix is prepared here, so 5 gives "&limit=5", and both kinds of search append it
  // as it stands.
  FMaxAddress = Value;
  FLimit = "&limit=" + std::to_string(Value);
}

// ---- The list's box ----------------------------------------------------------------------------

TLWAdressListBox::TLWAdressListBox(ui::TComponent* AOwner) : ui::TControl(AOwner) {}

void TLWAdressListBox::setItemIndex(int32_t Value) {
  const int32_t count = FList != nullptr ? static_cast<int32_t>(FList->Items().size()) : 0;
  // -1 means no row. Anything else outside the rows is ignored and the present row stays.
  if (Value < -1 || Value >= count) return;
  FItemIndex = Value;
  Invalidate();
}

// Adds up the measured row heights until one passes Y. With two rows of 20, Y 19 gives row 0, Y 20
// gives row 1 and Y 40 gives -1.
int32_t TLWAdressListBox::rowAt(float Y) const {
  if (FList == nullptr || Y < 0) return -1;
  float top = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(FList->Items().size()); ++i) {
    const float h = static_cast<float>(FList->ListBoxMeasureItem(i));
    if (Y < top + h) return i;
    top += h;
  }
  return -1;
}

void TLWAdressListBox::Paint(cairo_t* cr) {
  ui::SetSourceColor(cr, Color);
  cairo_rectangle(cr, 0, 0, Width(), Height());
  cairo_fill(cr);
  if (FList == nullptr) return;
  float top = 0;
  // Stops at the first row that would start below the box. Rows are drawn from the top with no
  // scroll offset, which matches rowAt.
  for (int32_t i = 0; i < static_cast<int32_t>(FList->Items().size()) && top < Height(); ++i) {
    const float h = static_cast<float>(FList->ListBoxMeasureItem(i));
    FList->ListBoxDrawItem(cr, i, 0, top, Width(), h, i == FItemIndex);
    top += h;
  }
}

void TLWAdressListBox::MouseDown(ui::TMouseButton Button, ui::TShiftState, float, float Y) {
  if (Button != ui::mbLeft) return;
  // The press only marks the row; the choice is made on release, in ListMouseUp. A press below the
  // last row leaves the mark where it was.
  const int32_t row = rowAt(Y);
  if (row >= 0) setItemIndex(row);
}

void TLWAdressListBox::MouseUp(ui::TMouseButton Button, ui::TShiftState, float, float) {
  if (Button == ui::mbLeft && FList != nullptr) FList->ListMouseUp();
}

// ---- Registration ------------------------------------------------------------------------------

void RegisterAdressEdit() {
  RegisterComponent("RIZidi", "TLWAdressEdit", [](ui::TComponent* AOwner, bool) -> ui::TComponent* {
    return new TLWAdressEdit(AOwner);
  });
}

namespace {
// The deliverable's Register runs this module's registration too.
const bool kRegistered = [] {
  // The initialiser runs for its side effect while the module's static objects are being set up.
  AddRegisterProc(&RegisterAdressEdit);
  return true;
}();
}  // namespace

// ---- The list ----------------------------------------------------------------------------------

TLWAdressFormList& AdressFormList() {
  // Makes the list on first use, and again if it is asked for after FreeAdressFormList.
  auto& list = theList();
  if (!list) list = std::make_unique<TLWAdressFormList>();
  return *list;
}

void FreeAdressFormList() { theList().reset(); }

TLWAdressFormList::TLWAdressFormList() : FGeoLocalise(std::make_unique<TLWGeoLocalise>()) {
  auto form = std::make_unique<TListForm>(nullptr);
  form->setVisible(false);
  // The form is the box's owner, so this plain pointer is good only as long as FForm lives.
  fFormListBox = new TLWAdressListBox(form.get());
  fFormListBox->FList = this;
  fFormListBox->setParent(form.get());
  form->Box = fFormListBox;
  FForm = std::move(form);
  FNormalLabel = std::make_unique<ui::TLabel>(nullptr);
  FBoldLabel = std::make_unique<ui::TLabel>(nullptr);
  for (ui::TLabel* l : {FNormalLabel.get(), FBoldLabel.get()}) l->setVertAlign(ui::TTextAlign::Leading);
  // The callback captures this list, so the front must not outlive it.
  FGeoLocalise->OnASyncSearch = [this](TObject*) { doOnSearch(); };
  FInterval = kSearchInterval;
}

TLWAdressFormList::~TLWAdressFormList() {
  // Detaching comes first because it still uses the form and the box; the timers follow, since
  // their callbacks capture this list.
  setEdit(nullptr);
  stopTimer();
  FTimerMove.reset();
  // The front stops its workers before the list they would answer goes.
  FGeoLocalise.reset();
  FForm.reset();
}

uint32_t TLWAdressFormList::TimeInterval() const { return FInterval; }

void TLWAdressFormList::setTimeInterval(uint32_t Value) {
  FInterval = Value;
  // A pending search starts its wait again with the new interval; with none pending, no timer is
  // started.
  if (FTimer) startTimer();
}

void TLWAdressFormList::startTimer() {
  // A timer made now fires one whole interval from now.
  FTimer = std::make_unique<ui::TUITimer>(FInterval, [this] { doTimerSearch(); });
}

void TLWAdressFormList::stopTimer() { FTimer.reset(); }

void TLWAdressFormList::hookForm(ui::TControl* Root) {
  unhookForm();
  if (Root == nullptr) return;
  FHookedForm = Root;
  FHookId = Root->AddFreeNotification([this](ui::TComponent*) {
    // The form is gone: its hook with it.
    FHookedForm = nullptr;
    FHookId = 0;
    // The hook fields must be cleared before this call: it ends in setEdit(nullptr) and so in
    // unhookForm, which would otherwise call into the form that is being destroyed.
    FormParentWindowProc(kFormDestroyed);
  });
}

void TLWAdressFormList::unhookForm() {
  if (FHookedForm != nullptr) FHookedForm->RemoveFreeNotification(FHookId);
  FHookedForm = nullptr;
  FHookId = 0;
}

// Moves the popup from one edit to another, or detaches it when Value is null. The order matters,
// because Hide still works on the old edit and must run before FEdit changes.
void TLWAdressFormList::setEdit(TLWAdressEdit* Value) {
  if (Value == FEdit) return;
  if (FEdit != nullptr) {
    // Emptying the rows first keeps Hide from finding a matching row and rewriting the old edit's
    // text on the way out.
    Clear();
    unhookForm();
  }
  Hide();
  FForm->setParent(nullptr);
  FEdit = Value;
  if (FEdit == nullptr) return;
  // What the user typed stays in the edit.
  FEdit->setTextHint(kHint);
  hookForm(rootOf(FEdit));
  // The box takes the edit's look; its font also sets the row heights, and so the popup's height.
  fFormListBox->Color = FEdit->Color;
  fFormListBox->Font = FEdit->Font;
}

// Decides when a typed text is searched. Texts of one or two characters, or equal to the last
// accepted one, are ignored and leave the time untouched.
void TLWAdressFormList::setOldText(const std::string& Value) {
  if (Value == FOldText || length(ToCodePoints(Value)) <= 2) return;
  FOldText = Value;
  const int64_t now = NowMs();
  // The first request of the list has no previous one to wait for.
  const bool due = !FRequested || now - fTimeKeyPress > static_cast<int64_t>(FInterval);
  fTimeKeyPress = now;
  FRequested = true;
  if (due)
    doSearch();
  else
    startTimer();
}

void TLWAdressFormList::doTimerSearch() {
  // The timer is dropped first, which makes it fire once only.
  stopTimer();
  if (FEdit != nullptr) doSearch();
}

void TLWAdressFormList::doSearch() {
  if (FOldText.empty()) return;
  stopTimer();
  if (FEdit == nullptr) return;
  ++FSearches;
  const std::string& limit = FEdit->Options().LimitSuffix();
  if (FEdit->Options().ThreadEnabled()) {
    // The free text last: the services encode it (and, with a key, write it in capitals), and
    // the limit before it stays as it is.
    FGeoLocalise->ASyncSearch(FOldText, FGeoLocalise->NominatimServeur() + "/search?format=xml" + limit + "&q=");
    return;
  }
  // Without threads the request runs to its end here. The text is encoded on the spot because the
  // whole query is built by hand.
  if (FGeoLocalise->OpenStreetMapStructuredSearch("q=" + EncodeQueryValue(FOldText) + limit, false) > 0) {
    readAnswers();
    Filter(std::string());
    Show();
  } else {
    readAnswers();
    Filter(std::string());
    Hide();
  }
}

void TLWAdressFormList::readAnswers() {
  FAnswers.clear();
  const int32_t n = FGeoLocalise->SearchCount();
  // The position in FAnswers equals the front's result index, and fItemAnswers depends on that.
  for (int32_t i = 0; i < n; ++i) FAnswers.push_back(FGeoLocalise->getSearchResult(i).Display_name());
}

// The edit may have been detached since the request was sent. The rows are still refilled then,
// but Show does nothing without an edit.
void TLWAdressFormList::doOnSearch() {
  readAnswers();
  Filter(std::string());
  if (!fItems.empty())
    Show();
  else
    Hide();
}

// Rebuilds the rows from the answers that start with Prefix, ignoring case. It neither searches
// nor shows the popup. Answers "Paris", "Lyon" and "Pau" with prefix "pa" give rows "Paris" and
// "Pau", and fItemAnswers holds 0 and 2.
void TLWAdressFormList::Filter(const std::string& Prefix) {
  const std::u32string wanted = upper(ToCodePoints(Prefix));
  fItems.clear();
  fItemAnswers.clear();
  for (size_t i = 0; i < FAnswers.size(); ++i) {
    if (!startsWith(upper(ToCodePoints(FAnswers[i])), wanted)) continue;
    fItems.push_back(FAnswers[i]);
    fItemAnswers.push_back(static_cast<int32_t>(i));
  }
  // The rows have new numbers now, so the old mark could point at another address.
  fFormListBox->FItemIndex = -1;
  fFormListBox->Invalidate();
}

// Empties the rows but keeps FAnswers, so the next Filter can bring them back without a request.
void TLWAdressFormList::Clear() {
  fItems.clear();
  fItemAnswers.clear();
  fFormListBox->FItemIndex = -1;
  fFormListBox->Invalidate();
}

// Turns a row into the front's result index, or -1 when there is no such row. The two differ as
// soon as Filter has left out an answer.
int32_t TLWAdressFormList::ItemAnswer(int32_t Row) const {
  return Row >= 0 && Row < static_cast<int32_t>(fItemAnswers.size()) ? fItemAnswers[static_cast<size_t>(Row)] : -1;
}

int32_t TLWAdressFormList::ListBoxMeasureItem(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(fItems.size())) return 0;
  const std::string& text = fItems[static_cast<size_t>(Index)];
  // An empty text is measured as a space, so that its row keeps a height and can be clicked.
  const float h = ui::MeasureText(text.empty() ? std::string(" ") : text, fFormListBox->Font).Height;
  const auto th = static_cast<int32_t>(std::lround(h));
  // Adds 70 percent as spacing: a text height of 16 gives 16 + 11 = 27.
  return th + static_cast<int32_t>(std::lround(0.7 * th));
}

int32_t TLWAdressFormList::Listbox_CalcLineHeights() const {
  int32_t sum = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(fItems.size()); ++i) sum += ListBoxMeasureItem(i);
  return sum;
}

// Paints one row and sets the searched text in bold. The row is cut into up to three runs, drawn
// one after the other, each starting where the previous one ended.
void TLWAdressFormList::ListBoxDrawItem(cairo_t* cr, int32_t Index, float X, float Y, float W, float H,
                                        bool Selected) const {
  if (Index < 0 || Index >= static_cast<int32_t>(fItems.size())) return;
  ui::SetSourceColor(cr, Selected ? fFormListBox->SelectedColor : fFormListBox->Color);
  cairo_rectangle(cr, X, Y, W, H);
  cairo_fill(cr);
  // Has to be a named local, because options refers to it when no edit is attached.
  const TLWAdressEditOptions defaults;
  const TLWAdressEditOptions& options = FEdit != nullptr ? FEdit->Options() : defaults;
  const std::u32string text = ToCodePoints(fItems[static_cast<size_t>(Index)]);
  const std::u32string searched = ToCodePoints(FOldText);
  size_t at = std::u32string::npos;
  // The search ignores case but the original spelling is drawn. "Rue de Paris" searched for
  // "paris" matches at 7, giving "Rue de ", bold "Paris" and an empty third run. Without a match
  // the whole text stays in the first run.
  if (!searched.empty()) at = lower(text).find(lower(searched));
  std::u32string runs[3] = {text, {}, {}};
  if (at != std::u32string::npos) {
    runs[0] = text.substr(0, at);
    runs[1] = text.substr(at, searched.size());
    runs[2] = text.substr(at + searched.size());
  }
  ui::TUIFont normal = fFormListBox->Font;
  normal.Bold = false;
  ui::TUIFont bold = normal;
  bold.Bold = true;
  float x = X + 1;
  cairo_save(cr);
  cairo_rectangle(cr, X, Y, W, H);
  // Cuts a long address at the row's edge.
  cairo_clip(cr);
  for (int part = 0; part < 3; ++part) {
    if (runs[part].empty()) continue;
    const bool isBold = part == 1;
    ui::TLabel& label = isBold ? *FBoldLabel : *FNormalLabel;
    label.setFont(isBold ? bold : normal);
    label.setFontColor(isBold ? options.FontBoldColor() : options.FontColor());
    label.setText(FromCodePoints(runs[part]));
    const ui::TTextExtent e = label.TextExtent();
    label.PaintText(cr, x, Y + 4, e.Width, e.Height);
    x += e.Width;
  }
  cairo_restore(cr);
}

// Completes a click on a row: text and result go into the edit, the focus move is queued,
// OnAddress is raised and the list lets go of the edit.
void TLWAdressFormList::ListMouseUp() {
  const int32_t row = fFormListBox->ItemIndex();
  if (FEdit == nullptr || row < 0 || row >= static_cast<int32_t>(fItems.size())) return;
  // Kept in a local because setEdit(nullptr) below clears FEdit, and the queued call needs the
  // edit later.
  TLWAdressEdit* edit = FEdit;
  edit->setText(fItems[static_cast<size_t>(row)]);
  // Copies the chosen result into the edit; it has to come before OnAddress, which passes the
  // coordinates of that result.
  edit->setItemIndex(ItemAnswer(row));
  edit->setSelStart(length(edit->FText));
  edit->setSelLength(0);
  // The focus moves on once this click is over, as a Tab key posted to the edit would move it.
  std::weak_ptr<bool> alive = edit->FAlive;
  Dispatcher().postNextTurn([edit, alive] {
    if (alive.expired()) return;
    if (edit->OnFocusNext)
      edit->OnFocusNext(edit);
    else
      edit->DoExit();
  });
  if (edit->OnAddress) edit->OnAddress(edit, edit->Nominatim().Latitude(), edit->Nominatim().Longitude());
  setEdit(nullptr);
}

// Visibility alone is not enough: without a parent the popup is nowhere on screen.
bool TLWAdressFormList::Showing() const { return FForm->Visible() && FForm->Parent() != nullptr; }

void TLWAdressFormList::place() {
  if (FEdit == nullptr) return;
  ui::TControl* root = rootOf(FEdit);
  // An edit without a parent is its own root and offers no surface around it for the popup.
  if (root == nullptr || root == FEdit) return;
  const ui::TPointF at = FEdit->LocalToAbsolute({0, 0});
  const auto h = static_cast<float>(Listbox_CalcLineHeights());
  const float below = at.Y + FEdit->Height();
  // Below the edit if the rows fit, otherwise above. In a root 300 high, an edit at 250 with
  // height 24 has 274 below it; 40 of rows would reach 314, so the popup starts at 210.
  const float top = below + h <= root->Height() ? below : at.Y - h;
  if (FForm->Parent() != root) FForm->setParent(root);
  FForm->SetBounds(at.X, top, FEdit->Width(), h);
}

void TLWAdressFormList::Show() {
  // The flag stops a second Show that is set off by moving or reparenting the popup inside this
  // one.
  if (FEdit == nullptr || inShowList) return;
  inShowList = true;
  place();
  if (FForm->Parent() != nullptr) {
    FForm->BringToFront();
    FForm->setVisible(true);
    fFormListBox->setVisible(true);
    // Made once per showing and kept by repeated calls; Hide drops it.
    if (!FTimerMove) FTimerMove = std::make_unique<ui::TUITimer>(kMoveInterval, [this] { doTimerMove(); });
    FForm->Invalidate();
  }
  inShowList = false;
}

// Closes the popup and also cancels a search still waiting for its timer. Before that, the edit
// takes over the spelling of the first row equal to its text apart from case, so "paris" becomes
// "Paris".
void TLWAdressFormList::Hide() {
  stopTimer();
  FTimerMove.reset();
  if (FEdit != nullptr) {
    const std::u32string text = upper(FEdit->FText);
    for (const std::string& item : fItems) {
      if (upper(ToCodePoints(item)) != text) continue;
      // An identical text is left alone, since setText would move the caret to the end and drop
      // the selection.
      if (ToCodePoints(item) != FEdit->FText) FEdit->setText(item);
      break;
    }
  }
  if (FForm->Visible()) FForm->Invalidate();
  FForm->setVisible(false);
  fFormListBox->setVisible(false);
}

void TLWAdressFormList::doTimerMove() {
  if (FEdit == nullptr || FEdit->Destroying()) return;
  // A set ForegroundIsOurs decides; otherwise having a host counts as being in front.
  const bool foreground = ForegroundIsOurs ? ForegroundIsOurs() : FEdit->Host() != nullptr;
  if (!foreground) {
    Hide();
    return;
  }
  // Placing the popup again at each tick lets it follow an edit that has moved or changed size.
  if (Showing()) place();
}

void TLWAdressFormList::FormParentWindowProc(uint32_t Msg) {
  if (Msg == kFormMoved) {
    // Show places the popup again at the edit's new position. A hidden popup stays hidden.
    if (Showing()) Show();
  } else if (Msg == kFormDestroyed) {
    setEdit(nullptr);
  }
}

// ---- The edit ----------------------------------------------------------------------------------

TLWAdressEdit::TLWAdressEdit(ui::TComponent* AOwner)
    : ui::TControl(AOwner), FNominatim(std::make_unique<TNominatimResult>()) {
  // An owner that is itself a control also becomes the parent.
  if (auto* parent = dynamic_cast<ui::TControl*>(AOwner)) setParent(parent);
  SetBounds(0, 0, 200, 24);
  Font.Size = 13;
}

TLWAdressEdit::~TLWAdressEdit() {
  // Asks theList rather than AdressFormList, so that destroying an edit does not create a list.
  if (auto& list = theList(); list && list->Edit() == this) list->setEdit(nullptr);
}

std::string TLWAdressEdit::Text() const { return FromCodePoints(FText); }

// Sets text, caret and selection together and keeps the selection inside the text. The start is
// limited first because the length depends on it: 5 characters with start 3 and length 10 leave
// length 2. It does not search.
void TLWAdressEdit::setTextSelection(const std::u32string& Text, int32_t SelStart, int32_t SelLength) {
  FText = Text;
  FSelStart = std::clamp(SelStart, 0, length(FText));
  FSelLength = std::clamp(SelLength, 0, length(FText) - FSelStart);
  Invalidate();
}

void TLWAdressEdit::setText(const std::string& Value) {
  const std::u32string text = ToCodePoints(Value);
  setTextSelection(text, length(text), 0);
}

void TLWAdressEdit::setTextHint(const std::string& Value) {
  FTextHint = Value;
  Invalidate();
}

void TLWAdressEdit::setSelStart(int32_t Value) {
  FSelStart = std::clamp(Value, 0, length(FText));
  // Moving the start drops the selection, so a caller wanting both must set the length afterwards.
  FSelLength = 0;
  Invalidate();
}

void TLWAdressEdit::setSelLength(int32_t Value) {
  FSelLength = std::clamp(Value, 0, length(FText) - FSelStart);
  Invalidate();
}

std::string TLWAdressEdit::SelText() const {
  return FromCodePoints(FText.substr(static_cast<size_t>(FSelStart), static_cast<size_t>(FSelLength)));
}

// The interval belongs to the shared list, so a change made through one edit applies to the others
// too.
uint32_t TLWAdressEdit::TimeInterval() const { return AdressFormList().TimeInterval(); }
void TLWAdressEdit::setTimeInterval(uint32_t Value) { AdressFormList().setTimeInterval(Value); }

// Index is the position among the front's results, not a row. A negative one becomes 0; one past
// the results leaves the text alone and raises no OnSelect, though the index is stored and the old
// data list is cleared.
void TLWAdressEdit::setItemIndex(int32_t Index) {
  if (Index < 0) Index = 0;
  FItemIndex = Index;
  FNominatim->DataList().Clear();
  TLWGeoLocalise& front = AdressFormList().GeoLocalise();
  if (Index < front.SearchCount()) {
    *FNominatim = front.getSearchResult(Index);
    setText(FNominatim->Display_name());
    if (OnSelect) OnSelect(this);
  }
}

void TLWAdressEdit::DoEnter() {
  FFocused = true;
  AdressFormList().setEdit(this);
  Invalidate();
}

void TLWAdressEdit::DoExit() {
  FFocused = false;
  // Another edit may have taken the list already, and leaving this one must not detach that one.
  if (AdressFormList().Edit() == this) AdressFormList().setEdit(nullptr);
  Invalidate();
}

void TLWAdressEdit::MouseDown(ui::TMouseButton Button, ui::TShiftState, float X, float) {
  if (Button != ui::mbLeft) return;
  if (!FFocused) DoEnter();
  // The caret goes to the character boundary nearest the click.
  int32_t best = 0;
  // The text is drawn from x = 2, so boundary 0 lies there. With boundaries at 2, 10 and 18, a
  // click at 15 is 13, 5 and 3 away and picks the last; on a tie the left one wins.
  float bestDistance = std::abs(X - 2);
  for (int32_t i = 1; i <= length(FText); ++i) {
    const float x = 2 + ui::MeasureText(FromCodePoints(FText.substr(0, static_cast<size_t>(i))), Font).Width;
    if (std::abs(X - x) < bestDistance) {
      bestDistance = std::abs(X - x);
      best = i;
    }
  }
  setSelStart(best);
}

// Accepts an address on Enter. It tries the given row, then the first row, then the front's first
// result, so Enter works with no row marked (-1) and also when the filter left no rows.
void TLWAdressEdit::choose(int32_t Row) {
  TLWAdressFormList& list = AdressFormList();
  int32_t answer = list.ItemAnswer(Row);
  if (answer < 0) answer = list.ItemAnswer(0);
  if (answer < 0 && list.GeoLocalise().SearchCount() > 0) answer = 0;
  // Ends the selection, so a proposed completion becomes plain text even if there is no result to
  // choose.
  setSelStart(length(FText));
  const bool chosen = answer >= 0 && answer < list.GeoLocalise().SearchCount();
  if (chosen) setItemIndex(answer);
  setSelStart(length(FText));
  // Detaches before OnAddress, so the handler runs with the popup closed.
  list.setEdit(nullptr);
  if (chosen && OnAddress) OnAddress(this, FNominatim->Latitude(), FNominatim->Longitude());
}

// Handles a character: cuts the text at the caret, applies the key, filters the rows, proposes a
// completion and passes the typed part on for searching. Key is set to 0 once it has been dealt
// with.
void TLWAdressEdit::KeyPress(char32_t& Key) {
  TLWAdressFormList& list = AdressFormList();
  // A waiting search was for the text before this key; setOldText below starts a new one if
  // needed.
  list.stopTimer();
  FKeyPressed = Key;
  if (ReadOnly) return;
  if (list.Edit() == nullptr) list.setEdit(this);
  // Only the part before the caret counts as typed. What follows, normally the selected
  // completion, is replaced or dropped by this key.
  const std::u32string before = FText.substr(0, static_cast<size_t>(FSelStart));
  if (Key == vkEscape) {
    if (list.Showing()) {
      setTextSelection(before, length(before), 0);
      // Rows go before Hide, as in setEdit, so that Hide does not respell the text just restored.
      list.Clear();
      list.Hide();
    }
    Key = 0;
    return;
  }
  if (Key == vkReturn) {
    choose(list.ListBox()->ItemIndex());
    Key = 0;
    return;
  }
  // Backspace and the characters that print; other control characters change nothing.
  if (Key != vkBack && Key < 32) {
    Key = 0;
    return;
  }
  std::u32string typed = before;
  if (Key == vkBack) {
    if (!typed.empty()) typed.pop_back();
  } else {
    typed.push_back(Key);
  }
  list.Filter(FromCodePoints(typed));
  // Backspace gets no completion, since that would put the erased character straight back.
  if (list.Items().empty() || Key == vkBack) {
    setTextSelection(typed, length(typed), 0);
  } else {
    const std::u32string first = ToCodePoints(list.Items().front());
    // The filter guarantees that the first row is at least as long as the typed text, so substr
    // stays in range. Typed "par" with first row "Paris" gives "paris" with "is" selected, and the
    // next key replaces that part.
    const std::u32string completed = typed + first.substr(typed.size());
    setTextSelection(completed, length(typed), length(completed) - length(typed));
  }
  Key = 0;
  // Comes last because, without threads, a due search runs inside this call and should find the
  // edit's text already in place.
  list.setOldText(FromCodePoints(typed));
}

void TLWAdressEdit::KeyDown(uint16_t& Key, ui::TShiftState Shift) {
  TLWAdressFormList& list = AdressFormList();
  if (Key == vkDelete) {
    if (list.Edit() == nullptr) list.setEdit(this);
    list.setOldText(FromCodePoints(FText.substr(0, static_cast<size_t>(FSelStart))));
  } else if ((Key == vkUp || Key == vkDown) && list.Edit() == this && list.ListBox()->Visible() && list.Showing()) {
    const auto count = static_cast<int32_t>(list.Items().size());
    // Steps through the rows with -1 as an extra stop. With three rows, Down goes 0, 1, 2, -1, 0,
    // and Up from -1 reaches -2, which becomes 2.
    int32_t index = list.ListBox()->ItemIndex() + (Key == vkUp ? -1 : 1);
    if (index < -1) index = count - 1;
    if (index > count - 1) index = -1;
    list.ListBox()->setItemIndex(index);
    if (index == -1) {
      // On the stop without a row, the last text accepted for searching comes back.
      const std::u32string old = ToCodePoints(list.OldText());
      setTextSelection(old, length(old), 0);
    } else {
      const std::u32string text = ToCodePoints(list.Items()[static_cast<size_t>(index)]);
      // The caret keeps its place and the rest is selected, so typing on replaces only the part
      // the row supplied.
      const int32_t caret = std::min(FSelStart, length(text));
      setTextSelection(text, caret, length(text) - caret);
    }
    // Zero marks the key as handled, and PressKey then goes no further.
    Key = 0;
    FItemIndex = index;
    return;
  } else if ((Key == vkLeft || Key == vkRight) && !list.Showing()) {
    // With the whole text selected, either arrow puts the caret at the start; defaultKey would
    // send Right to the end.
    if (!FText.empty() && FSelStart == 0 && FSelLength == length(FText) && (Shift & ui::ssShift) == 0) {
      setSelLength(0);
      Key = 0;
      return;
    }
  }
  defaultKey(Key, Shift);
}

void TLWAdressEdit::defaultKey(uint16_t Key, ui::TShiftState Shift) {
  const int32_t n = length(FText);
  const bool extend = (Shift & ui::ssShift) != 0;
  // The anchor of a selection made with the shift key is the end the caret left.
  const auto moveTo = [&](int32_t caret) {
    caret = std::clamp(caret, 0, n);
    if (!extend) {
      setSelStart(caret);
      return;
    }
    const int32_t anchor = FSelStart;
    FSelStart = std::min(anchor, caret);
    FSelLength = std::abs(caret - anchor);
    Invalidate();
  };
  switch (Key) {
    // Without shift, a selection collapses to its near edge instead of moving by one: start 3 and
    // length 2 give 3 for Left and, below, 5 for Right.
    case vkLeft: moveTo(FSelLength > 0 && !extend ? FSelStart : FSelStart - 1); break;
    case vkRight: moveTo(FSelLength > 0 && !extend ? FSelStart + FSelLength : FSelStart + 1); break;
    case vkHome: moveTo(0); break;
    case vkEnd: moveTo(n); break;
    case vkDelete:
      if (ReadOnly) break;
      // Removes the selection if there is one, otherwise the character after the caret; at the end
      // of the text nothing happens.
      if (FSelLength > 0)
        setTextSelection(FText.substr(0, static_cast<size_t>(FSelStart)) +
                             FText.substr(static_cast<size_t>(FSelStart + FSelLength)),
                         FSelStart, 0);
      else if (FSelStart < n)
        setTextSelection(FText.substr(0, static_cast<size_t>(FSelStart)) + FText.substr(static_cast<size_t>(FSelStart + 1)),
                         FSelStart, 0);
      break;
    default: break;
  }
}

// Sends a key through KeyDown and, if it was not consumed, through KeyPress for the three keys
// that also act as characters. Printable text comes in through TypeChar.
void TLWAdressEdit::PressKey(uint16_t Key, ui::TShiftState Shift) {
  uint16_t k = Key;
  KeyDown(k, Shift);
  if (k == 0) return;
  if (Key == vkBack || Key == vkReturn || Key == vkEscape) {
    char32_t c = Key;
    KeyPress(c);
  }
}

void TLWAdressEdit::TypeChar(char32_t Char) {
  char32_t c = Char;
  KeyPress(c);
}

void TLWAdressEdit::TypeText(const std::string& Utf8) {
  // Each character goes through KeyPress by itself, so filtering and completion happen after each
  // one, as with real typing.
  for (char32_t c : ToCodePoints(Utf8)) TypeChar(c);
}

void TLWAdressEdit::Paint(cairo_t* cr) {
  const double w = Width(), h = Height();
  ui::SetSourceColor(cr, Color);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  ui::SetSourceColor(cr, FFocused ? 0xFF0078D7 : 0xFF7A7A7A);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  ui::TLabel label(nullptr);
  label.setFont(Font);
  // Measures prefixes just as MouseDown does, so the caret is drawn at the boundary a click
  // selects.
  const auto widthOf = [&](int32_t chars) {
    return chars <= 0 ? 0.0f : ui::MeasureText(FromCodePoints(FText.substr(0, static_cast<size_t>(chars))), Font).Width;
  };
  cairo_save(cr);
  cairo_rectangle(cr, 1, 1, w - 2, h - 2);
  cairo_clip(cr);
  if (FText.empty()) {
    label.setFontColor(0xFF8A8A8A);
    label.setText(FTextHint);
    label.PaintText(cr, 2, 0, static_cast<float>(w) - 4, static_cast<float>(h));
  } else {
    // The highlight is painted before the text, which would otherwise be covered.
    if (FSelLength > 0) {
      const float x0 = 2 + widthOf(FSelStart), x1 = 2 + widthOf(FSelStart + FSelLength);
      ui::SetSourceColor(cr, 0xFF99C9EF);
      cairo_rectangle(cr, x0, 2, x1 - x0, h - 4);
      cairo_fill(cr);
    }
    label.setFontColor(FontColor);
    label.setText(FromCodePoints(FText));
    label.PaintText(cr, 2, 0, static_cast<float>(w) - 4, static_cast<float>(h));
  }
  if (FFocused && FSelLength == 0) {
    // Falls in the middle of a pixel column so the line stays sharp: a prefix width of 17.3 gives
    // 19.5.
    const double x = std::floor(2 + widthOf(FSelStart)) + 0.5;
    ui::SetSourceColor(cr, FontColor);
    cairo_move_to(cr, x, 3);
    cairo_line_to(cr, x, h - 3);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace orvane
