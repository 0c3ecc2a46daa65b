// Section text of groups and of the whole map, exports, file dispatch, adding shapes and the
// maintenance of the whole set of groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using namespace orvane::test;

// The manager only tests whether it has a map control; it never calls into it. A parent is the
// address of storage that holds no control and is never dereferenced.
using test::FakeParent;

// Binary mode leaves carriage returns and the byte order mark as they are on disk, which the
// saved-file checks compare. A file that can't be opened gives an empty string rather than an
// error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates an existing file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the file can be read right after the call.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The default record of a group named name.
std::string DefaultRecord(const std::string& name) {
  // All keys are written even when they hold their default value, in this fixed order and without
  // a line end, which the caller adds. A new setting or another default in the record format has
  // to be entered here too.
  return "name=" + name +
         ";minzoom=2;maxzoom=25;m_show=true;p_show=true;l_show=true;py_show=true;i_show=true;"
         "m_minzoom=2;m_maxzoom=25;p_minzoom=2;p_maxzoom=25;l_minzoom=2;l_maxzoom=25;py_minzoom=2;"
         "py_maxzoom=25;i_minzoom=2;i_maxzoom=25;opacity=255;clickable=true;prop=;drawonmap=true;zindex=0";
}

// Installs group loaders for the scope and restores the previous ones.
class ScopedLoaders {
public:
  // Copies the current table, then empties it, so a test starts with no reader whatever the
  // program installed before. ShapesLoaders() yields a reference to shared state, hence the
  // restore in the destructor, which also runs when an ASSERT leaves the test early.
  ScopedLoaders() : FOld(ShapesLoaders()) { ShapesLoaders() = {}; }
  ~ScopedLoaders() { ShapesLoaders() = FOld; }

private:
  TLWShapesLoaders FOld;
};

// Shared set-up: a manager on a world at zoom 10, with its messages collected in a queue the tests
// can inspect. Googletest builds a new fixture object for a test, so groups and messages don't
// carry over from one test to the next.
class GroupTextTest : public ::testing::Test {
protected:
  GroupTextTest() {
    world.setZoom(10);
    manager.FNotify = &queue;
  }

  // The groups posted as loaded (3027), oldest first.
  std::vector<TObject*> LoadedGroups() const {
    // Only looks at the queue and takes nothing out, so a second call in one test returns the
    // earlier loads again together with the new ones.
    std::vector<TObject*> groups;
    for (int i = 0; i < queue.Count(); ++i) {
      const auto* m = static_cast<const TlwNotifyMessage*>(queue.Objects(i));
      if (m->msg == 3027) groups.push_back(m->WParam);
    }
    return groups;
  }

  // Member order matters: the manager holds pointers to world and queue, and members are destroyed
  // in reverse order, so both must be declared ahead of it to outlive it.
  TLWWorldInfo world;
  TLwNotify queue;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
};

// Checks the exact text, so key order, line ends and escapes are all part of the contract. It also
// shows that a zoom set on a group reaches its five lists: setMaxZoom(18) turns up as m_maxzoom,
// p_maxzoom, l_maxzoom, py_maxzoom and i_maxzoom.
TEST_F(GroupTextTest, WholeMapTextListsTheSerialisedGroups) {
  TLWShapes* route = manager.getShapes("route");
  route->setMaxZoom(18);
  route->Markers()->setShow(false);
  // Characters that would break a record are written as their decimal code between two # signs:
  // the line break becomes #13##10#, the semicolon #59# and the equals sign #61#. The colon stays
  // as it is.
  route->setProperties("a:1\r\nb:x;y=z");
  route->setZIndex(7);
  // Service groups (hint, private) are not serialised: no record, no sections.
  const std::string expected = "\r\n\r\n\r\n\r\n\r\n[groupes]\r\n" + DefaultRecord("") + "\r\n" +
                               "name=route;minzoom=2;maxzoom=18;m_show=false;p_show=true;l_show=true;"
                               "py_show=true;i_show=true;m_minzoom=2;m_maxzoom=18;p_minzoom=2;p_maxzoom=18;"
                               "l_minzoom=2;l_maxzoom=18;py_minzoom=2;py_maxzoom=18;i_minzoom=2;i_maxzoom=18;"
                               "opacity=255;clickable=true;prop=a:1#13##10#b:x#59#y#61#z;drawonmap=true;"
                               "zindex=7\r\n";
  EXPECT_EQ(manager.getToTxt(), expected);
  // The manager's serialising state has to be down again once the text is made.
  EXPECT_FALSE(manager.SerializeGroup());
}

// Gives settings values that differ from the defaults, so a key that is dropped on writing or
// reading shows up as a default in the second manager.
TEST_F(GroupTextTest, GroupSettingsSurviveAWriteAndRead) {
  TLWShapes* route = manager.getShapes("route");
  route->setMinZoom(4);
  route->setMaxZoom(18);
  route->Markers()->setShow(false);
  // The settings of single lists come after those of the group, because a group's zoom is passed
  // on to its lists. The record keeps the same order, with maxzoom ahead of py_maxzoom.
  route->Lines()->setMinZoom(6);
  route->Polygones()->setMaxZoom(12);
  route->InfoWindows()->setShow(false);
  route->setOpacity(50);
  route->FClickable = false;
  route->setShow(false);
  route->setZIndex(-50);  // a serialised group stays at -20 or above
  route->setProperties("k:v\r\nx:a;b=c");
  // The name is UTF-8 with accented letters and holds a semicolon, the separator of the record. It
  // tests the escaping of names and, further down, a lookup that ignores case beyond ASCII.
  TLWShapes* unicode = manager.getShapes("\xC3\x89t\xC3\xA9;nord");
  unicode->setZIndex(3);
  const std::string text = manager.getToTxt();

  // Declared before the manager that points to it, so that it is destroyed after it.
  TLwNotify otherQueue;
  TLWShapesGroup other(nullptr, FakeParent(), &world);
  other.FNotify = &otherQueue;
  other.setTotxt(text);
  EXPECT_EQ(other.getToTxt(), text);

  // Existence is asserted before getShapes is called, since getShapes makes a group that is
  // missing and would hide a failed read. The upper-case name must find the group written as
  // "route".
  ASSERT_TRUE(other.isExistsShapes("ROUTE"));
  TLWShapes* read = other.getShapes("route");
  // Booleans and numbers share one table: int64_t holds both, with false as 0.
  struct Check {
    const char* what;
    int64_t got, want;
  } checks[] = {
      {"minzoom", read->MinZoom(), 4},
      {"maxzoom", read->MaxZoom(), 18},
      {"m_show", read->Markers()->Show(), false},
      {"l_minzoom", read->Lines()->MinZoom(), 6},
      {"py_maxzoom", read->Polygones()->MaxZoom(), 12},
      {"i_show", read->InfoWindows()->Show(), false},
      {"opacity", read->Opacity(), 50},
      {"clickable", read->FClickable, false},
      {"drawonmap", read->Show(), false},
      {"zindex", read->ZIndex(), -20},
  };
  for (const Check& c : checks) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(read->properties(), "k:v\r\nx:a;b=c");
  EXPECT_EQ(other.getShapes("\xC3\x89T\xC3\x89;NORD")->ZIndex(), 3);
  // The read opens an update on the manager; a count other than 0 would mean it was not closed
  // again.
  EXPECT_EQ(other.UpdateCount(), 0);
  // One 3027 for the whole read, with the last group read.
  const auto count = otherQueue.Count();
  ASSERT_EQ(count, 1);
  EXPECT_EQ(static_cast<TlwNotifyMessage*>(otherQueue.Objects(0))->WParam, other.getShapes("\xC3\x89t\xC3\xA9;nord"));
}

// Property values and group names holding the characters and escapes of the record format read
// back as they were written, and in the group they were written in.
TEST_F(GroupTextTest, PropertiesAndGroupNamesWithEscapesReadBackAsWritten) {
  // Some values already look like escapes. "x#59#y" must come back as those six characters and not
  // as "x;y", which works only if the # sign is itself escaped on writing.
  const std::string values[] = {"line\r\nbreak", "x#59#y", "a;b=c", "#35#", "#13##10#", "50%#1", "k:v,w", "^#94#"};
  TLWShapes* props = manager.getShapes("props");
  for (size_t i = 0; i < std::size(values); ++i) props->setProperty("p" + std::to_string(i), values[i]);
  // Names also appear in section headers such as [route.markers], so brackets and dots are tested
  // besides the record separators. Pairs like "n;x" and "n#59#x2" would get mixed up if escaping
  // were ambiguous.
  const std::string names[] = {"a#61#b", "a=b",  "x#35#y", "x#y",   "c#94#d", "c^d",
                               "n]x",    "[n]", "n;x",    "n#59#x2", "m.n",    "#1#"};
  // The index serves as latitude and so marks the owner: if the sections of two groups were
  // swapped on reading, the marker counts would still be right but the latitudes would not.
  for (size_t i = 0; i < std::size(names); ++i) manager.getShapes(names[i])->AddMarker(static_cast<double>(i), 0);
  const int groups = manager.GroupList().Count();
  const std::string text = manager.getToTxt();

  TLWShapesGroup other(nullptr, FakeParent(), &world);
  other.setTotxt(text);
  EXPECT_EQ(other.LoadMessages(), std::vector<std::string>{});
  // Compared before any getShapes call on the second manager, because such a call would add a
  // group lost in the read. An equal count also rules out extra groups made from a misread name.
  EXPECT_EQ(other.GroupList().Count(), groups);
  TLWShapes* readProps = other.getShapes("props");
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(readProps->getProperty("p" + std::to_string(i)), values[i]) << i;
  for (size_t i = 0; i < std::size(names); ++i) {
    TLWShapes* g = other.getShapes(names[i]);
    ASSERT_EQ(g->Markers()->Count(), 1) << names[i];
    EXPECT_EQ(g->Markers()->getShape(0)->Latitude(), static_cast<double>(i)) << names[i];
  }
  EXPECT_EQ(other.getToTxt(), text);
}

// The companion groups of a group's lines and polygons (vertex texts, direction arrows) are
// drawn and hidden with the group, and come back as their line wants them.
TEST_F(GroupTextTest, CompanionGroupsFollowTheirGroupsShowAndVisible) {
  // One line with both kinds of companion group shown, and one polygon whose companion exists but
  // is hidden, so that following the group and keeping an own state are tested side by side.
  TLWShapes* g = manager.getShapes("route");
  TLWShapeLine* line = g->AddLine(std::vector<double>{1, 2, 3, 4});
  TLWShapePolygone* polygon = g->AddPolygone(std::vector<double>{1, 1, 1, 2, 2, 2});
  line->setShowText(true);
  line->setShowDirection(true);
  polygon->setShowText(false);  // made, hidden: it stays hidden when the group shows again
  // The pointers are taken once and used through all steps, so the companions have to be switched
  // on and off in place, not deleted and made anew.
  TLWShapes* texts = line->Shapes();
  TLWShapes* arrows = line->DirectionShapes();
  TLWShapes* polygonTexts = polygon->Shapes();
  ASSERT_TRUE(texts->getVisible() && arrows->getVisible());
  // The steps run in order and build on each other. Show and Visible are independent: hiding with
  // setShow(false) leaves getVisible() true on the line's companions, and setVisible(false) leaves
  // Show() true. The polygon's texts follow Show but stay invisible throughout.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool shown, visible, polygonVisible;
  } steps[] = {
      {"hidden", [&] { g->setShow(false); }, false, true, false},
      {"shown", [&] { g->setShow(true); }, true, true, false},
      {"invisible", [&] { g->setVisible(false); }, true, false, false},
      {"visible", [&] { g->setVisible(true); }, true, true, false},
  };
  for (const Step& step : steps) {
    step.act();
    for (TLWShapes* companion : {texts, arrows}) {
      EXPECT_EQ(companion->Show(), step.shown) << step.what << " " << companion->Name();
      EXPECT_EQ(companion->getVisible(), step.visible) << step.what << " " << companion->Name();
    }
    EXPECT_EQ(polygonTexts->Show(), step.shown) << step.what;
    EXPECT_EQ(polygonTexts->getVisible(), step.polygonVisible) << step.what;
  }
}

// A line whose vertices changed while its group was updating is processed when the group hears
// of it (Update with the line) or is forced (ForceUpdate), which also rebuilds the arrows.
TEST_F(GroupTextTest, GroupUpdatesRunThePathChangesOfTheirLines) {
  TLWShapes* g = manager.getShapes("route");
  TLWShapeLine* line = g->AddLine(std::vector<double>{1, 2, 3, 4});
  // Counts the runs of the path processing, so that doing the work twice is caught as well as not
  // doing it.
  int changes = 0;
  line->OnShapePathChange = [&](TObject*) { ++changes; };
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "ForceUpdate" : "Update");
    changes = 0;
    // The vertex is added while the update is open, and DecEndUpdate closes it without processing
    // the line. That leaves the pending state both ways of updating start from.
    g->BeginUpdate();
    line->Add(5, 6);
    g->DecEndUpdate();
    // Checks the starting point: if the path were already processed here, the two checks after the
    // update would prove nothing about it.
    ASSERT_TRUE(line->PathModified());
    if (forced)
      g->ForceUpdate();
    else
      g->Update(line);
    EXPECT_FALSE(line->PathModified());
    EXPECT_EQ(changes, 1);
  }
  // Arrows shown on the line are built again by a forced update.
  line->setShowDirection(true);
  TLWShapes* arrows = line->DirectionShapes();
  const int32_t shown = arrows->Count();
  // Without at least one arrow, the comparison at the end would hold as 0 equals 0 even if nothing
  // had been rebuilt.
  ASSERT_GT(shown, 0);
  // Empties the arrow group behind the line's back, so the arrows can only return through the
  // forced update.
  arrows->Clear();
  g->ForceUpdate();
  EXPECT_EQ(arrows->Count(), shown);
}

// A manager made without a map control (a renderer, a converter) reads the shapes of its text.
TEST_F(GroupTextTest, AManagerWithoutAControlReadsItsShapes) {
  manager.getShapes("")->AddMarker(1, 2);
  manager.getShapes("route")->AddLine(std::vector<double>{1, 2, 3, 4});
  const std::string text = manager.getToTxt();
  // Both the canvas and the parent are null here, while the fixture's manager that wrote the text
  // has a parent.
  TLWShapesGroup bare(nullptr, nullptr, &world);
  bare.setTotxt(text);
  EXPECT_EQ(bare.getShapes("")->Markers()->Count(), 1);
  EXPECT_EQ(bare.getShapes("route")->Lines()->Count(), 1);
  EXPECT_EQ(bare.getToTxt(), text);
}

TEST_F(GroupTextTest, ExtrusionGroupsOfPolygonsAreNotSaved) {
  // The count includes the groups a new manager already has, so the test measures the increase and
  // not a fixed number.
  const int before = manager.GroupList().Count();
  TLWShapes* g = manager.getShapes("buildings");
  TLWShapePolygone* flat = g->AddPolygone(std::vector<double>{1, 1, 1, 2, 2, 2});
  flat->setLevel(0);  // nothing to extrude: no companion group
  EXPECT_EQ(manager.GroupList().Count(), before + 1);
  TLWShapePolygone* tall = g->AddPolygone(std::vector<double>{1, 1, 1, 2, 2, 2});
  tall->setLevel(30);
  // Two more than at the start: the group "buildings" and the one companion of the tall polygon.
  // This comes before the text search, which would also succeed if no companion had been made.
  EXPECT_EQ(manager.GroupList().Count(), before + 2);
  EXPECT_EQ(manager.getToTxt().find("LEVEL_"), std::string::npos);
}

// Follows a read that fails half way: group a is complete, b exists because its name precedes the
// bad zoom, and c comes after the fault and is never made.
TEST_F(GroupTextTest, ABadZoomEndsTheReadAndKeepsWhatWasRead) {
  const int before = manager.GroupList().Count();
  const std::string text = "[groupes]\r\nname=a;minzoom=3\r\nname=b;maxzoom=300\r\nname=c;\r\n";
  try {
    manager.setTotxt(text);
    ADD_FAILURE() << "a zoom of 300 was accepted";
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("maxzoom=300"), std::string::npos) << e.what();
  }
  EXPECT_EQ(manager.getShapes("a")->MinZoom(), 3);
  // Asked with isExistsShapes, as getShapes would create the group c and falsify the count on the
  // next line.
  EXPECT_FALSE(manager.isExistsShapes("c"));
  EXPECT_EQ(manager.GroupList().Count(), before + 2);
  // The exception must not skip the closing steps: the update is ended, the serialising state is
  // down and the load message is still posted, with b as the group being read when the fault came.
  EXPECT_EQ(manager.UpdateCount(), 0);
  EXPECT_FALSE(manager.SerializeGroup());
  EXPECT_EQ(LoadedGroups(), std::vector<TObject*>{manager.getShapes("b")});
}

// Section text without a [groupes] part belongs to the group with the empty name. That group
// exists from the start, so the number of groups doesn't change.
TEST_F(GroupTextTest, TextWithoutGroupListFillsTheDefaultGroup) {
  const int before = manager.GroupList().Count();
  manager.setTotxt("[markers]\r\nlat=1;lng=2;\r\n");
  EXPECT_EQ(manager.GroupList().Count(), before);
  EXPECT_EQ(LoadedGroups(), std::vector<TObject*>{manager.getShapes("")});
  // Blank lines and unknown sections are ignored; the records around them are read.
  manager.setTotxt("[unknown]\r\nx=1;\r\n[groupes]\r\n\r\nname=q;zindex=4\r\n\r\n");
  EXPECT_EQ(manager.getShapes("q")->ZIndex(), 4);
}

// Faults are collected as messages instead of thrown, and reading goes on after them. The section
// [route.markers] stands ahead of the record that names route and still isn't reported, while
// [ghost.polylines], which has no record at all, is.
TEST_F(GroupTextTest, BadInputIsReportedByLineAndTheRestIsRead) {
  const std::string text =
      "[markers\r\nlat=1;lng=2;\r\n"  // line 1: no closing bracket
      "[weird]\r\nx=1;\r\n"           // line 3: nobody reads it
      "[route.markers]\r\nlat=1;lng=2;\r\n"
      "[ghost.polylines]\r\nlatlng=1,2;\r\n"  // line 7: no such group in the records
      "[groupes]\r\nname=route;zindex=2\r\ngarbage\r\nname=other;zindex=5\r\n";
  manager.setTotxt(text);
  EXPECT_EQ(manager.getShapes("route")->ZIndex(), 2);
  EXPECT_EQ(manager.getShapes("other")->ZIndex(), 5);
  const std::vector<std::string> expected = {
      "group record without a name: garbage",
      "line 1: section header without \"]\": the lines after it are not read",
      "line 3: section [weird] is not read",
      "line 7: section [ghost.polylines] is not read",
  };
  std::vector<std::string> messages = manager.LoadMessages();
  // Sorted so that the test doesn't depend on the order in which the faults are found. The
  // expected list must therefore be kept in alphabetical order.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, expected);

  // A 200 MB line is skipped without being copied; the records after it are read.
  std::string huge = "[markers]\r\nlat=1;lng=2;desc=";
  // Gives 209,715,200 characters, computed in size_t. The message is compared only up to 209715,
  // so the few further characters of the record don't matter.
  huge.append(size_t{200} * 1024 * 1024, 'x');
  huge.append(";\r\n[groupes]\r\nname=big;zindex=9\r\n");
  manager.setTotxt(huge);
  // clear() alone keeps the capacity; shrink_to_fit asks for the 200 MB back before the test goes
  // on.
  huge.clear();
  huge.shrink_to_fit();
  EXPECT_EQ(manager.getShapes("big")->ZIndex(), 9);
  // One message, although the read before left four: a new read replaces the list.
  ASSERT_EQ(manager.LoadMessages().size(), 1u);
  EXPECT_TRUE(manager.LoadMessages()[0].starts_with("line 2: 209715")) << manager.LoadMessages()[0];
  EXPECT_NE(manager.LoadMessages()[0].find("skipped"), std::string::npos);
  // The overlong record makes no marker, not even from the lat and lng at its start.
  EXPECT_EQ(manager.getShapes("")->Count(), 0);

  // A group's lists tell the faults of the text read last: a list without a section in it has
  // none, whatever an earlier text held.
  TLWShapes* group = manager.getShapes("faults");
  // One bad value in the marker and one in the line. Each is reported by the list of its own kind,
  // and the shape is kept all the same, as the final count shows.
  group->setTotxt("[markers]\r\nlat=1;lng=2;tag=x;\r\n[polylines]\r\nlatlng=1,1,abc,2;\r\n");
  EXPECT_EQ(group->Markers()->TextIssues().size(), 1u);
  EXPECT_EQ(group->Lines()->TextIssues().size(), 1u);
  group->setTotxt("[pois]\r\nlat=1;lng=2;\r\n");
  EXPECT_TRUE(group->Markers()->TextIssues().empty());
  EXPECT_TRUE(group->Lines()->TextIssues().empty());
  // The marker and the line of the first text plus the poi of the second: reading text into a
  // group adds to what it holds and doesn't replace it.
  EXPECT_EQ(group->Count(), 3);
}

// Every shape kind in two groups, written, read into a fresh manager and written again.
TEST_F(GroupTextTest, AWholeMapOfShapesReadsBackIdentically) {
  // The default group writes plain section names and "route" writes prefixed ones, so the same
  // five kinds of shape go through both forms.
  for (TLWShapes* g : {manager.getShapes(""), manager.getShapes("route")}) {
    g->AddMarker(48.85, 2.35);
    g->AddPoi(45.75, 4.85);
    g->AddLine(std::vector<double>{1, 2, 3, 4});
    g->AddPolygone(std::vector<double>{1, 1, 1, 2, 2, 2});
    g->InfoWindows()->AddInfoWindow(1, 1, "<b>x</b>");
  }
  const std::string text = manager.getToTxt();
  EXPECT_NE(text.find("\r\n[route.markers]\r\n"), std::string::npos);
  TLWShapesGroup other(nullptr, FakeParent(), &world);
  other.setTotxt(text);
  EXPECT_EQ(other.getToTxt(), text);
  // Marker, poi, line, polygon and info window: the last counts here as well, though it is left
  // out of the bounds.
  EXPECT_EQ(other.getShapes("route")->Count(), 5);
  EXPECT_EQ(other.getShapes("")->Markers()->Count(), 1);
}

// A group's own text has sections without a group prefix, which is why it can be read into a group
// of another name.
TEST_F(GroupTextTest, AGroupWithOnlyMarkersWritesOneSection) {
  TLWShapes* g = manager.getShapes("");
  g->AddMarker(1, 2);
  const std::string text = g->getToTxt();
  EXPECT_TRUE(text.starts_with("\r\n[markers]\r\n")) << text;
  TLWShapes* copy = manager.getShapes("copy");
  // The substr call skips past the first "]" and its line break, 3 characters, and leaves the bare
  // marker record. The same record is thus read twice: as a marker, and under [labels] as a poi.
  copy->setTotxt(text + "\r\n[labels]\r\n" + std::string(text.substr(text.find("]\r\n") + 3)));
  EXPECT_EQ(copy->Markers()->Count(), 1);
  EXPECT_EQ(copy->Pois()->Count(), 1);  // the "[labels]" line
}

// The handler raises the cancel flag on its first call. One of the two markers is there by then,
// so the call comes after a shape was added, and the line in the later section is never reached.
TEST_F(GroupTextTest, ACancelledReadKeepsWhatWasReadAndStillPostsTheLoad) {
  TLWShapes* g = manager.getShapes("");
  g->AddMarker(1, 2);
  g->AddMarker(3, 4);
  g->AddLine(std::vector<double>{1, 2, 3, 4});
  const std::string text = g->getToTxt();
  TLWShapes* copy = manager.getShapes("copy");
  int calls = 0;
  manager.OnLoadShapes = [&](TObject*, const std::string&, int32_t, int32_t, bool& cancel) {
    if (++calls == 1) cancel = true;
  };
  copy->setTotxt(text);
  EXPECT_EQ(copy->Markers()->Count(), 1);
  EXPECT_EQ(copy->Lines()->Count(), 0);
  // A cancelled read ends like a full one: the loading state is cleared and one load message goes
  // out, for the group that was read into.
  EXPECT_FALSE(copy->isLoading());
  EXPECT_EQ(LoadedGroups(), std::vector<TObject*>{copy});
}

TEST_F(GroupTextTest, AddingShapes) {
  TLWShapes* g = manager.getShapes("add");
  // An empty array is accepted and gives a line without points, which stays in the group and is
  // part of the count taken next.
  EXPECT_EQ(g->AddLine(std::vector<double>{})->Count(), 0);
  const int before = g->Count();
  try {
    // Three numbers are one pair and a half. The message text is compared exactly, so it counts as
    // part of the interface.
    g->AddLine(std::vector<double>{1, 2, 3});
    ADD_FAILURE() << "an odd array was taken";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "incomplete data");
  }
  EXPECT_THROW(g->AddPolygone(std::vector<double>{1, 2, 3}), EIncompleteData);
  // Both failed calls must leave nothing behind: a shape added before the data was checked would
  // raise the count.
  EXPECT_EQ(g->Count(), before);

  // Two points don't make an area, so the first is repeated as the third and the path becomes 1,2
  // then 3,4 then 1,2.
  TLWShapePolygone* ring = g->AddPolygone(std::vector<double>{1, 2, 3, 4});
  ASSERT_EQ(ring->Count(), 3);
  EXPECT_EQ(ring->Path(2)->Lat(), 1);
  EXPECT_EQ(ring->Path(2)->Lng(), 2);

  // Two opposite corners give four points, latitude first in the table: south-west, north-west,
  // north-east, south-east. Unlike the two-point ring above, the path doesn't repeat its first
  // point.
  TLWShapePolygone* box = g->AddPolygone(TLatLng{.Lng = 20, .Lat = 10}, TLatLng{.Lng = 21, .Lat = 11});
  const double corners[][2] = {{10, 20}, {11, 20}, {11, 21}, {10, 21}};
  ASSERT_EQ(box->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box->Path(i)->Lat(), corners[i][0]) << i;
    EXPECT_EQ(box->Path(i)->Lng(), corners[i][1]) << i;
  }
  // The cast chooses the overload, as a bare nullptr names no type. Copying from null returns
  // null.
  EXPECT_EQ(g->AddPolygone(static_cast<const TLWShapeLine*>(nullptr)), nullptr);
  // A polygon is passed as a line here, which works because one is derived from the other. The new
  // line takes over the four points.
  TLWShapeLine* copy = g->AddLine(static_cast<const TLWShapeLine*>(box));
  EXPECT_EQ(copy->Count(), 4);

  TLWShapePOI* dot = g->AddPoint(1, 2, 0xFF102030, 9, 2);
  EXPECT_EQ(dot->Color(), 0xFF102030u);
  EXPECT_EQ(dot->getWidth(), 9);
  EXPECT_EQ(dot->Opacity(), 100);
  EXPECT_EQ(g->AddCircle(1, 2)->FillOpacity(), 0);
  EXPECT_EQ(g->AddInfoWindow("hello")->content(), "hello");
}

TEST_F(GroupTextTest, GroupSettingsAndZIndexes) {
  // The lower limit of -20 applies only to groups that are serialised: -50 becomes -20 for one
  // that is and stays -50 for one that isn't. The third case sits right on the limit.
  struct Case {
    bool serialize;
    int32_t zindex, stored;
  } cases[] = {{true, -50, -20}, {false, -50, -50}, {true, -20, -20}, {true, 5, 5}};
  for (const Case& c : cases) {
    TLWShapes* g = manager.getShapes("z");
    // Set ahead of the z-index, because the setter looks at this flag to decide whether to apply
    // the limit.
    g->FSerialize = c.serialize;
    g->setZIndex(c.zindex);
    EXPECT_EQ(g->ZIndex(), c.stored) << c.serialize << " " << c.zindex;
    // Removing the group lets the next case begin with a newly made one instead of the settings
    // left by this one.
    manager.RemoveShapes(g);
  }
  TLWShapes* g = manager.getShapes("o");
  // Values are not simply kept: 150 is stored as 255, while 40 below stays 40.
  g->setOpacity(150);
  EXPECT_EQ(g->Opacity(), 255);
  g->setOpacity(40);
  EXPECT_EQ(g->Opacity(), 40);

  // The private service group sits at MaxInt - 100.
  EXPECT_EQ(manager.TopZindex(), 2147483548);
  g->AddMarker(1, 1)->setZIndex(12);
  g->AddMarker(1, 1)->setZIndex(-3);
  // For a group this is the highest z-index among its shapes, here 12 out of 12 and -3, and 0 when
  // it has none.
  EXPECT_EQ(g->TopZindex(), 12);
  EXPECT_EQ(manager.getShapes("empty")->TopZindex(), 0);
}

TEST_F(GroupTextTest, GroupFilesGoToTheLoaderOfTheirExtension) {
  // Must come before the first read: it empties the reader table, which the first check relies on,
  // and later removes the lambdas that refer to local variables of this test.
  ScopedLoaders restore;
  TempDir dir;
  TLWShapes* g = manager.getShapes("files");
  // What a file holds is read at once (ReadFromFile) by the readers installed, found as
  // LoadFromFile finds the background loader. No reader installed: a clear error, not an empty
  // load.
  try {
    g->ReadFromFile("x.geojson");
    ADD_FAILURE() << "loaded GeoJSON without a reader";
  } catch (const EMapDataFormatError& e) {
    EXPECT_STREQ(e.what(), "GeoJSON format not available yet");
  }
  // The exception must not leave the group marked as loading, or it would refuse the files that
  // follow.
  EXPECT_FALSE(g->isLoading());

  std::vector<std::string> seen;
  const auto record = [&](const char* kind) {
    // Captures kind by value, as it is a parameter of the outer lambda and gone once that returns.
    // A captured reference would dangle by the time the reader runs.
    return [&seen, kind](TLWShapes&, const std::string& text) { seen.push_back(std::string(kind) + ":" + text); };
  };
  ShapesLoaders().GeoJson = record("json");
  ShapesLoaders().Gpx = record("gpx");
  ShapesLoaders().Kml = record("kml");
  ShapesLoaders().Wkt = record("wkt");
  // CSV and OSM readers get the file name and return a bool, unlike the four above, which get a
  // text and return nothing. The OSM one returns false to show that ReadFromFile passes the
  // reader's result on.
  ShapesLoaders().CsvLoad = [&](TLWShapes&, const std::string& f) {
    seen.push_back("csv:" + f);
    return true;
  };
  ShapesLoaders().Osm = [&](TLWShapes&, const std::string& f) {
    seen.push_back("osm:" + f);
    return false;
  };
  // Only these three files are written, because GPX, KML and WKT are read into a text before their
  // reader is called. For the other kinds the reader just receives the name.
  WriteBytes(dir.file("a.GPX"), "<gpx/>");
  WriteBytes(dir.file("a.kml"), "<kml/>");
  WriteBytes(dir.file("a.wkt"), "POINT(1 2)");
  // The GeoJSON reader is told by a leading mark that it gets a name: @ for .geojsonl and ! for
  // .json and .geojson. A mark already present isn't doubled, so "!a.json" arrives unchanged while
  // "b.GeoJSON" becomes "!b.GeoJSON".
  struct Case {
    std::string name, loaded;
    bool result;
  } cases[] = {
      {"x.geojsonl", "json:@x.geojsonl", true},
      {"@y.GEOJSONL", "json:@y.GEOJSONL", true},
      {"!a.json", "json:!a.json", true},
      {"b.GeoJSON", "json:!b.GeoJSON", true},
      {"c.CSV", "csv:c.CSV", true},
      {"d.osm", "osm:d.osm", false},
      {dir.file("a.GPX"), "gpx:<gpx/>", true},
      {dir.file("a.kml"), "kml:<kml/>", true},
      {dir.file("a.wkt"), "wkt:POINT(1 2)", true},
  };
  for (const Case& c : cases) {
    seen.clear();
    EXPECT_EQ(g->ReadFromFile(c.name), c.result) << c.name;
    EXPECT_EQ(seen, std::vector<std::string>{c.loaded}) << c.name;
  }
  // The base directory is the folder of the file read last, with a closing slash.
  EXPECT_EQ(g->BaseDir(), dir.path().string() + "/");

  // Texts go by their guessed format, but section text stays section text even when its headers
  // or records hold words of another format.
  struct TextCase {
    std::string text;
    std::vector<std::string> loaded;
  } texts[] = {
      {"POLYGON((1 2,3 4,5 6,1 2))", {"wkt:POLYGON((1 2,3 4,5 6,1 2))"}},
      {"<gpx version=\"1.1\"></gpx>", {"gpx:<gpx version=\"1.1\"></gpx>"}},
      {"\r\n[polygones]\r\nlatlng=1,2,3,4;desc=a point;\r\n", {}},
      {"[files.polylines]\r\nlatlng=1,2;\r\n", {}},
  };
  for (const TextCase& c : texts) {
    seen.clear();
    g->ReadText(c.text);
    EXPECT_EQ(seen, c.loaded) << c.text;
  }
  // An empty name is refused with false, whereas a file that doesn't exist throws. Neither may
  // leave a loader behind.
  EXPECT_FALSE(g->LoadFromFile(""));
  EXPECT_THROW(g->LoadFromFile(dir.file("missing.txt")), EMapDataFormatError);
  EXPECT_EQ(g->LoaderCount(), 0);
}

TEST_F(GroupTextTest, SavedFilesFollowTheExtensionInAnyCase) {
  TempDir dir;
  // These view limits come back as the bbox of the GeoJSON in west, south, east, north order: 2.1,
  // 48.5, 2.6, 49.
  world.FSouthWestLatitude = 48.5;
  world.FSouthWestLongitude = 2.1;
  world.FNorthEastLatitude = 49;
  world.FNorthEastLongitude = 2.6;
  // The group stays empty, so the table needs only the opening of each format. The files all start
  // with the UTF-8 byte order mark.
  TLWShapes* g = manager.getShapes("save");
  struct Case {
    const char* name;
    const char* begins;
  } cases[] = {
      {"a.json", "\xEF\xBB\xBF{\"type\": \"FeatureCollection\",\"bbox\":["},
      {"b.JSON", "\xEF\xBB\xBF{\"type\": \"FeatureCollection\",\"bbox\":["},
      {"c.GPX", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><gpx "},
      {"d.Kml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml "},
      {"e.wkt", "\xEF\xBB\xBF\r\n"},
      {"f.txt", "\xEF\xBB\xBF\r\n"},
  };
  for (const Case& c : cases) {
    g->SaveToFile(dir.file(c.name));
    EXPECT_TRUE(ReadBytes(dir.file(c.name)).starts_with(c.begins)) << c.name << ": " << ReadBytes(dir.file(c.name));
  }
  manager.SaveToFile(dir.file("map.JSON"));
  EXPECT_EQ(ReadBytes(dir.file("map.JSON")),
            "\xEF\xBB\xBF{\"type\": \"FeatureCollection\",\"bbox\":[2.1,48.5,2.6,49],\"features\": []}\r\n");
  EXPECT_EQ(manager.getToWKT(), "");
}

TEST_F(GroupTextTest, TheManagerLoadsFilesByKind) {
  ScopedLoaders restore;
  TestServer server;
  TempDir dir;
  // The extension is unknown on purpose: such a file is read as section text.
  WriteBytes(dir.file("map.xyz"), "[groupes]\r\nname=r;zindex=3\r\n");
  WriteBytes(dir.file("map.gpx"), "<gpx/>");
  EXPECT_TRUE(manager.LoadFromFile(dir.file("map.xyz")));
  EXPECT_EQ(manager.getShapes("r")->ZIndex(), 3);
  EXPECT_EQ(manager.FBaseDir, dir.path().string() + "/");
  // Done at once: a second load is not refused.
  EXPECT_FALSE(manager.isLoading());
  EXPECT_TRUE(manager.LoadFromFile(dir.file("map.xyz")));

  // A GPX file goes to the default group's background loader: the manager stays loading, and
  // refuses the next file, until it ended.
  EXPECT_TRUE(manager.LoadFromFile(dir.file("map.gpx")));
  EXPECT_EQ(manager.getShapes("")->LoaderCount(), 1);
  EXPECT_TRUE(manager.isLoading());
  EXPECT_FALSE(manager.LoadFromFile(dir.file("map.xyz")));
  // The wait is limited to 30 seconds, so a load that never ends fails the test instead of hanging
  // it.
  ASSERT_TRUE(manager.WaitForLoads(30000));
  EXPECT_FALSE(manager.isLoading());
  // The background load opens an update on the default group, which must be closed when it ends.
  EXPECT_EQ(manager.getShapes("")->UpdateCount(), 0);

  // A web address and a local path that both fail. The error reaches the caller as an exception,
  // and the manager must be ready for the next load afterwards.
  struct Case {
    std::string name, error;
  } failures[] = {
      {server.Url("/files/none/map.txt"), "HTTP status 404"},
      {dir.file("none.txt"), "File not found"},
  };
  for (const Case& c : failures) {
    try {
      manager.LoadFromFile(c.name);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EMapDataFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_FALSE(manager.isLoading()) << c.name;
  }
  // A loading group refuses the next file.
  manager.getShapes("busy")->FisLoading = true;
  manager.isLoading();
  // One group with its flag set by hand is enough for the whole manager to refuse, so no real load
  // has to be kept running.
  EXPECT_FALSE(manager.LoadFromFile(dir.file("map.xyz")));
  manager.getShapes("busy")->FisLoading = false;
  manager.isLoading();

  // A saved map reads back into a fresh manager.
  manager.SaveToFile(dir.file("saved.txt"));
  TLWShapesGroup other(nullptr, FakeParent(), &world);
  EXPECT_TRUE(other.LoadFromFile(dir.file("saved.txt")));
  EXPECT_EQ(other.getToTxt(), manager.getToTxt());
}

TEST_F(GroupTextTest, RemovingAGroupForgetsItsHoveredDraggedAndEditedShape) {
  // The three ways in which the manager can hold a pointer to a shape. Each is tried alone, on a
  // group made anew since the previous pass removed it.
  enum Mode { hover, drag, edit };
  for (Mode mode : {hover, drag, edit}) {
    TLWShapes* g = manager.getShapes("busy");
    TLWShape* shape = g->AddMarker(1, 2);
    manager.ShapesReady = true;
    if (mode == hover) manager.setShapeHover(shape);
    if (mode == drag) manager.setShapeDrag(shape);
    if (mode == edit) manager.setEditShape(shape);
    // Removing the group frees its marker. A pointer still kept by the manager would then refer to
    // deleted memory.
    manager.RemoveShapes(g);
    EXPECT_EQ(manager.ShapeHover(), nullptr) << mode;
    EXPECT_EQ(manager.ShapeDrag(), nullptr) << mode;
    EXPECT_EQ(manager.EditShape(), nullptr) << mode;
    // getShapes can't be used for this check, as it would make the group again.
    EXPECT_FALSE(manager.isExistsShapes("busy"));
  }
}

// Clear empties ordinary groups but keeps them, which is why a can still be asked for its count
// afterwards. Group b disappears only because the handler on a's marker removes it in the middle
// of the walk.
TEST_F(GroupTextTest, ClearSparesProtectedGroupsAndSurvivesReentrantRemoval) {
  TLWShapes* a = manager.getShapes("a");
  TLWShapes* b = manager.getShapes("b");
  TLWShapes* keep = manager.getShapes("keep");
  keep->FProtectToExternClear = true;
  keep->AddMarker(1, 1);
  b->AddMarker(2, 2);
  // Freeing a's shape removes group b from a shape event, while Clear walks the groups.
  a->AddMarker(3, 3)->OnDestroy = [&](TObject*) { manager.RemoveShapes(b); };
  // The hint window is removed beforehand, and the check after Clear asks for it again: the
  // manager must still be able to supply one.
  manager.getHintWindow()->Remove();
  manager.Clear();
  EXPECT_EQ(a->Count(), 0);
  EXPECT_FALSE(manager.isExistsShapes("b"));
  EXPECT_EQ(keep->Count(), 1);
  EXPECT_NE(manager.getHintWindow(), nullptr);
  EXPECT_EQ(manager.UpdateCount(), 0);
}

TEST_F(GroupTextTest, BoundsAndVisibilityPerGroup) {
  TLWShapes* g = manager.getShapes("bounds");
  g->AddMarker(48, 2);
  g->AddLine(std::vector<double>{47, 1, 49.5, 3});
  g->InfoWindows()->AddInfoWindow(60, 60, "ignored");  // info windows do not count
  g->getBounds(true);  // every shape, not only those on screen
  // The outer values of marker and line together: 47 is the line's lower latitude and 49.5 its
  // upper one, and the marker at 48, 2 lies between them.
  EXPECT_DOUBLE_EQ(g->SouthWestLatitude(), 47);
  EXPECT_DOUBLE_EQ(g->SouthWestLongitude(), 1);
  EXPECT_DOUBLE_EQ(g->NorthEastLatitude(), 49.5);
  EXPECT_DOUBLE_EQ(g->NorthEastLongitude(), 3);
  // Compared with bounds of 47 to 49.5 and 1 to 3. The second area ends at 46.9 and misses by
  // latitude alone, the third lies wholly inside, and the last is beyond both upper limits.
  struct Area {
    double swLat, swLng, neLat, neLng;
    bool meets;
  } areas[] = {{46, 0, 47, 1, true},  // touching corners count
               {40, 0, 46.9, 5, false},
               {48, 2, 48.1, 2.1, true},
               {50, 4, 51, 5, false}};
  for (const Area& a : areas) EXPECT_EQ(g->isInArea(a.swLat, a.swLng, a.neLat, a.neLng), a.meets) << a.swLat;

  // The view now runs from 49 to 50 and 2.5 to 4, which overlaps the bounds between 49 and 49.5.
  // Raising its southern edge to 49.6 puts it just above them.
  world.FSouthWestLatitude = 49;
  world.FSouthWestLongitude = 2.5;
  world.FNorthEastLatitude = 50;
  world.FNorthEastLongitude = 4;
  EXPECT_TRUE(g->ShowOnMap());
  world.FSouthWestLatitude = 49.6;
  EXPECT_FALSE(g->ShowOnMap());
  world.FSouthWestLatitude = 49;

  // Both ends of the range count: 10 to 10 is visible at zoom 10, while 11 to 18 and 2 to 9 miss
  // it by one on either side.
  struct Zoom {
    uint8_t min, max;
    bool visible;
  } zooms[] = {{2, 25, true}, {11, 18, false}, {10, 10, true}, {2, 9, false}};  // the map is at zoom 10
  for (const Zoom& z : zooms) {
    // Opens the range fully first, so a case doesn't start from the limits of the one before it.
    g->setMinZoom(2);
    g->setMaxZoom(25);
    g->setMinZoom(z.min);
    g->setMaxZoom(z.max);
    EXPECT_EQ(g->getVisible(), z.visible) << int(z.min) << ".." << int(z.max);
    EXPECT_EQ(g->ShowOnMap(), z.visible) << int(z.min) << ".." << int(z.max);
  }
  g->setVisible(false);
  // With the widest range, only the visible flag can still hide the group.
  g->setMinZoom(2);
  g->setMaxZoom(25);
  EXPECT_FALSE(g->getVisible());
  // The drawing list is built by this call and read afterwards, so it has to run after each change
  // of visibility for the counts to mean anything.
  manager.UpdateZIndexShapes();
  EXPECT_EQ(std::count(manager.ZIndexShapes().begin(), manager.ZIndexShapes().end(), g), 0);
  g->setVisible(true);
  manager.UpdateZIndexShapes();
  EXPECT_EQ(std::count(manager.ZIndexShapes().begin(), manager.ZIndexShapes().end(), g), 1);
}

TEST_F(GroupTextTest, RequestsRunningWhenTheManagerGoesNeverCallBack) {
  TestServer server;
  // Declared outside the block, since the callbacks refer to it and it must outlive the manager
  // made there.
  int answers = 0;
  {
    TLWShapesGroup doomed(nullptr, FakeParent(), &world);
    // A result of 0 or more means that the request was taken. The manager is destroyed at the end
    // of the block without waiting for either answer.
    EXPECT_GE(doomed.ASyncLoad(server.Url("/slow/300"), [&](TObject*) { ++answers; }, nullptr), 0);
    EXPECT_GE(doomed.ASyncLoad(server.Url("/slow/300?b"), [&](TObject*) { ++answers; }, nullptr), 0);
  }
  // The condition is never true, so the dispatcher runs for its full time and a late answer would
  // have the chance to arrive and be counted.
  Dispatcher().pumpUntil([] { return false; }, 500);
  EXPECT_EQ(answers, 0);

  // A manager that stays answers on the main thread.
  EXPECT_GE(manager.ASyncLoad(server.Url("/status/200"), [&](TObject*) { ++answers; }, nullptr), 0);
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return answers == 1; }, 10000));
}

TEST_F(GroupTextTest, HtmlPicturesComeFromThePoolUntilTheManagerGoes) {
  // Created before the manager and outside its block, so that it can be examined after the manager
  // has gone.
  TLWCanvas canvas{1.0};
  {
    TLWShapesGroup withCanvas(&canvas, FakeParent(), &world);
    // The constructor of the manager sets this callback on the canvas, which the calls below go
    // through.
    ASSERT_TRUE(canvas.GetDrawGraphic());
    withCanvas.setGraphic("test://html-picture", std::make_shared<TBitmap>(7, 5));
    struct Case {
      const char* name;
      int32_t width;
      bool found;
      int32_t w, h;
    } cases[] = {{"test://html-picture", -1, true, 7, 5},   // asked with its size
                 {"test://html-picture", 20, true, 0, 0},   // drawn: the size is not asked for
                 {"test://absent-picture", -1, false, 0, 0}};
    for (const Case& c : cases) {
      // Set afresh for each case, because the callback takes these by reference and a result left
      // from the case before could pass for its own.
      TBitmap* gfx = nullptr;
      int32_t w = 0, h = 0;
      canvas.GetDrawGraphic()(c.name, gfx, c.width, -1, w, h);
      EXPECT_EQ(gfx != nullptr, c.found) << c.name;
      EXPECT_EQ(w, c.w) << c.name;
      EXPECT_EQ(h, c.h) << c.name;
    }
    withCanvas.RemoveGraphic("test://html-picture");
  }
  // The callback leads into the manager, so it has to be taken off the canvas when the manager is
  // destroyed.
  EXPECT_FALSE(canvas.GetDrawGraphic());
}

// A loader thread fills a group inside its update while the main thread deletes shapes of it
// and walks the lists as a draw pass does. Run under ThreadSanitizer as well.
TEST_F(GroupTextTest, ALoaderThreadAndMainThreadDeletesDoNotDeadlock) {
  // Clashes between threads depend on timing, so the same scene is played ten times.
  for (int round = 0; round < 10; ++round) {
    TLWShapes* g = manager.getShapes("load");
    // Puts the group in the state of a running load: an open update and the loading flag. Both are
    // undone below, once the loader has finished.
    g->BeginUpdate();
    g->FisLoading = true;
    std::atomic<bool> done{false};
    // The async policy forces a real thread; with the default policy the work could be put off
    // until someone waits for it.
    auto loader = std::async(std::launch::async, [&] {
      // The group is looked up by name on each pass, so the manager's own list is used from both
      // threads as well. The latitudes are 0 or more, which the sum checked below depends on.
      for (int i = 0; i < 300; ++i) manager.getShapes("load")->AddMarker(i * 0.01, i * 0.01);
      done = true;
    });
    int deleted = 0;
    // A deadlock would keep the loader from finishing: the wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      TLWShapeMarkerList* markers = g->Markers();
      // Only this thread deletes, so a list found non-empty can't become empty before the Delete
      // call.
      if (markers->Count() > 0) {
        markers->Delete(0);
        ++deleted;
      }
      // Held for the whole walk, so that the count and the indexes stay valid while the other
      // thread adds markers.
      markers->Lock();
      double sum = 0;
      for (int i = 0; i < markers->Count(); ++i) sum += markers->getShape(i)->Latitude();
      markers->UnLock();
      EXPECT_GE(sum, 0);
      manager.UpdateZIndexShapes();
      EXPECT_GE(manager.Count(), 0);
    }
    // The task's result is ready a moment after it set done.
    ASSERT_EQ(loader.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "deadlock in round " << round;
    g->FisLoading = false;
    g->EndUpdate(false);
    // Nothing may be lost or doubled: the markers left and those deleted here add up to the 300
    // added.
    EXPECT_EQ(g->Markers()->Count() + deleted, 300);
    // The next round looks up the same name and must find no markers of this one, or its total
    // would exceed 300.
    manager.RemoveShapes(g);
  }
}

}  // namespace
}  // namespace orvane
