// TStringList: an indexed list of UTF-8 lines, each with an optional object, that can be kept
// sorted, looked up by "name=value" pairs, and converted to and from line, comma and delimited
// texts, files and streams.
//
// Behaviour worth knowing:
// - Indexes are int. A bad index raises EListError "List index out of bounds (N)". A reference
//   returned by Strings/operator[] is valid until the list next changes.
// - Sorted lists keep the order of CompareStrings (case-insensitive by default: Unicode case
//   folding, code point order; case-sensitive: code point order). Insert, InsertObject, Put and
//   Move raise EListError "Operation not allowed on sorted list" on them, before changing
//   anything; Add places the line itself. Exchange is allowed (the caller answers for the order).
//   Duplicates applies to sorted lists only. Inserting in the middle moves the lines after it, so
//   building a large sorted list line by line is quadratic.
// - Find and IndexOf are virtual and so is CompareStrings, which both sorting and finding use.
//   Find bisects (only meaningful on a sorted list) and answers the leftmost equal line, or the
//   insertion point. IndexOf is linear on an unsorted list.
// - Objects are not owned unless OwnsObjects is set; an owning list frees an object when its
//   line is deleted or cleared, when PutObject replaces it, and when the list is destroyed, once
//   even if the object sits on several lines (and not while another line still holds it).
//   An AddObject that the Duplicates setting ignores or refuses does not take the object: it
//   stays the caller's.
// - Lists are not copyable (Assign copies explicitly); they can be moved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TStream;
class TStringList;

// How a sorted list treats a line equal to one it already holds.
enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// Comparison for CustomSort: negative, 0 or positive as line Index1 sorts before, with or after
// line Index2. Indexes refer to the list as it was when the sort started.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

class TStringList : public TObject {
public:
  TStringList();
  explicit TStringList(bool OwnsObjects);
  TStringList(TDuplicates Duplicates, bool Sorted, bool CaseSensitive);
  ~TStringList() override;

  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  // The moved-from list is left empty and owns nothing.
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(TStringList&& other) noexcept;

  // ----- Lines and objects
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  const std::string& Get(int Index) const;
  const std::string& Strings(int Index) const { return Get(Index); }
  const std::string& operator[](int Index) const { return Get(Index); }
  virtual void Put(int Index, const std::string& S);
  TObject* Objects(int Index) const;
  virtual void PutObject(int Index, TObject* AObject);

  // Appends S (sorted list: inserts it in order) and returns its index. On a sorted list, a line
  // equal to S is handled by Duplicates: dupIgnore returns the index of the existing line and adds
  // nothing, dupError raises EListError "String list does not allow duplicates", dupAccept adds S
  // before the equal lines.
  virtual int Add(const std::string& S);
  virtual int AddObject(const std::string& S, TObject* AObject);
  virtual void Insert(int Index, const std::string& S);
  virtual void InsertObject(int Index, const std::string& S, TObject* AObject);
  virtual void Delete(int Index);
  virtual void Clear();
  virtual void Exchange(int Index1, int Index2);
  // Moves a line, with its object, to NewIndex.
  virtual void Move(int CurIndex, int NewIndex);
  // Moves the lines at Rows (distinct indexes) to the top, the line of Rows[0] at index 0 and the
  // others after it in the order of Rows; every other line keeps its order. One change: the lines
  // above the lowest of them shift once, whatever the number of lines moved.
  void MoveToTop(const std::vector<int>& Rows);

  int Capacity() const noexcept;
  // Raises EListError "List capacity out of bounds (N)" below Count.
  void setCapacity(int NewCapacity);

  // ----- Lookups
  virtual int IndexOf(std::string_view S) const;
  // First "name=value" line whose name compares equal to Name (lines without the separator are
  // skipped); -1 when none.
  int IndexOfName(std::string_view Name) const;
  int IndexOfObject(const TObject* AObject) const;
  virtual bool Find(std::string_view S, int& Index) const;
  virtual int CompareStrings(std::string_view S1, std::string_view S2) const;

  // ----- Order
  // Sort and CustomSort do nothing on a list that is already Sorted. Both are stable.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);
  bool Sorted() const noexcept { return sorted_; }
  // Setting true sorts the list; it does not remove lines that have become duplicates.
  void setSorted(bool Value);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void setDuplicates(TDuplicates Value) noexcept { duplicates_ = Value; }
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  // Re-sorts a sorted list under the new comparison.
  void setCaseSensitive(bool Value);
  bool OwnsObjects() const noexcept { return ownsObjects_; }
  void setOwnsObjects(bool Value) noexcept { ownsObjects_ = Value; }

  // ----- name=value lines
  char32_t NameValueSeparator() const noexcept { return nameValueSeparator_; }
  // Raises EArgumentException for 0 or a value that is not a Unicode scalar value.
  void setNameValueSeparator(char32_t Value);
  // Text before the first separator; empty when the line has none.
  std::string Names(int Index) const;
  // Text after the first separator; empty when the line has none or Index is negative.
  std::string ValueFromIndex(int Index) const;
  std::string Values(std::string_view Name) const;
  // Replaces the value of the line named Name, or adds "Name=Value" when there is none; an empty
  // Value deletes the line. On a sorted list the changed line moves to its place in the order.
  void setValues(std::string_view Name, std::string_view Value);

  // ----- Texts
  // Every line followed by LineBreak (the last one too, unless TrailingLineBreak is false).
  std::string Text() const;
  // Replaces the lines by those of S. With a line break made of CR and LF characters (the default
  // CR LF, or LF, or CR) lines end at CR LF, LF or a lone CR; another LineBreak is matched exactly.
  // A final line without a break counts; a break at the very end adds no empty line.
  void setText(std::string_view S);
  const std::string& LineBreak() const noexcept { return lineBreak_; }
  void setLineBreak(std::string Value) { lineBreak_ = std::move(Value); }
  bool TrailingLineBreak() const noexcept { return trailingLineBreak_; }
  void setTrailingLineBreak(bool Value) noexcept { trailingLineBreak_ = Value; }

  // Lines joined by Delimiter. A line is quoted (QuoteChar around it, inner quote characters
  // doubled) when it holds the delimiter or the quote character, and, unless StrictDelimiter is
  // set, a space or control character. Empty lines are written bare between delimiters (quoted
  // when the delimiter itself is a blank and StrictDelimiter is off); a list of exactly one empty
  // line writes two quote characters. So every list reads back as it was written.
  std::string DelimitedText() const;
  // Replaces the lines by the items of S. Unless StrictDelimiter is set, spaces and control
  // characters outside quotes also end an item and are dropped around items. A quoted item ends at
  // a single quote character (a doubled one stands for itself) or at the end of the text.
  void setDelimitedText(std::string_view S);
  // DelimitedText with ',' and '"' whatever Delimiter and QuoteChar are (StrictDelimiter applies).
  std::string CommaText() const;
  void setCommaText(std::string_view S);
  char32_t Delimiter() const noexcept { return delimiter_; }
  void setDelimiter(char32_t Value);
  char32_t QuoteChar() const noexcept { return quoteChar_; }
  void setQuoteChar(char32_t Value);
  bool StrictDelimiter() const noexcept { return strictDelimiter_; }
  void setStrictDelimiter(bool Value) noexcept { strictDelimiter_ = Value; }

  // ----- Files and streams
  // Reading takes the bytes from the stream's position to its end: UTF-8 with or without a BOM,
  // UTF-16 with a BOM, anything else as Windows-1252; lines as setText. WriteBOM becomes whether
  // the text had a byte-order mark. Writing is UTF-8 (Text), preceded by a UTF-8 BOM when
  // WriteBOM is set. File errors raise EFOpenError / EFCreateError, leaving the list unchanged.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  bool WriteBOM() const noexcept { return writeBOM_; }
  void setWriteBOM(bool Value) noexcept { writeBOM_ = Value; }

  // ----- Copies
  // Makes this list a copy of Source: lines, objects and order as they are, and the settings
  // (Sorted, Duplicates, CaseSensitive, separators, quote, line break, WriteBOM) but not
  // OwnsObjects. An owning list takes over the objects it copies; copying the objects of an
  // owning list into another owning list would free them twice and raises EListError instead.
  void Assign(const TStringList& Source);
  // Adds every line of Source with its object, as AddObject (same ownership rule as Assign).
  void AddStrings(const TStringList& Source);

  // ----- Change notification
  // OnChanging runs before and OnChange after each change, except between BeginUpdate and the
  // matching EndUpdate: then the first BeginUpdate fires OnChanging and the last EndUpdate fires
  // OnChange, once each. An EndUpdate without a BeginUpdate does nothing.
  void BeginUpdate();
  void EndUpdate();
  std::function<void(TObject* Sender)> OnChange;
  std::function<void(TObject* Sender)> OnChanging;

protected:
  virtual void Changed();
  virtual void Changing();
  int UpdateCount() const noexcept { return updateCount_; }

private:
  struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
  };

  void checkIndex(int Index) const;
  void insertItem(int Index, const std::string& S, TObject* AObject);
  void freeObject(TObject* AObject);
  void checkCanTakeObjects(const TStringList& Source) const;
  void replaceLines(std::vector<std::string>&& Lines);
  std::string delimitedText(char32_t Delim, char32_t Quote) const;
  std::vector<std::string> splitDelimited(std::string_view S, char32_t Delim, char32_t Quote) const;
  void freeReplaced(std::vector<TStringItem>& Old) noexcept;
  static void freeAll(std::vector<TStringItem>& Items) noexcept;

  std::vector<TStringItem> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  char32_t nameValueSeparator_ = U'=';
  char32_t delimiter_ = U',';
  char32_t quoteChar_ = U'"';
  bool strictDelimiter_ = false;
  std::string lineBreak_ = "\r\n";
  bool trailingLineBreak_ = true;
  bool writeBOM_ = false;
  int updateCount_ = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
