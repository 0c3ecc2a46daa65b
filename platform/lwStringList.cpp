/*
 * Implements an ordered list of text lines, each with an optional object pointer, kept in items_.
 * Most edits validate their arguments first, call Changing, alter items_, then call Changed;
 * BeginUpdate and EndUpdate fold a group of edits into one pair of notifications. When sorted_ is
 * set, Find's binary search both looks lines up and picks the place of new ones, so items_ must
 * stay in CompareStrings order. Whole texts, delimited texts and streams are first split into
 * separate strings and then added line by line through replaceLines. When ownsObjects_ is set, an
 * object leaving the list is deleted once, and only if no remaining line holds it.
 */
#include "platform/lwStringList.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwStreams.h"

namespace orvane {

namespace {

// Raised where the caller names a position or overwrites a text in place: on a sorted list the
// comparison decides where a line stands.
constexpr const char* kSortedListError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateString = "String list does not allow duplicates";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void listIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Accepts only code points that UTF-8 can encode: zero, the surrogates D800 to DFFF and values
// above 10FFFF are refused. An accepted separator may still take several bytes, so the parsing
// code steps by the encoded size and never by one.
void checkSeparator(char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    throw EArgumentException("Invalid separator character");
}

// Stable merge sort of an index array. Written out rather than std::stable_sort so that a
// comparison that is not a consistent order (a user's CustomSort) can give a strange order but
// never touches memory outside the arrays.
template <typename Less>
void mergeSort(std::vector<int>& a, std::vector<int>& tmp, size_t lo, size_t hi, Less& less) {
  if (hi - lo < 2) return;
  // Short ranges use insertion sort. A line moves left only past one that is strictly greater, so
  // equal lines keep their order, and j > lo stops the walk at the range start whatever less
  // answers.
  if (hi - lo <= 12) {
    for (size_t i = lo + 1; i < hi; ++i) {
      const int v = a[i];
      size_t j = i;
      while (j > lo && less(v, a[j - 1])) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = v;
    }
    return;
  }
  const size_t mid = lo + (hi - lo) / 2;
  mergeSort(a, tmp, lo, mid, less);
  mergeSort(a, tmp, mid, hi, less);
  // Merges the two sorted halves through tmp. The right element is taken only when strictly less
  // than the left one; on a tie the left goes first, which is what makes the sort stable.
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
  while (i < mid) tmp[k++] = a[i++];
  while (j < hi) tmp[k++] = a[j++];
  std::copy(tmp.begin() + static_cast<std::ptrdiff_t>(lo), tmp.begin() + static_cast<std::ptrdiff_t>(hi),
            a.begin() + static_cast<std::ptrdiff_t>(lo));
}

bool isLineBreakChars(const std::string& lb) {
  return !lb.empty() && lb.find_first_not_of("\r\n") == std::string::npos;
}

// Cuts s into lines without their breaks. A break at the very end adds no empty line: "a\n" gives
// one line and "a\n\n" gives "a" and "". The results are copies, so they outlive whatever s views.
std::vector<std::string> splitLines(std::string_view s, const std::string& lineBreak) {
  std::vector<std::string> lines;
  const size_t n = s.size();
  size_t p = 0;
  // When the configured break consists of CR and LF characters only, CR, LF and CR LF each end a
  // line, whichever of them is configured.
  if (isLineBreakChars(lineBreak)) {
    while (p < n) {
      size_t e = p;
      while (e < n && s[e] != '\r' && s[e] != '\n') ++e;
      lines.emplace_back(s.substr(p, e - p));
      // CR followed by LF counts as one break. LF followed by CR counts as two, so "a\n\rb" gives
      // "a", "" and "b".
      if (e < n && s[e] == '\r') ++e;
      if (e < n && s[e] == '\n') ++e;
      p = e;
    }
  } else if (lineBreak.empty()) {
    // With no line break set there is nothing to split at: the whole text becomes one line, and an
    // empty text gives none.
    if (n > 0) lines.emplace_back(s);
  } else {
    while (p < n) {
      const size_t e = s.find(lineBreak, p);
      if (e == std::string_view::npos) {
        lines.emplace_back(s.substr(p));
        break;
      }
      lines.emplace_back(s.substr(p, e - p));
      p = e + lineBreak.size();
    }
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TStringList::TStringList() = default;

TStringList::TStringList(bool OwnsObjects) : ownsObjects_(OwnsObjects) {}

TStringList::TStringList(TDuplicates Duplicates, bool Sorted, bool CaseSensitive)
    : sorted_(Sorted), duplicates_(Duplicates), caseSensitive_(CaseSensitive) {}

TStringList::~TStringList() {
  if (ownsObjects_) freeAll(items_);
}

// Takes over the lines, handlers and settings. The update count starts at 0 because open
// BeginUpdate calls belong to the other list, not to this one.
TStringList::TStringList(TStringList&& other) noexcept
    : TObject(),
      OnChange(std::move(other.OnChange)),
      OnChanging(std::move(other.OnChanging)),
      items_(std::move(other.items_)),
      sorted_(other.sorted_),
      duplicates_(other.duplicates_),
      caseSensitive_(other.caseSensitive_),
      ownsObjects_(other.ownsObjects_),
      nameValueSeparator_(other.nameValueSeparator_),
      delimiter_(other.delimiter_),
      quoteChar_(other.quoteChar_),
      strictDelimiter_(other.strictDelimiter_),
      lineBreak_(std::move(other.lineBreak_)),
      trailingLineBreak_(other.trailingLineBreak_),
      writeBOM_(other.writeBOM_),
      updateCount_(0) {
  // The source gives up ownership along with its lines, so its destructor cannot delete objects
  // that now belong here.
  other.items_.clear();
  other.ownsObjects_ = false;
}

// Replaces the content without calling either handler. The old lines are set aside with their own
// ownership flag, since ownsObjects_ is overwritten before they are freed.
TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (this == &other) return *this;
  std::vector<TStringItem> old = std::move(items_);
  const bool ownedOld = ownsObjects_;
  items_ = std::move(other.items_);
  other.items_.clear();
  OnChange = std::move(other.OnChange);
  OnChanging = std::move(other.OnChanging);
  sorted_ = other.sorted_;
  duplicates_ = other.duplicates_;
  caseSensitive_ = other.caseSensitive_;
  ownsObjects_ = other.ownsObjects_;
  nameValueSeparator_ = other.nameValueSeparator_;
  delimiter_ = other.delimiter_;
  quoteChar_ = other.quoteChar_;
  strictDelimiter_ = other.strictDelimiter_;
  lineBreak_ = std::move(other.lineBreak_);
  trailingLineBreak_ = other.trailingLineBreak_;
  writeBOM_ = other.writeBOM_;
  updateCount_ = 0;
  other.ownsObjects_ = false;
  // Runs last, when items_ already holds the new lines: freeReplaced compares against them, and
  // the destructors it triggers run after the list is fully assigned.
  if (ownedOld) freeReplaced(old);
  return *this;
}

// Frees the objects of lines taken out of an owning list, except those the list holds again.
void TStringList::freeReplaced(std::vector<TStringItem>& Old) noexcept {
  // Sorting the pointers still held lets each old line be checked by binary search instead of a
  // scan of the whole list. Matches are set to null in Old so that freeAll passes over them.
  std::vector<TObject*> kept;
  for (const auto& it : items_)
    if (it.FObject) kept.push_back(it.FObject);
  std::sort(kept.begin(), kept.end());
  for (auto& it : Old)
    if (it.FObject && std::binary_search(kept.begin(), kept.end(), it.FObject)) it.FObject = nullptr;
  freeAll(Old);
}

// Deletes each distinct object once, even when several lines share it: sorting brings equal
// pointers together and unique drops the repeats. The lines lose their pointers before the first
// delete, so no destructor can run while Items still refers to a dead object.
void TStringList::freeAll(std::vector<TStringItem>& Items) noexcept {
  std::vector<TObject*> objects;
  objects.reserve(Items.size());
  for (auto& it : Items) {
    if (it.FObject) objects.push_back(it.FObject);
    it.FObject = nullptr;
  }
  std::sort(objects.begin(), objects.end());
  objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
  for (TObject* o : objects) delete o;
}

// Frees an object that has just left the list, unless another line still holds it.
void TStringList::freeObject(TObject* AObject) {
  // The caller must already have removed or overwritten the line. Otherwise the scan below would
  // find the object still in the list and keep it alive.
  if (!ownsObjects_ || !AObject) return;
  for (const auto& it : items_)
    if (it.FObject == AObject) return;
  delete AObject;
}

// ---------------------------------------------------------------------------------------------
// Notification

void TStringList::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

// Changing has to be called before the count rises, as it stays silent while an update is open.
// Two nested pairs of BeginUpdate and EndUpdate thus give one OnChanging at the outermost start
// and one OnChange at the outermost end.
void TStringList::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count cannot drop below zero.
  if (updateCount_ == 0) return;
  --updateCount_;
  if (updateCount_ == 0) Changed();
}

// ---------------------------------------------------------------------------------------------
// Lines and objects

void TStringList::checkIndex(int Index) const {
  if (Index < 0 || Index >= Count()) listIndexError(Index);
}

const std::string& TStringList::Get(int Index) const {
  checkIndex(Index);
  return items_[static_cast<size_t>(Index)].FString;
}

void TStringList::Put(int Index, const std::string& S) {
  if (sorted_) throw EListError(kSortedListError);
  checkIndex(Index);
  Changing();
  items_[static_cast<size_t>(Index)].FString = S;
  Changed();
}

TObject* TStringList::Objects(int Index) const {
  checkIndex(Index);
  return items_[static_cast<size_t>(Index)].FObject;
}

// Allowed on a sorted list too, because the order depends on the texts alone. Storing the same
// object again must not free it, hence the comparison with old; the new pointer goes in first so
// that freeObject sees the list as it will be.
void TStringList::PutObject(int Index, TObject* AObject) {
  checkIndex(Index);
  Changing();
  TObject* old = items_[static_cast<size_t>(Index)].FObject;
  items_[static_cast<size_t>(Index)].FObject = AObject;
  if (old != AObject) freeObject(old);
  Changed();
}

// Index may equal Count(), which appends. Callers have already dealt with sorting and duplicates;
// nothing here checks that the line fits the order.
void TStringList::insertItem(int Index, const std::string& S, TObject* AObject) {
  if (Index < 0 || Index > Count()) listIndexError(Index);
  // Positions are int throughout, so the list stops growing at INT_MAX lines.
  if (items_.size() >= static_cast<size_t>(INT_MAX))
    throw EListError("List capacity out of bounds (" + std::to_string(Count()) + ")");
  // The text is copied before the vector changes: S may refer to a line of this very list, which
  // the insertion could shift or reallocate.
  TStringItem item{S, AObject};
  Changing();
  items_.insert(items_.begin() + Index, std::move(item));
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index = Count();
  // Find turns index from the end of the list into the sorted place. A text already present is
  // then settled by duplicates_: dupIgnore returns the existing line's index without storing
  // AObject, dupError raises, and otherwise the new line goes in front of its equals. An unsorted
  // list appends and never consults duplicates_.
  if (sorted_ && Find(S, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EListError(kDuplicateString);
  }
  insertItem(index, S, AObject);
  return index;
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  if (sorted_) throw EListError(kSortedListError);
  insertItem(Index, S, AObject);
}

void TStringList::Delete(int Index) {
  checkIndex(Index);
  Changing();
  TObject* obj = items_[static_cast<size_t>(Index)].FObject;
  items_.erase(items_.begin() + Index);
  // Comes after the erase, since freeObject keeps any object that a line still holds.
  freeObject(obj);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  if (ownsObjects_) {
    std::vector<TStringItem> old;
    old.swap(items_);
    // The objects go after the list is empty, so that their destructors see a consistent list.
    freeAll(old);
  } else {
    // The room stays for the next items (a list refilled record after record allocates once).
    items_.clear();
  }
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  checkIndex(Index1);
  checkIndex(Index2);
  Changing();
  std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  // Equal indexes return at once, before the sorted and range checks, and without notification.
  if (CurIndex == NewIndex) return;
  if (sorted_) throw EListError(kSortedListError);
  checkIndex(CurIndex);
  checkIndex(NewIndex);
  Changing();
  // The lines between shift by one place, each moved once (a rotation would swap each of them).
  const auto b = items_.begin();
  TStringItem moving = std::move(items_[static_cast<size_t>(CurIndex)]);
  if (CurIndex < NewIndex)
    std::move(b + CurIndex + 1, b + NewIndex + 1, b + CurIndex);
  else
    std::move_backward(b + NewIndex, b + CurIndex, b + CurIndex + 1);
  items_[static_cast<size_t>(NewIndex)] = std::move(moving);
  Changed();
}

// Puts the named rows first, in the order given in Rows, and keeps the others in their relative
// order: with a, b, c, d and rows 3, 1 the result is d, b, a, c. Lines below the deepest named row
// are not touched.
void TStringList::MoveToTop(const std::vector<int>& Rows) {
  if (Rows.empty()) return;
  if (sorted_) throw EListError(kSortedListError);
  int deepest = -1;
  for (int row : Rows) {
    checkIndex(row);
    deepest = std::max(deepest, row);
  }
  // A flag per row down to the deepest finds repeats. It must be finished before anything moves: a
  // row named twice would be moved from twice, and raising later would leave the list half
  // rearranged.
  std::vector<bool> moving(static_cast<size_t>(deepest) + 1, false);
  for (int row : Rows) {
    if (moving[static_cast<size_t>(row)]) throw EListError("The rows to move to the top repeat a row");
    moving[static_cast<size_t>(row)] = true;
  }
  Changing();
  std::vector<TStringItem> top;
  top.reserve(Rows.size());
  for (int row : Rows) top.push_back(std::move(items_[static_cast<size_t>(row)]));
  // The other lines down to the deepest moved one close up from the bottom, then the moved ones
  // fill the top.
  size_t write = static_cast<size_t>(deepest);
  // The deepest row is itself a moved one, so write is always below i in the list and never
  // overwrites a line still to be moved. The gap left at the top is exactly as long as Rows.
  for (size_t i = static_cast<size_t>(deepest) + 1; i-- > 0;)
    if (!moving[i]) items_[write--] = std::move(items_[i]);
  for (size_t i = 0; i < top.size(); ++i) items_[i] = std::move(top[i]);
  Changed();
}

int TStringList::Capacity() const noexcept {
  return static_cast<int>(std::min<size_t>(items_.capacity(), static_cast<size_t>(INT_MAX)));
}

void TStringList::setCapacity(int NewCapacity) {
  // Room below the present number of lines is refused rather than cutting lines off; this also
  // rejects negative values.
  if (NewCapacity < Count())
    throw EListError("List capacity out of bounds (" + std::to_string(NewCapacity) + ")");
  const auto cap = static_cast<size_t>(NewCapacity);
  if (cap > items_.capacity()) {
    items_.reserve(cap);
  } else if (cap < items_.capacity()) {
    // reserve never gives memory back, so shrinking moves the lines into a new vector with the
    // smaller room and swaps it in.
    std::vector<TStringItem> shrunk;
    shrunk.reserve(cap);
    for (auto& it : items_) shrunk.push_back(std::move(it));
    items_.swap(shrunk);
  }
}

// ---------------------------------------------------------------------------------------------
// Lookups

int TStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
  return caseSensitive_ ? CompareStr(S1, S2) : CompareText(S1, S2);
}

bool TStringList::Find(std::string_view S, int& Index) const {
  // Leftmost line that does not sort before S.
  int lo = 0;
  // Needs items_ in CompareStrings order. A match does not end the search but continues to the
  // left, so Index ends at the first of several equal lines: in a, b, b, c the text b gives 1 with
  // true. Without a match Index is where S belongs: bb gives 3 with false.
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view S) const {
  // Both ways return the first matching line, by binary search when sorted and by a scan
  // otherwise.
  if (sorted_) {
    int index = -1;
    return Find(S, index) ? index : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (CompareStrings(items_[i].FString, S) == 0) return static_cast<int>(i);
  return -1;
}

// Compares the part before the first separator; lines without one are skipped, so a bare name is
// not found. This is a scan even on a sorted list.
int TStringList::IndexOfName(std::string_view Name) const {
  const std::string sep = Utf8Of(nameValueSeparator_);
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string_view line = items_[i].FString;
    const size_t p = line.find(sep);
    if (p != std::string_view::npos && CompareStrings(line.substr(0, p), Name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// A null AObject finds the first line that has no object.
int TStringList::IndexOfObject(const TObject* AObject) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].FObject == AObject) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Order

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)].FString,
                               list.items_[static_cast<size_t>(b)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // A sorted list keeps its own order, so the request is silently dropped there; Sort ends here as
  // well in that case.
  if (sorted_ || items_.size() < 2 || !Compare) return;
  const size_t n = items_.size();
  // Sort a permutation so that the comparison always sees the list as it was, and an exception
  // thrown by it leaves the list untouched.
  std::vector<int> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  std::vector<int> tmp(n);
  auto less = [&](int a, int b) { return Compare(*this, a, b) < 0; };
  mergeSort(order, tmp, 0, n, less);
  // Notification waits until the comparisons are over, so an exception from Compare is raised
  // before OnChanging is called.
  Changing();
  std::vector<TStringItem> sortedItems;
  sortedItems.reserve(n);
  for (int i : order) sortedItems.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_.swap(sortedItems);
  Changed();
}

void TStringList::setSorted(bool Value) {
  if (sorted_ == Value) return;
  // Sorting must come before the flag is set, because CustomSort does nothing on a list already
  // marked sorted. Turning the flag off leaves the lines where they are.
  if (Value) Sort();
  sorted_ = Value;
}

void TStringList::setCaseSensitive(bool Value) {
  if (caseSensitive_ == Value) return;
  caseSensitive_ = Value;
  // The old order may not hold under the new comparison, and Find relies on it. Clearing the flag
  // first is what lets setSorted run its sort again.
  if (sorted_) {
    sorted_ = false;
    setSorted(true);
  }
}

// ---------------------------------------------------------------------------------------------
// name=value lines

void TStringList::setNameValueSeparator(char32_t Value) {
  checkSeparator(Value);
  nameValueSeparator_ = Value;
}

std::string TStringList::Names(int Index) const {
  const std::string& line = Get(Index);
  const size_t p = line.find(Utf8Of(nameValueSeparator_));
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStringList::ValueFromIndex(int Index) const {
  // A negative index gives an empty string so that Values can pass on the -1 of a failed search;
  // an index past the end still raises. Only the first separator counts: with '=' the line "a=b=c"
  // has the value "b=c".
  if (Index < 0) return std::string();
  const std::string& line = Get(Index);
  const std::string sep = Utf8Of(nameValueSeparator_);
  const size_t p = line.find(sep);
  return p == std::string::npos ? std::string() : line.substr(p + sep.size());
}

std::string TStringList::Values(std::string_view Name) const {
  // The value starts after this line's own separator: under case folding the stored name can be
  // longer or shorter than Name ("STRASSE" finds "straße").
  return ValueFromIndex(IndexOfName(Name));
}

// An empty Value removes the line, so a name cannot be given an empty value this way. For a name
// not yet present, Add places the new line under the usual sorting and duplicate rules.
void TStringList::setValues(std::string_view Name, std::string_view Value) {
  const int index = IndexOfName(Name);
  if (Value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // The line is put together before the list changes, as Name and Value are views that may point
  // into its own lines.
  std::string line(Name);
  line += Utf8Of(nameValueSeparator_);
  line += Value;
  if (index < 0) {
    Add(line);
  } else if (!sorted_) {
    Put(index, line);
  } else {
    // A sorted list refuses Put: take the line out and insert the new one where it sorts,
    // keeping its object.
    Changing();
    TStringItem item = std::move(items_[static_cast<size_t>(index)]);
    // The old line must be gone before Find runs: its text has been moved out, and left in place
    // it could break the order the binary search needs. The insertion goes straight to items_, so
    // duplicates_ is not consulted.
    items_.erase(items_.begin() + index);
    item.FString = std::move(line);
    int at = Count();
    Find(item.FString, at);
    if (at < 0 || at > Count()) at = Count();
    items_.insert(items_.begin() + at, std::move(item));
    Changed();
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string TStringList::Text() const {
  size_t total = 0;
  // Counts one break per line, so the reserved room is enough whether or not the last line gets
  // its break.
  for (const auto& it : items_) total += it.FString.size() + lineBreak_.size();
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < items_.size(); ++i) {
    out += items_[i].FString;
    if (trailingLineBreak_ || i + 1 < items_.size()) out += lineBreak_;
  }
  return out;
}

// Goes through Add, so a sorted list puts the lines in order and applies its duplicate rule. With
// dupError a repeated line raises after the old content has gone. Lines must hold its own strings,
// because Clear destroys the present ones first.
void TStringList::replaceLines(std::vector<std::string>&& Lines) {
  const auto updating = UpdateScope(*this);
  Clear();
  if (!sorted_) items_.reserve(Lines.size());
  for (auto& line : Lines) Add(line);
}

void TStringList::setText(std::string_view S) {
  // Split first: S may view this list's own lines.
  replaceLines(splitLines(S, lineBreak_));
}

void TStringList::setDelimiter(char32_t Value) {
  checkSeparator(Value);
  delimiter_ = Value;
}

void TStringList::setQuoteChar(char32_t Value) {
  checkSeparator(Value);
  quoteChar_ = Value;
}

std::string TStringList::delimitedText(char32_t Delim, char32_t Quote) const {
  const std::string delim = Utf8Of(Delim);
  const std::string quote = Utf8Of(Quote);
  // A list with one empty line is written as a pair of quotes, since an empty result already
  // stands for a list without lines.
  if (items_.size() == 1 && items_[0].FString.empty()) return quote + quote;
  // A blank delimiter outside strict mode is swallowed with the blanks around it on reading, so
  // an empty item must be quoted there to survive.
  const bool quoteEmpty = !strictDelimiter_ && Delim <= 0x20;
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].FString;
    if (i > 0) out += delim;
    bool needsQuotes = s.find(delim) != std::string::npos || s.find(quote) != std::string::npos ||
                       (quoteEmpty && s.empty());
    // Outside strict mode the reader ends an unquoted item at a blank, so items containing a blank
    // or control character are quoted.
    if (!needsQuotes && !strictDelimiter_)
      needsQuotes = std::any_of(s.begin(), s.end(),
                                [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    if (!needsQuotes) {
      out += s;
      continue;
    }
    out += quote;
    size_t p = 0;
    // Doubles each quote inside the item: with the double quote as quote character, a"b is written
    // as "a""b".
    for (size_t q = s.find(quote); q != std::string::npos; q = s.find(quote, p)) {
      out.append(s, p, q - p);
      out += quote;
      out += quote;
      p = q + quote.size();
    }
    out.append(s, p, std::string::npos);
    out += quote;
  }
  return out;
}

std::vector<std::string> TStringList::splitDelimited(std::string_view S, char32_t Delim,
                                                     char32_t Quote) const {
  const std::string delim = Utf8Of(Delim);
  const std::string quote = Utf8Of(Quote);
  const bool strict = strictDelimiter_;
  const size_t n = S.size();
  // The range test comes first because compare raises for a position beyond the text, and the look
  // past a closing quote at the very end can ask for one.
  auto at = [&](size_t pos, const std::string& seq) {
    return pos < n && S.compare(pos, seq.size(), seq) == 0;
  };
  auto isBlank = [&](size_t pos) { return static_cast<unsigned char>(S[pos]) <= 0x20; };
  // Outside quotes, runs of blanks are dropped, a blank delimiter included.
  auto skipBlanks = [&](size_t& pos) {
    if (!strict)
      while (pos < n && isBlank(pos)) ++pos;
  };

  std::vector<std::string> items;
  size_t p = 0;
  skipBlanks(p);
  while (p < n) {
    std::string item;
    if (at(p, quote)) {
      p += quote.size();
      while (p < n) {
        if (at(p, quote)) {
          // Two quotes in a row stand for one quote in the item; a single one closes it. If the
          // closing quote is missing, the item runs to the end of the text.
          if (at(p + quote.size(), quote)) {
            item += quote;
            p += 2 * quote.size();
          } else {
            p += quote.size();
            break;
          }
        } else {
          item += S[p++];
        }
      }
    } else {
      const size_t start = p;
      while (p < n && !at(p, delim) && (strict || !isBlank(p))) ++p;
      item.assign(S.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks(p);
    if (at(p, delim)) {
      p += delim.size();
      // A delimiter at the very end stands for one more empty item, so "a," gives "a" and "". The
      // loop would stop without adding it.
      if (p == n) items.emplace_back();
      skipBlanks(p);
    }
  }
  return items;
}

std::string TStringList::DelimitedText() const { return delimitedText(delimiter_, quoteChar_); }

void TStringList::setDelimitedText(std::string_view S) {
  replaceLines(splitDelimited(S, delimiter_, quoteChar_));
}

std::string TStringList::CommaText() const { return delimitedText(U',', U'"'); }

void TStringList::setCommaText(std::string_view S) { replaceLines(splitDelimited(S, U',', U'"')); }

// ---------------------------------------------------------------------------------------------
// Files and streams

void TStringList::LoadFromStream(TStream& Stream) {
  std::string bytes;
  const int64_t size = Stream.Size();
  const int64_t pos = Stream.Position();
  // The size only serves to reserve room; the loop reads until Read returns 0, so the result does
  // not depend on it.
  if (size > pos && pos >= 0) bytes.reserve(static_cast<size_t>(size - pos));
  char buffer[64 * 1024];
  for (;;) {
    const int64_t n = Stream.Read(buffer, sizeof buffer);
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  bool hadBom = false;
  const std::string text = BytesToUtf8Text(bytes, &hadBom);
  // The raw bytes are released before the text is split, so that they do not take up memory next
  // to the text and its lines.
  bytes.clear();
  bytes.shrink_to_fit();
  setText(text);
  // Set only once the lines are in place. A later save then writes the mark again if the loaded
  // bytes had one.
  writeBOM_ = hadBom;
}

void TStringList::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// The text is complete before the first write. WriteBuffer raises on a short write, so a normal
// return means that every byte was accepted.
void TStringList::SaveToStream(TStream& Stream) const {
  const std::string text = Text();
  if (writeBOM_) Stream.WriteBuffer(kUtf8Bom, 3);
  Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStringList::SaveToFile(const std::string& FileName) const {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------
// Copies

void TStringList::checkCanTakeObjects(const TStringList& Source) const {
  // Two owning lists holding the same object would both delete it. The copy is allowed when at
  // most one side owns, or when the source lines carry no objects.
  if (!ownsObjects_ || !Source.ownsObjects_) return;
  for (const auto& it : Source.items_)
    if (it.FObject)
      throw EListError("Objects owned by a string list cannot be copied into another owning list");
}

// Copies the lines and the text settings, but not ownsObjects_ or the two handlers, which stay
// those of this list.
void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  checkCanTakeObjects(Source);
  const auto updating = UpdateScope(*this);
  sorted_ = Source.sorted_;
  duplicates_ = Source.duplicates_;
  caseSensitive_ = Source.caseSensitive_;
  nameValueSeparator_ = Source.nameValueSeparator_;
  delimiter_ = Source.delimiter_;
  quoteChar_ = Source.quoteChar_;
  strictDelimiter_ = Source.strictDelimiter_;
  lineBreak_ = Source.lineBreak_;
  trailingLineBreak_ = Source.trailingLineBreak_;
  writeBOM_ = Source.writeBOM_;
  std::vector<TStringItem> old;
  old.swap(items_);
  // Copied directly instead of through Add: the lines already stand in the order that the settings
  // copied with them require. The objects are shared with Source, not duplicated.
  items_ = Source.items_;
  // Objects of the old lines that the copy holds again stay alive.
  if (ownsObjects_) freeReplaced(old);
}

void TStringList::AddStrings(const TStringList& Source) {
  checkCanTakeObjects(Source);
  if (Source.items_.empty()) return;
  // A copy first: Source may be this list.
  const std::vector<TStringItem> lines = Source.items_;
  const auto updating = UpdateScope(*this);
  // Each line passes through AddObject, so this list's own sorting and duplicate rules apply, and
  // dupError can raise after some lines have been added.
  for (const auto& it : lines) AddObject(it.FString, it.FObject);
}

}  // namespace orvane
