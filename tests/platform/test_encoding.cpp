/*
 * Checks the text encoding helpers against hand-written byte strings: UTF-8 to and from code
 * points and UTF-16, Windows-1252 conversion, detection of a text's encoding from its bytes, and
 * case folding with comparison. Each test calls free functions and shares no state with the
 * others, so they may run in any order. Malformed input is expected to give replacement
 * characters, not errors.
 */
#include <gtest/gtest.h>

#include "platform/lwEncoding.h"

using namespace orvane;

TEST(Encoding, Utf8DecodeAndValidate) {
  struct Case {
    std::string bytes;
    bool valid;
    std::u32string cps;
  };
  // Each byte that fits no valid sequence becomes its own U+FFFD, so the truncated E2 82 gives
  // two. Literals such as "a\xFF" "b" are split because a hex escape would otherwise swallow the
  // following b as another digit.
  const Case cases[] = {
      {"", true, U""},
      {"abc", true, U"abc"},
      {"\xC3\xA9", true, U"\u00E9"},
      {"\xE2\x82\xAC", true, U"\u20AC"},
      {"\xF0\x9F\x98\x80", true, U"\U0001F600"},
      {"\xEF\xBF\xBD", true, U"\uFFFD"},           // a genuine replacement character
      {"\xC0\xAF", false, U"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", false, U"\uFFFD\uFFFD"},         // truncated
      {"a\xFF" "b", false, U"a\uFFFDb"},
      {"\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      // Long ASCII runs around the other bytes.
      {"abcdefghijklmno\xFF", false, U"abcdefghijklmno\uFFFD"},
      {"abcdefg\xC3\xA9hijklmnopq", true, U"abcdefg\u00E9hijklmnopq"},
      {"abcdefgh\xE2\x82", false, U"abcdefgh\uFFFD\uFFFD"},
      // A bad byte in the last, the middle or the first eight of a run of 32, and after whole runs.
      {"0123456789abcdefghijklmnopqrstu\xFF", false, U"0123456789abcdefghijklmnopqrstu\uFFFD"},
      {"0123456789abcdefg\xFFijklmnopqrstuv", false, U"0123456789abcdefg\uFFFDijklmnopqrstuv"},
      {"\xFF" "123456789abcdefghijklmnopqrstuv", false, U"\uFFFD123456789abcdefghijklmnopqrstuv"},
      {"0123456789abcdefghijklmnopqrstuv0123456789abcdefghijklmnopqrstuvw\xC3\xA9xyz", true,
       U"0123456789abcdefghijklmnopqrstuv0123456789abcdefghijklmnopqrstuvw\u00E9xyz"},
      {"0123456789abcdefghijklmnopqrstuv0123456789abcdefghijklmnopqrstuvw\xC3", false,
       U"0123456789abcdefghijklmnopqrstuv0123456789abcdefghijklmnopqrstuvw\uFFFD"},
  };
  // Utf8Length has to agree with ToCodePoints on malformed input too, replacements included.
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(ToCodePoints(c.bytes), c.cps) << c.bytes;
    EXPECT_EQ(Utf8Length(c.bytes), c.cps.size());
  }
  EXPECT_EQ(FromCodePoints(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Of(0xD800), "\xEF\xBF\xBD");
  // The index counts code points and the answer is in bytes: a takes 1 and é takes 2, so index 2
  // starts at byte 3. An index past the end stops at the byte length.
  EXPECT_EQ(Utf8OffsetOfIndex("a\xC3\xA9z", 2), 3u);
  EXPECT_EQ(Utf8OffsetOfIndex("ab", 9), 2u);
}

TEST(Encoding, Utf16Units) {
  const std::string s = "A\xC3\xA9\xF0\x9F\x98\x80";
  const std::u16string u = ToUtf16(s);
  ASSERT_EQ(u.size(), 4u);  // the emoji takes a surrogate pair
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, go onto 0xD800 and its lower ten,
  // 0x200, onto 0xDC00.
  EXPECT_EQ(u[2], 0xD83D);
  EXPECT_EQ(u[3], 0xDE00);
  EXPECT_EQ(FromUtf16(u), s);
  EXPECT_EQ(FromUtf16(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  // A high surrogate without its partner is replaced alone; the unit after it must survive.
  EXPECT_EQ(FromUtf16(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
}

TEST(Encoding, Windows1252) {
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");  // undefined byte maps to itself
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC caf\xC3\xA9 \xE4\xB8\xAD"), "\x80 caf\xE9 ?");
  // Holds only if no two bytes share a code point in the table.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(UnicodeToCp1252(kCp1252ToUnicode[b]), b);
}

TEST(Encoding, TextBytesWithAndWithoutBom) {
  bool bom = false;
  EXPECT_EQ(BytesToUtf8Text("\xEF\xBB\xBFh\xC3\xA9", &bom), "h\xC3\xA9");
  EXPECT_TRUE(bom);
  EXPECT_EQ(BytesToUtf8Text("h\xC3\xA9", &bom), "h\xC3\xA9");
  EXPECT_FALSE(bom);
  // With no BOM and a lone E9, which is not valid UTF-8, the text is read as single-byte
  // characters.
  EXPECT_EQ(BytesToUtf8Text("h\xE9", &bom), "h\xC3\xA9");
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(BytesToUtf8Text(std::string("\xFF\xFEh\0\xE9\0", 6), &bom), "h\xC3\xA9");
  EXPECT_TRUE(bom);
  EXPECT_EQ(BytesToUtf8Text(std::string("\xFE\xFF\0h\0\xE9", 6)), "h\xC3\xA9");
}

TEST(Encoding, CaseFoldingAndComparison) {
  EXPECT_EQ(AsciiUpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_EQ(UnicodeUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
  EXPECT_EQ(UnicodeLowerCase("\xC3\x89LAN"), "\xC3\xA9lan");
  EXPECT_TRUE(SameText("\xC3\x89lan", "\xC3\xA9LAN"));
  EXPECT_TRUE(SameText("Stra\xC3\x9F" "e", "STRASSE"));  // full folding
  EXPECT_FALSE(SameText("abc", "abd"));
  // The ASCII form takes only A..Z as a..z: other bytes, and lengths, must match.
  EXPECT_TRUE(AsciiSameText("FeatureCollection", "featurecollection"));
  EXPECT_TRUE(AsciiSameText("", ""));
  EXPECT_FALSE(AsciiSameText("point", "points"));
  // The second bytes, 0x89 and 0xA9, also differ by 32, yet must not be folded.
  EXPECT_FALSE(AsciiSameText("\xC3\x89lan", "\xC3\xA9lan"));
  EXPECT_FALSE(AsciiSameText("[", "{"));  // 0x5B and 0x7B differ by 32 but are no letters
  EXPECT_LT(CompareText("Apple", "banana"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_EQ(CompareText("", ""), 0);
  // Without folding 0x42 sorts before 0x61; ignoring case, b would come after a.
  EXPECT_LT(CompareStr("B", "a"), 0);
  // Invalid bytes do not crash the Unicode forms.
  EXPECT_FALSE(CaseFold("\xFF\xC3").empty());
}
