// The key:value property bag of shapes and groups.
//
// All properties are kept as one text of lines "key:value" separated by CR LF, searched linearly:
// this keeps very many shapes (map-data imports) small in memory. Inside the text a key has ","
// written "#44#" and ":" written "#58#"; a value has "#", ",", ":", CR and LF written "#" + code
// + "#", so that a line always reads key ":" value and a value never breaks a line. Reading
// decodes these escapes again.
//
// The text lives in the text blocks of the shapes (TLWTextSlab): a bag is 32 bytes and its text
// costs no growth of the general allocator's heap, on whichever thread a file is read.
//
// A reader that makes many bags of the same keys (a CSV file's records) gives each bag its values
// only, beside the first line and the key prefixes that all its bags share (TPropertyLayout): the bag
// reads as the whole text it stands for, and takes that text as its own when it is changed or
// its text is asked for as a view (properties()).
//
// Threads: a bag belongs to one shape or group and is used by one thread at a time; it takes no
// lock.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape_slab.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The whole text of a bag as a view, valid until the bag changes; it reads as a std::string_view
// and converts to a std::string.
class TPropertyText {
public:
  explicit TPropertyText(std::string_view Text) noexcept : FText(Text) {}
  operator std::string_view() const noexcept { return FText; }
  operator std::string() const { return std::string(FText); }
  std::string_view view() const noexcept { return FText; }
  bool empty() const noexcept { return FText.empty(); }
  size_t size() const noexcept { return FText.size(); }
  friend bool operator==(const TPropertyText& A, std::string_view B) noexcept { return A.FText == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TPropertyText& T) { return Out << T.FText; }

private:
  std::string_view FText;
};

// What the bags of one reader share: their first line (Head) and the line prefixes of their keys
// (TPropertyValue::KeyPrefix), in the order of the values they are given (setValues). Any thread
// may copy and drop a layout and the bags that hold it.
class TPropertyLayout {
public:
  TPropertyLayout(std::string_view Head, const std::vector<std::string>& Prefixes);
  TPropertyLayout(const TPropertyLayout& Other) noexcept;
  TPropertyLayout& operator=(const TPropertyLayout&) = delete;
  ~TPropertyLayout();

private:
  friend class TPropertyValue;
  struct TData;
  TData* F;
};

class TPropertyValue : public TObject, public TLWSlabAllocated {
public:
  // An empty bag; the count is not known yet and no iteration runs.
  TPropertyValue() = default;
  ~TPropertyValue() override;
  TPropertyValue(const TPropertyValue&) = delete;
  TPropertyValue& operator=(const TPropertyValue&) = delete;

  // The value of the property Key: the first line that begins with the escaped key and ":"
  // (a key found inside another line does not count); the value runs to the line's CR or to the
  // next raw ","; escapes are decoded and control characters at both ends dropped. The value
  // "null" and a missing property read as empty. Empty for an empty key or text.
  std::string getProperty(std::string_view Key) const;
  // Stores Value under Key: false, with nothing changed, when getProperty already gives Value.
  // Otherwise the line of the key is replaced (the text around it is kept) or, when no line
  // begins with the key, a line is appended (after CR LF when the text is not empty); true.
  bool setProperty(std::string_view Key, std::string_view Value);

  // How the line of Key begins: the escaped key and ":" (made once for keys used again and again).
  static std::string KeyPrefix(std::string_view Key);
  // Appends to Text the line that setProperty adds for a key that no line of Text begins with:
  // CR LF first when Text is not empty, then the key's prefix (KeyPrefix) and the escaped value;
  // nothing for an empty value (setProperty adds nothing then). Lets a reader build a new shape's
  // whole text at once (setProperties) instead of searching it again for each property.
  static void AppendPropertyLine(std::string& Text, std::string_view Prefix, std::string_view Value);
  // Whether a line of Text begins with a key's prefix (KeyPrefix).
  static bool HoldsKey(std::string_view Text, std::string_view Prefix);

  // Appends to Values a value of a record for setValues: "\n" for an empty one (its line is left
  // out, as AppendPropertyLine leaves it out), else the escaped value and "\r".
  static void AppendValue(std::string& Values, std::string_view Value);
  // Appends the values of a record as AppendValue appends each, the text grown once; true when
  // one of them is not empty.
  static bool AppendValues(std::string& Values, std::span<const std::string_view> Record);
  // Replaces the whole text by Layout's first line, then, for each value of Values (made by
  // AppendValue, in the order of Layout's prefixes; fewer values than prefixes leave the last
  // keys out), the line AppendPropertyLine makes of it: the text reads as that text, while the
  // bag keeps only the values and a reference to Layout.
  void setValues(const TPropertyLayout& Layout, std::string_view Values);

  // The whole text (a bag given its values by a layout takes it as its own text first).
  TPropertyText properties() const;
  // Appends the whole text to Out.
  void appendText(std::string& Out) const;
  // Replaces the whole text when it differs; the count is then counted again on its next use and
  // an iteration in progress ends.
  void setProperties(std::string_view Value);

  // MaskFormat with every "[key]" replaced by the property's value; a property that is missing
  // or empty leaves "[key]" as it is; a "[" without a later "]" is dropped and the rest of the
  // mask copied unchanged.
  std::string Format(std::string_view MaskFormat) const;

  // Iteration over the properties in text order, skipping the key "lwshape" (the class marker
  // that shapes keep in their bag). PropertiesFindFirst answers true when it delivered a first
  // property; PropertiesFindNext answers false when it delivered one and true when the iteration
  // is over, so: if (FindFirst(k, v)) do { use(k, v); } while (!FindNext(k, v)); A line without
  // ":" ends the iteration.
  bool PropertiesFindFirst(std::string& Key, std::string& Value);
  bool PropertiesFindNext(std::string& Key, std::string& Value);

  // The number of CR characters of the text (a bag that starts with the shape's class marker
  // line counts exactly its other properties). Counted on first use after creation or
  // setProperties, then kept up to date by setProperty.
  int32_t getCountProperties();
  int32_t Count() { return getCountProperties(); }

private:
  // Byte offset of the line of Text that begins with EscapedKey + ":", npos when none.
  static size_t findKeyLine(std::string_view Text, std::string_view KeyColon);
  // The whole text: the bag's own, or, for a bag given values, the text they stand for, made in
  // a buffer of the thread (valid until the next call of the thread on such a bag).
  std::string_view text() const;
  // The values and the layout of a bag given values.
  std::string_view values() const noexcept { return {FText + sizeof(void*), FSize}; }
  TPropertyLayout::TData* layout() const noexcept;
  // A bag given values takes the whole text as its own.
  void own();
  // Frees the text (and lets go of the layout), leaving an empty bag.
  void dropText() noexcept;
  // The text's bytes from At to At + Length replaced by With (which may lie in the text).
  void replaceText(size_t At, size_t Length, std::string_view With);

  // Every shape of a large import holds a bag: 32 bytes, its text in the text blocks. A bag given
  // values (FValues) holds in FText the layout's address, then the values (FSize bytes).
  char* FText = nullptr;
  uint32_t FSize = 0;
  uint32_t FCapacity = 0;
  int32_t FCountProperties = -1;  // -1: not counted yet
  // 1-based start of the next line of an iteration; 0: none.
  uint32_t FIndexFindNextProperties : 31 = 0;
  uint32_t FValues : 1 = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
