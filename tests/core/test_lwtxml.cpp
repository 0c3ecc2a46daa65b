// The event-driven XML scanner: events of small documents, results of incomplete ones, the three
// ways in (text, file, stream in any chunking), hostile input, and the tags, attributes and text
// of real GPX and KML files against expat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/lwtXml.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"

#if ORVANE_HAVE_EXPAT
#include <expat.h>
#endif

namespace orvane {
namespace {

using Events = std::vector<std::string>;

// Records "T:text" for a text run, "C:text" for a comment and "<tag[/] name=value|..." for a tag
// ("/" when NodeClose).
class TXmlRecorder : public TlwtXML {
public:
  // Public so that tests can compare and clear it. The recorder only appends, so a second scan
  // with the same object adds to the first one's events unless the test clears them in between.
  Events events;
  // The text as FText holds it, entities undecoded. Comments add an entry too but tags do not, so
  // an index here is not an index into events: in "<n>t</n>" the text is rawTexts[0] but
  // events[1].
  std::vector<std::string> rawTexts;

protected:
  void doOnText() override {
    events.push_back((NodeIsComment() ? "C:" : "T:") + NodeText());
    rawTexts.push_back(FText);
  }
  void doOnTag() override {
    // The slash for NodeClose follows the name, while the slash of a closing tag is already part
    // of NodeTag. So "<a/>" is recorded as "<a/" and "</a>" as "</a", and the two cannot be
    // confused.
    std::string e = "<" + NodeTag() + (NodeClose() ? "/" : "");
    // The first attribute follows a blank and later ones a bar: x="1" y="2" on tag a gives "<a
    // x=1|y=2".
    for (int i = 0; i < NodeParams().Count(); ++i) e += (i == 0 ? " " : "|") + NodeParams()[i];
    events.push_back(e);
  }
};

// Scans a whole text with a recorder of its own, so calls share no state. Callers that need only
// the events leave complete null.
Events ScanXml(const std::string& xml, bool* complete = nullptr) {
  TXmlRecorder r;
  const bool ok = r.setXml(xml);
  if (complete) *complete = ok;
  return r.events;
}

// Binary mode keeps CR LF pairs and byte order marks as they stand in the file. A file that cannot
// be opened gives an empty string, so callers check what they got through later assertions.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode writes line breaks exactly as given, on which the line-break and encoding tests
// depend. The stream is closed on return, so the caller can open the file at once.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A read-only stream over bytes that hands out at most MaxRead bytes per Read.
class TChunkedStream : public TStream {
public:
  // maxRead must be at least 1: with 0 every Read would return 0, which is also the answer at the
  // end of the data.
  TChunkedStream(std::string bytes, size_t maxRead) : data_(std::move(bytes)), max_(maxRead) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    // The smallest of three limits: what the caller asks for, the chunk size and what is left. At
    // the end the last is 0, so Read returns 0. The subtraction cannot wrap because pos_ never
    // exceeds the size of data_.
    const size_t n = std::min({static_cast<size_t>(Count), max_, data_.size() - pos_});
    std::memcpy(Buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // An origin other than the beginning or the current position counts from the end.
    int64_t base = Origin == soFromBeginning ? 0 : Origin == soFromCurrent ? static_cast<int64_t>(pos_)
                                                                   : static_cast<int64_t>(data_.size());
    // A target before the first byte is refused and the position stays where it was.
    if (base + Offset < 0) return -1;
    // A target past the end is cut back to the end, which keeps pos_ within data_ for the
    // subtraction in Read. With 10 bytes, 5 past the end gives 10, not 15.
    pos_ = std::min(static_cast<size_t>(base + Offset), data_.size());
    return static_cast<int64_t>(pos_);
  }
  void setSize(int64_t) override {}

private:
  std::string data_;
  size_t max_;
  size_t pos_ = 0;
};

// The stream counterpart of ScanXml. Its events may differ from ScanXml's for the same bytes where
// line breaks are not CR LF, since loading from a stream converts them and setXml does not.
Events ScanStream(const std::string& bytes, size_t maxRead, bool* complete = nullptr) {
  TXmlRecorder r;
  TChunkedStream s(bytes, maxRead);
  const bool ok = r.LoadFromStream(s);
  if (complete) *complete = ok;
  return r.events;
}

// Paths as test::DataFile takes them. The tests that loop over them also require a minimum number
// of events from each, so a fixture added here must not be tiny.
const char* const kFixtures[] = {"xml/morning_ride.gpx", "xml/route_planner.gpx",
                                 "xml/city_walk.kml", "xml/network_links.kml"};

// ---- Events of small documents -----------------------------------------------------------------

struct XmlCase {
  const char* Xml;
  Events Expected;
};

// Blanks are trimmed only at the outer ends of a run, after its pieces have been joined: "  x ]]>
// y " loses the "]]>" and the outer blanks but keeps the two inner ones, giving "x  y". A comment
// inside a run is reported before that run, because the run ends only at the next tag.
TEST(XmlScanner, ReportsTextRunsAndTagsInDocumentOrder) {
  const XmlCase cases[] = {
      {"<a>x &amp; y</a>", {"<a", "T:x & y", "</a"}},
      {"<a>  \r\n\t </a>", {"<a", "</a"}},
      {"<a>one<b/>two</a>", {"<a", "T:one", "<b/", "T:two", "</a"}},
      {"<a>  x ]]> y </a>", {"<a", "T:x  y", "</a"}},
      {"text without tags", {"T:text without tags"}},
      {"", {}},
      // CDATA, its markup removed, any letter case, "]]" inside it kept
      {"<d><![CDATA[<b>bold</b> & co]]></d>", {"<d", "T:<b>bold</b> & co", "</d"}},
      {"<d><![cdata[lower]]></d>", {"<d", "T:lower", "</d"}},
      {"<d><![CDATA[a]]b]]></d>", {"<d", "T:a]]b", "</d"}},
      // text around a CDATA section is one run with it
      {"<d>pre<![CDATA[x]]>post</d>", {"<d", "T:prexpost", "</d"}},
      {"<d>pre <![CDATA[<b>x</b>]]> post</d>", {"<d", "T:pre <b>x</b> post", "</d"}},
      {"<d>pre<![CDATA[ ]]>post</d>", {"<d", "T:pre post", "</d"}},
      // every "<!--" opens a comment, reported on its own when it ends, markup inside it
      // ignored; the text on both sides of it is one run
      {"<a><!-- note --></a>", {"<a", "C:!-- note --", "</a"}},
      {"<a><!--\r\nline\r\n--></a>", {"<a", "C:!--\r\nline\r\n--", "</a"}},
      {"<!--x--><a/>", {"C:!--x--", "<a/"}},
      {"<!----><a/>", {"C:!----", "<a/"}},
      {"<a><!--<b x=\"1\">t</b>--></a>", {"<a", "C:!--<b x=\"1\">t</b>--", "</a"}},
      {"<a><!--->x--></a>", {"<a", "C:!--->x--", "</a"}},
      {"<d>abc <!-- note --> def</d>", {"<d", "C:!-- note --", "T:abc  def", "</d"}},
      {"<d>a<!--1-->b<![CDATA[c]]>d<!--2--></d>", {"<d", "C:!--1--", "C:!--2--", "T:abcd", "</d"}},
      {"<a><!-x></a>", {"<a", "<!-x", "</a"}},
      // declarations and processing instructions
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
       {"<xml version=1.0|encoding=UTF-8", "<r/"}},
      {"<?xml?><r/>", {"<xml", "<r/"}},
      {"<!DOCTYPE gpx><gpx/>", {"<!DOCTYPE", "<gpx/"}},
      // attributes
      {"<wpt lat=\"45.5\" lon=\"-1.25\"/>", {"<wpt/ lat=45.5|lon=-1.25"}},
      {"<wpt lat=\"45.5\" lon=\"-1.25\" />", {"<wpt/ lat=45.5|lon=-1.25"}},
      {"<Data name=\"two words\">", {"<Data name=two words"}},
      {"<a x=\"1\"y='2 3'>", {"<a x=1|y=2 3"}},
      {"<a x = \"1\"  y=2>", {"<a x=1|y=2"}},
      {"<a empty=\"\" n=\"a &amp; b\" k=\"x=y\">", {"<a empty=|n=a &amp; b|k=x=y"}},
      {"<a v=\"  padded  \">", {"<a v=  padded  "}},
      {"<a noval>", {"<a"}},
      {"<wpt\r\nlat=\"1\"\r\n\tlon=\"2\">", {"<wpt lat=1|lon=2"}},
      {"<a t=\"x\ty\">", {"<a t=x y"}},
      // a ">" inside a value quoted right after "=" is part of it; any other ends the tag
      {"<a title=\"x > y\">", {"<a title=x > y"}},
      {"<a x='>' y=\"it's > 2\" z='say \"hi\" >'>", {"<a x=>|y=it's > 2|z=say \"hi\" >"}},
      {"<a x = \">\"/>t", {"<a/ x=>", "T:t"}},
      {"<a x=\"a>b\"y='>'>", {"<a x=a>b|y=>"}},
      {"<a title=It's>t</a>", {"<a title=It's", "T:t", "</a"}},
      {"<a 'x>y'>t</a>", {"<a", "T:y'>t", "</a"}},
      {"<?xml version=\"1.0\" note=\"?>\"?><r/>", {"<xml version=1.0|note=?>", "<r/"}},
      // closing tags and self-closing forms
      {"<a></a>", {"<a", "</a"}},
      {"<a ></a >", {"<a", "</a"}},
      {"<a/>", {"<a/"}},
      {"<a />", {"<a/"}},
      {"<a x=1/>", {"<a/ x=1"}},
      {"<>text", {"T:text"}},
      // multi-byte characters in names, values and text
      {"<名前 属性=\"値 🏯\">日本 é</名前>", {"<名前 属性=値 🏯", "T:日本 é", "</名前"}},
  };
  for (const XmlCase& c : cases) EXPECT_EQ(ScanXml(c.Xml), c.Expected) << c.Xml;
}

// Both forms come from the same callback. The text is the second event, after the opening tag, but
// the first raw text.
TEST(XmlScanner, NodeTextDecodesEntitiesWhileTheRawTextKeepsThem) {
  TXmlRecorder r;
  ASSERT_TRUE(r.setXml("<n>Fish &amp; chips &lt;3 &quot;x&quot;</n>"));
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[1], "T:Fish & chips <3 \"x\"");
  EXPECT_EQ(r.rawTexts[0], "Fish &amp; chips &lt;3 &quot;x&quot;");
}

// References that name no character stay as written: zero, the surrogate 0xD800, 0x110000 just
// above the last code point, and forms without digits or a semicolon. Decoding is a single pass,
// so "&amp;#233;" becomes "&#233;" and is not decoded again to "é".
TEST(XmlScanner, NodeTextDecodesNumericCharacterReferences) {
  const struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"Caf&#233;", "Caf\xC3\xA9"},          {"Caf&#xE9;", "Caf\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},    {"a&#10;b", "a\nb"},
      {"&#0; &#xD800; &#x110000;", "&#0; &#xD800; &#x110000;"},
      {"&#12 &#; &#x;", "&#12 &#; &#x;"},  {"&amp;#233;", "&#233;"},
  };
  for (const auto& c : cases) {
    TXmlRecorder r;
    r.setXml(std::string("<n>") + c.raw + "</n>");
    // Opening tag, text, closing tag. The check must stop the test on failure because events[1] is
    // read next.
    ASSERT_EQ(r.events.size(), 3u) << c.raw;
    EXPECT_EQ(r.events[1], std::string("T:") + c.text) << c.raw;
  }
}

TEST(XmlScanner, WithoutUseParamTagsCarryNoAttributesButStillTheirClosingSlash) {
  TXmlRecorder r;
  // Set before the scan, since the tags are reported while setXml runs.
  r.setUseParam(false);
  ASSERT_TRUE(r.setXml("<r><wpt lat=\"1\" lon=\"2\"/><a x=\"1\"></a></r>"));
  EXPECT_EQ(r.events, (Events{"<r", "<wpt/", "<a", "</a", "</r"}));
}

// The first scan stops inside a quoted value with element a still open. If the open quote, the
// element count or the error text survived it, the second scan could not succeed with an empty
// LastError.
TEST(XmlScanner, EachScanStartsAfresh) {
  TXmlRecorder r;
  EXPECT_FALSE(r.setXml("<a><b x=\"unfinished"));
  r.events.clear();
  EXPECT_TRUE(r.setXml("<c>t</c>"));
  EXPECT_EQ(r.events, (Events{"<c", "T:t", "</c"}));
  EXPECT_EQ(r.LastError(), "");
  EXPECT_EQ(r.Xml(), "<c>t</c>");
}

// ---- Result of a scan -----------------------------------------------------------------------------

struct ResultCase {
  const char* Xml;
  bool Complete;
  // Compared with LastError in full, and empty for a complete document.
  const char* Error;
  Events Expected;
};

// Reading on is part of the result: the stray "</b>" is still reported as a tag although the scan
// answers false. Text before an unfinished comment or tag is reported too, after the comment. In
// "<a x=\"1>text</a>" the open quote takes in everything up to the end, so there is no event at
// all.
TEST(XmlScanner, IncompleteDocumentsAnswerFalseWithTheReasonAfterReportingWhatWasRead) {
  const ResultCase cases[] = {
      {"<a><b/>t</a>", true, "", {"<a", "<b/", "T:t", "</a"}},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><a/>", true, "",
       {"<xml version=1.0", "<!DOCTYPE", "<a/"}},
      {"<a><b>", false, "Unexpected end of document: 2 element(s) not closed", {"<a", "<b"}},
      {"<a>t</a></b>", false, "Closing tag without an opening tag", {"<a", "T:t", "</a", "</b"}},
      {"<a>text<b x=\"1", false, "Unexpected end of document inside a tag", {"<a", "T:text"}},
      {"<a><", false, "Unexpected end of document inside a tag", {"<a"}},
      {"<a><![CD", false, "Unexpected end of document inside a tag", {"<a"}},
      {"<a><!-- open", false, "Unexpected end of document inside a comment",
       {"<a", "C:!-- open"}},
      {"<a>t<!--<b>", false, "Unexpected end of document inside a comment",
       {"<a", "C:!--<b>", "T:t"}},
      {"<a>t<![CD", false, "Unexpected end of document inside a tag", {"<a", "T:t"}},
      {"<a x=\"1>text</a>", false, "Unexpected end of document inside a tag", {}},
      {"<a><![CDATA[abc", false, "Unexpected end of document inside a CDATA section",
       {"<a", "T:abc"}},
  };
  for (const ResultCase& c : cases) {
    TXmlRecorder r;
    EXPECT_EQ(r.setXml(c.Xml), c.Complete) << c.Xml;
    EXPECT_EQ(r.LastError(), c.Error) << c.Xml;
    EXPECT_EQ(r.events, c.Expected) << c.Xml;
    // Scanned where it stands: the same events and result, no copy kept.
    TXmlRecorder inPlace;
    EXPECT_EQ(inPlace.ScanText(c.Xml), c.Complete) << c.Xml;
    EXPECT_EQ(inPlace.LastError(), c.Error) << c.Xml;
    EXPECT_EQ(inPlace.events, c.Expected) << c.Xml;
    EXPECT_EQ(inPlace.Xml(), "") << c.Xml;
  }
}

// Only tags are compared. A tag is reported once its ">" has been read, so a cut leaves it out
// whole, whereas a cut text run is reported shortened and would match nothing in the full list.
TEST(XmlScanner, ADocumentCutAnywhereReportsAPrefixOfItsTagsAndAnswersFalse) {
  const std::string doc = ReadFile(test::DataFile("xml/morning_ride.gpx"));
  TXmlRecorder whole;
  ASSERT_TRUE(whole.setXml(doc));
  Events fullTags;
  for (const std::string& e : whole.events)
    if (e[0] == '<') fullTags.push_back(e);
  // The longest cut takes the characters before this last ">", so even then the root element's
  // closing tag is incomplete and the scan must fail.
  const size_t end = doc.rfind('>');
  for (size_t cut = 1; cut <= end; cut += 7) {
    TXmlRecorder r;
    EXPECT_FALSE(r.setXml(doc.substr(0, cut))) << cut;
    EXPECT_FALSE(r.LastError().empty()) << cut;
    Events tags;
    for (const std::string& e : r.events)
      if (e[0] == '<') tags.push_back(e);
    // Must stop the test on failure: std::equal reads as many elements from fullTags as tags has,
    // and would run past its end if tags were longer.
    ASSERT_LE(tags.size(), fullTags.size()) << cut;
    EXPECT_TRUE(std::equal(tags.begin(), tags.end(), fullTags.begin())) << cut;
  }
}

// ---- Files and streams ------------------------------------------------------------------------------

TEST(XmlScanner, StreamsGiveTheEventsOfTheWholeFileWhateverTheChunking) {
  for (const char* fixture : kFixtures) {
    const std::string path = test::DataFile(fixture);
    TXmlRecorder file;
    ASSERT_TRUE(file.LoadFromFile(path)) << fixture << ": " << file.LastError();
    // Guards against two empty lists passing as equal.
    ASSERT_GT(file.events.size(), 10u) << fixture;
    const std::string bytes = ReadFile(path);
    // One byte at a time separates every CR LF pair and multi-byte character; the other sizes move
    // the chunk borders to different places in the markup.
    for (size_t chunk : {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 64, 4096}) {
      bool complete = false;
      EXPECT_EQ(ScanStream(bytes, chunk, &complete), file.events) << fixture << " / " << chunk;
      EXPECT_TRUE(complete) << fixture << " / " << chunk;
    }
  }
}

TEST(XmlScanner, AStreamSplitAtAnyByteGivesTheSameEvents) {
  // Two chunks, the cut at every byte: inside names, attribute values, CDATA openings, comment
  // endings, CR LF pairs and multi-byte characters.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<r a=\"日本 🏯\"><![CDATA[x]]y]]><!-- c --->\n"
      "<p k='v w'>café\r\nline two</p><e/><q t='a > b' u=\"c\r\n>d\"/><!--<x>--></r>\r";
  // The reference is read with no limit but the size the scanner asks for.
  const Events expected = ScanStream(doc, doc.size());
  // Pins the reference itself, since the loop below only shows that other splits agree with it.
  // The CR LF inside the value of u becomes two blanks, one for each control character, while the
  // line break inside the text stays. The final lone CR after the root gives no event.
  ASSERT_EQ(expected,
            (Events{"<xml version=1.0", "<r a=日本 🏯", "C:!-- c ---", "T:x]]y", "<p k=v w",
                    "T:café\r\nline two", "</p", "<e/", "<q/ t=a > b|u=c  >d", "C:!--<x>--",
                    "</r"}));
  // Starts at 1 and ends before the full size, so neither of the two parts is empty.
  for (size_t cut = 1; cut < doc.size(); ++cut) {
    // A stream that hands out the first `cut` bytes, then the rest.
    class TwoChunks : public TChunkedStream {
    public:
      // The base class gets the whole size as its limit, leaving cut_ as the only thing that
      // shortens a read.
      TwoChunks(const std::string& d, size_t c) : TChunkedStream(d, d.size()), cut_(c) {}
      int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t want = first_ ? static_cast<int64_t>(cut_) : Count;
        first_ = false;
        // If the scanner asks for fewer than cut_ bytes at first, its own Count wins and the split
        // falls there instead.
        return TChunkedStream::Read(Buffer, std::min(Count, want));
      }

    private:
      size_t cut_;
      bool first_ = true;
    } stream(doc, cut);
    TXmlRecorder r;
    EXPECT_TRUE(r.LoadFromStream(stream)) << cut;
    EXPECT_EQ(r.events, expected) << cut;
  }
}

TEST(XmlScanner, AttributesReadTheSameWhereverTheirSignsFallInTheText) {
  // Quotes of both kinds, ">" and the other quote inside values, an apostrophe that opens no
  // value, controls inside values and between attributes (line breaks as CR LF, which streams make of
  // them), entities: shifted by 0 to 40 bytes so
  // that each sign falls at every place of the blocks the text is scanned in, and read from the
  // whole text and from a stream handing out one byte at a time.
  const std::string tag =
      "<node id='1' lat=\"43.7\" k=\"a > b\" v='say \"hi\"' it's=\"x\"\tw='c\r\n>d'\r\n"
      "  name=\"Caf&#233; &amp; bar\" t='&apos;q&apos;' empty=\"\" last='>'/>";
  // The shifting blanks sit between "<osm>" and the tag, where a run of blanks alone is no text
  // event. The node tag therefore stays at index 1 for every shift.
  for (size_t shift = 0; shift <= 40; ++shift) {
    SCOPED_TRACE(shift);
    // The second text varies with its own period: shift 0, 17 and 34 give no text at all, the
    // others 1 to 16 characters.
    const std::string doc = "<osm>" + std::string(shift, ' ') + tag + "<way id=\"2\" v='>'>" +
                            std::string(shift % 17, 'x') + "</way></osm>";
    const Events whole = ScanXml(doc);
    EXPECT_EQ(whole, ScanStream(doc, 1));
    // Protects the access to whole[1] below.
    ASSERT_GE(whole.size(), 3u);
    // Entities in attribute values are left undecoded, unlike those in NodeText. The apostrophe in
    // the name "it's" opens no value, and CR LF inside the value of w again counts as two blanks.
    EXPECT_EQ(whole[1],
              "<node/ id=1|lat=43.7|k=a > b|v=say \"hi\"|it's=x|w=c  >d|name=Caf&#233; &amp; bar|t=&apos;q&apos;|"
              "empty=|last=>");
  }
}

// LF, CR LF and lone CR must all end as the same text, with the empty line kept as a second CR LF.
// The break after "</d>" is trimmed away.
TEST(XmlScanner, FilesAndStreamsMakeLineBreaksCrLfAndKeepThemInsideText) {
  test::TempDir dir;
  const std::string lf = "<d>one\ntwo\n\nthree</d>\n";
  const std::string crlf = "<d>one\r\ntwo\r\n\r\nthree</d>\r\n";
  const std::string cr = "<d>one\rtwo\r\rthree</d>";
  const Events expected = {"<d", "T:one\r\ntwo\r\n\r\nthree", "</d"};
  for (const std::string& bytes : {lf, crlf, cr}) {
    WriteFile(dir.file("d.xml"), bytes);
    TXmlRecorder r;
    EXPECT_TRUE(r.LoadFromFile(dir.file("d.xml")));
    EXPECT_EQ(r.events, expected);
    // With three-byte reads the CR LF text comes as "<d>", "one", CR LF "t", "wo" CR, LF CR LF.
    // The pair after "two" is split between two reads and must still count as one line break.
    EXPECT_EQ(ScanStream(bytes, 3), expected);
  }
}

// The three files hold the same document, and each must give its text in UTF-8. In the second, the
// byte 0xE9 before "<" is not valid UTF-8 and is read as a single-byte character.
TEST(XmlScanner, FileEncodingsAndAMissingFile) {
  test::TempDir dir;
  struct {
    const char* Name;
    // A std::string with an explicit length, as the UTF-16 bytes contain zeros that would end a C
    // string early: 2 bytes of byte order mark and 11 characters of 2 bytes make 24.
    std::string Bytes;
  } files[] = {
      {"bom.xml", "\xEF\xBB\xBF<n>caf\xC3\xA9</n>"},
      {"cp1252.xml", "<n>caf\xE9</n>"},
      {"utf16.xml", std::string("\xFF\xFE<\0n\0>\0c\0a\0f\0\xE9\0<\0/\0n\0>\0", 24)},
  };
  for (const auto& f : files) {
    WriteFile(dir.file(f.Name), f.Bytes);
    TXmlRecorder r;
    EXPECT_TRUE(r.LoadFromFile(dir.file(f.Name))) << f.Name;
    EXPECT_EQ(r.events, (Events{"<n", "T:café", "</n"})) << f.Name;
  }
  TXmlRecorder r;
  // A missing file is an ordinary failure told through the result and LastError, not an exception.
  EXPECT_FALSE(r.LoadFromFile(dir.file("absent.xml")));
  EXPECT_EQ(r.LastError(), "File does not exist!");
  EXPECT_TRUE(r.events.empty());
}

// ---- Hostile input ---------------------------------------------------------------------------------

TEST(XmlScanner, AFiftyMegabyteAttributeRaisesInTextAndStreamModes) {
  // A long value, and a quote never closed while tags follow.
  for (const std::string& filler : {std::string("x"), std::string("<x/>text")}) {
    std::string doc = "<gpx><wpt name=\"";
    while (doc.size() < 50u * 1024 * 1024) doc += filler;
    doc += "\"/></gpx>";
    TXmlRecorder r;
    EXPECT_THROW(r.setXml(doc), ElwtXMLError) << filler;
    // Events delivered before the exception stand; the oversized tag itself is never reported.
    EXPECT_EQ(r.events, (Events{"<gpx"})) << filler;
    TXmlRecorder s;
    // Moving avoids another copy of 50 MB. It has to come after setXml, the last use of doc in
    // this round.
    TChunkedStream stream(std::move(doc), 4096);
    EXPECT_THROW(s.LoadFromStream(stream), ElwtXMLError) << filler;
    // The scanner is usable again afterwards.
    EXPECT_TRUE(r.setXml("<a/>"));
  }
}

TEST(XmlScanner, DeepNestingAndLongTextAreScannedWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) open += "<a>";
  for (int i = 0; i < kDepth; ++i) close += "</a>";
  TXmlRecorder r;
  EXPECT_TRUE(r.setXml(open + close));
  // Checked before the next scan, because events is not cleared and goes on growing.
  EXPECT_EQ(r.events.size(), 2u * kDepth);
  // Dropping the four characters of one "</a>" leaves exactly one element open.
  EXPECT_FALSE(r.setXml(open + close.substr(4)));
  EXPECT_EQ(r.LastError(), "Unexpected end of document: 1 element(s) not closed");
  EXPECT_FALSE(r.setXml(open));
  EXPECT_EQ(r.LastError(), "Unexpected end of document: 100000 element(s) not closed");

  // Text is bounded only by the input: a 20 MB coordinate list is one run.
  std::string coords;
  while (coords.size() < 20u * 1024 * 1024) coords += "0.0781,43.2329,0 ";
  TXmlRecorder t;
  EXPECT_TRUE(t.setXml("<coordinates>" + coords + "</coordinates>"));
  ASSERT_EQ(t.rawTexts.size(), 1u);
  // One less than the input, as the blank after the last coordinate is trimmed from the raw text
  // as well.
  EXPECT_EQ(t.rawTexts[0].size(), coords.size() - 1);
}

// ---- Against expat -------------------------------------------------------------------------------

#if ORVANE_HAVE_EXPAT
// Tags, attributes and text runs as expat reads them: character data between two tags trimmed,
// the empty runs left out.
class TExpatRecorder {
public:
  Events events;

  // Takes a whole document in one call. Events are appended, so each document needs its own
  // recorder.
  bool Parse(const std::string& doc) {
    XML_Parser p = XML_ParserCreate(nullptr);
    // The handlers are static functions, as a C interface requires, and get back to this object
    // through the user data.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Start, &End);
    XML_SetCharacterDataHandler(p, &Chars);
    // The last argument marks the final piece, which makes expat report an unfinished document as
    // an error.
    const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    // Must be read before the parser is freed, since the error code belongs to it.
    error_ = ok ? "" : XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    return ok;
  }
  const std::string& error() const { return error_; }

private:
  // Called first by both element handlers, so a run is recorded before the tag that ends it. Expat
  // may deliver one run in several calls, which is why the text is collected until then.
  void FlushText() {
    std::string t = text_;
    const size_t a = t.find_first_not_of(" \t\r\n");
    // Cleared before the early return, or blanks between tags would be carried into the next run.
    text_.clear();
    if (a == std::string::npos) return;
    // With a line break and two blanks before "ab" and one blank after it, a is 3 and the last
    // kept index 4, so 4 - 3 + 1 = 2 characters remain.
    t = t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
    events.push_back("T:" + t);
  }
  static void Start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<TExpatRecorder*>(data);
    self->FlushText();
    std::string e = std::string("<") + name;
    // atts alternates names and values and ends with a null pointer, hence steps of two.
    for (int i = 0; atts[i]; i += 2)
      e += std::string(i == 0 ? " " : "|") + atts[i] + "=" + atts[i + 1];
    self->events.push_back(e);
  }
  static void End(void* data, const XML_Char* name) {
    auto* self = static_cast<TExpatRecorder*>(data);
    self->FlushText();
    self->events.push_back(std::string("</") + name);
  }
  // s is not zero-terminated, so the length must be used. No comment handler is set, so text on
  // both sides of a comment joins here as it does in the scanner.
  static void Chars(void* data, const XML_Char* s, int len) {
    static_cast<TExpatRecorder*>(data)->text_.append(s, static_cast<size_t>(len));
  }

  // Character data since the last start or end tag.
  std::string text_;
  std::string error_;
};

// The scanner's events in expat's form: declarations, processing instructions and comments left
// out, attribute values with their entities decoded, CR LF as LF, a self-closing tag as a start
// and an end.
class TComparableRecorder : public TlwtXML {
public:
  Events events;

protected:
  void doOnText() override {
    if (NodeIsComment()) return;
    // Loading a file makes every line break CR LF, while expat hands them on as LF.
    events.push_back("T:" + Remplace_AStr(NodeText(), "\r\n", "\n"));
  }
  void doOnTag() override {
    const std::string& tag = NodeTag();
    // A DOCTYPE tag arrives with its "!" and the XML declaration as plain "xml", without the
    // question mark, so each needs its own test.
    if (tag.empty() || tag[0] == '!' || tag == "xml") return;
    if (tag[0] == '/') {
      events.push_back("</" + tag.substr(1));
      return;
    }
    std::string e = "<" + tag;
    // The values are decoded here because expat delivers attribute values decoded, while
    // NodeParams keeps their entities.
    for (int i = 0; i < NodeParams().Count(); ++i)
      e += (i == 0 ? " " : "|") + NodeParams().Names(i) + "=" +
           EntityToString(NodeParams().ValueFromIndex(i));
    events.push_back(e);
    // Expat calls both handlers for a self-closing tag, so the end has to be added by hand.
    if (NodeClose()) events.push_back("</" + tag);
  }
};

// Expat gets the raw bytes and the scanner goes through LoadFromFile, so the comparison also
// covers the file's decoding and line-break handling.
TEST(XmlScannerAgainstExpat, TagsAttributesAndTextOfGpxAndKmlFilesMatchExpat) {
  for (const char* fixture : kFixtures) {
    const std::string path = test::DataFile(fixture);
    TExpatRecorder expat;
    ASSERT_TRUE(expat.Parse(ReadFile(path))) << fixture << ": " << expat.error();
    TComparableRecorder ours;
    ASSERT_TRUE(ours.LoadFromFile(path)) << fixture << ": " << ours.LastError();
    ASSERT_GT(expat.events.size(), 20u) << fixture;
    EXPECT_EQ(ours.events, expat.events) << fixture;
  }
}
#else
// Bears the same name as the real test, so a build without expat shows it as skipped instead of
// leaving it out of the results.
TEST(XmlScannerAgainstExpat, TagsAttributesAndTextOfGpxAndKmlFilesMatchExpat) {
  GTEST_SKIP() << "expat was not found when the tests were configured";
}
#endif

}  // namespace
}  // namespace orvane
