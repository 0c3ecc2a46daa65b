// Info windows: defaults, setters, size, the four arrow placements and the on-screen clamp on a
// real Cairo surface, hot spots, hit test and clicks, the private group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marker_fixture.h"
#include "core/ulwMapUtil_observer.h"
#include "shapes/ulwNativeShape_infowindow.h"

namespace orvane::test {
namespace {

class InfoWindowTest : public MapViewTest {
protected:
  // A closed window at the view centre, anchored at pixel (400, 300).
  TLWShapeInfoWindow* NewWindow(const std::string& content) {
    return Closed(group->InfoWindows()->AddInfoWindow(kViewLat, kViewLng, ""), content);
  }
  // The closed window at pixel (px, py).
  TLWShapeInfoWindow* NewWindowAt(int px, int py, const std::string& content) {
    double lat, lng;
    world.XYToLatLng(px, py, lat, lng);
    return Closed(group->InfoWindows()->AddInfoWindow(lat, lng, ""), content);
  }
  // Added empty (so closed), then given its content.
  static TLWShapeInfoWindow* Closed(TLWShapeInfoWindow* w, const std::string& content) {
    w->setContent(content);
    return w;
  }
};

TEST_F(InfoWindowTest, NewWindowHasItsDefaults) {
  TLWShapeInfoWindow* w = NewWindow("");
  EXPECT_FALSE(w->Visible());  // closed until opened
  EXPECT_EQ(w->getWidth(), 180);
  EXPECT_EQ(w->OriginalHeight(), 250);
  EXPECT_EQ(w->MinWidth(), 180);
  EXPECT_EQ(w->MinHeight(), 20);
  EXPECT_EQ(w->Style(), iwsRoundRect);
  EXPECT_EQ(w->PeakLink(), iwpArrowHead);
  EXPECT_TRUE(w->CloseButton());
  EXPECT_EQ(w->FontSize(), 11);
  EXPECT_EQ(w->Color(), 0xFFFFFFFFu);
  EXPECT_EQ(w->BorderColor(), GetHighlightColorBy(0xFF808080, 64));
  EXPECT_EQ(w->BorderSize(), 1);
  EXPECT_EQ(w->YAnchor(), -10);
  EXPECT_EQ(w->ZindexOrderClass(), 5);
  EXPECT_EQ(w->ArrowLX(), 12);
  EXPECT_EQ(w->ArrowRX(), 12);
}

TEST_F(InfoWindowTest, PeakLineStyleBuildsTheDashFromTheBorderSize) {
  struct Case {
    TPenStyle style;
    TDashStyle dash;
  };
  const std::vector<Case> cases = {{psDot, {2, 6, 2, 6}},
                                   {psDash, {12, 6, 12, 6}},
                                   {psDashDot, {2, 6, 12, 6}},
                                   {psSolid, {}}};
  TLWShapeInfoWindow* w = NewWindow("x");
  w->setBorderSize(3);
  for (const Case& c : cases) {
    w->setPeakLineStyle(c.style);
    EXPECT_EQ(w->DashStyle(), c.dash) << int(c.style);
  }
  // Another style keeps the pattern.
  w->setPeakLineStyle(psDot);
  w->setPeakLineStyle(psUserStyle);
  EXPECT_EQ(w->DashStyle(), (TDashStyle{2, 6, 2, 6}));
}

TEST_F(InfoWindowTest, ContentStartingWithAnImageGetsALineBreakOnlyWithACloseButton) {
  struct Case {
    bool closeButton;
    std::string content, stored;
  };
  const std::vector<Case> cases = {{true, "  <IMG src=a.png>", " <br>  <IMG src=a.png>"},
                                   {false, "<img src=a.png>", "<img src=a.png>"},
                                   {true, "text <img src=a.png>", "text <img src=a.png>"}};
  for (const Case& c : cases) {
    TLWShapeInfoWindow* w = NewWindow("");
    w->setCloseButton(c.closeButton);
    w->setContent(c.content);
    EXPECT_EQ(w->content(), c.stored) << c.content;
  }
}

TEST_F(InfoWindowTest, CalcHeightKeepsTheMinimumAndGrowsWithTheContent) {
  TLWShapeInfoWindow* w = NewWindow("");
  w->setVisible(true);
  w->CalcHeight();  // no content: nothing measured
  EXPECT_EQ(w->getWidth(), 180);
  EXPECT_EQ(w->OriginalHeight(), 250);
  w->setContent("<b>short</b>");
  w->CalcHeight();
  EXPECT_EQ(w->getWidth(), 180);
  EXPECT_EQ(w->OriginalHeight(), 20);
  std::string tall = "line";
  for (int i = 0; i < 10; ++i) tall += "<br>line";
  w->setContent(tall);
  w->CalcHeight();
  EXPECT_GT(w->OriginalHeight(), 100);
}

// The box is learned from a drawing without peak; the anchor offsets then put the anchor on one
// side of the box, and a probe between the box and the anchor is painted only with the arrow.
TEST_F(InfoWindowTest, ArrowHeadPointsFromTheSideFacingTheAnchor) {
  struct Case {
    const char* side;
    int dx, dy;  // probe, relative to the anchor (400, 300)
  };
  const std::vector<Case> cases = {{"left", 15, 0}, {"right", -15, 0}, {"bottom", 0, -5}, {"top", 0, 15}};
  for (const Case& c : cases) {
    TLWShapeInfoWindow* w = NewWindow("<b>A</b><br>B<br>C<br>D<br>E<br>F");
    w->setCloseButton(false);
    w->SetStyle(iwsRectangle);
    w->setPeakLink(iwpNone);
    w->setVisible(true);
    w->Draw();
    w->Draw();  // the measured height settles after the first drawing
    const int W = w->getWidth(), H = w->OriginalHeight();
    ASSERT_GE(H, 60) << c.side;
    const std::string side = c.side;
    if (side == "left") {
      w->setXAnchor(W / 2 + 30);
      w->setYAnchor(H / 2);
    } else if (side == "right") {
      w->setXAnchor(-(W / 2 + 30));
      w->setYAnchor(H / 2);
    } else if (side == "top") {
      w->setXAnchor(0);
      w->setYAnchor(H + 30);
    }
    ClearCanvas();
    w->Draw();
    EXPECT_EQ(Alpha(400 + c.dx, 300 + c.dy), 0) << c.side << ": nothing without a peak";
    w->setPeakLink(iwpArrowHead);
    ClearCanvas();
    w->Draw();
    EXPECT_EQ(Alpha(400 + c.dx, 300 + c.dy), 255) << c.side;
    EXPECT_TRUE(SameRgb(Pixel(400 + c.dx, 300 + c.dy), 0xFFFFFFFF)) << c.side << ": filled in the window colour";
    // The opposite side of the anchor stays empty.
    EXPECT_EQ(Alpha(400 - c.dx, 300 - c.dy), 0) << c.side;
    w->Remove();
  }
}

TEST_F(InfoWindowTest, ConnectorLineJoinsACornerWhenNoArrowFits) {
  TLWShapeInfoWindow* w = NewWindow("<b>A</b><br>B<br>C");
  w->setCloseButton(false);
  w->SetStyle(iwsRectangle);
  w->setVisible(true);
  w->setPeakLink(iwpNone);
  w->Draw();
  w->Draw();
  const int W = w->getWidth();
  // Anchor beyond the box's lower left corner: box left = 400 + 40, bottom = 300 - 40.
  w->setXAnchor(W / 2 + 40);
  w->setYAnchor(-40);
  ClearCanvas();
  w->Draw();
  EXPECT_EQ(Alpha(420, 280), 0);
  w->setPeakLink(iwpArrowHead);
  ClearCanvas();
  w->Draw();
  // On the line from (left + XCurve, bottom) = (450, 260) to the anchor (400, 300).
  EXPECT_EQ(Alpha(425, 280), 255);
}

TEST_F(InfoWindowTest, PlainHintWithoutCloseButtonStaysOnScreen) {
  struct Case {
    int ax, ay;
    const char* what;
  };
  const std::vector<Case> cases = {{5, 300, "left edge"}, {795, 300, "right edge"}, {400, 700, "below"}};
  for (const Case& c : cases) {
    TLWShapeInfoWindow* w = NewWindowAt(c.ax, c.ay, "Hello there");
    w->setCloseButton(false);
    w->SetStyle(iwsRectangle);
    w->setPeakLink(iwpNone);
    w->setVisible(true);
    ClearCanvas();
    w->Draw();
    const int W = w->getWidth(), H = w->OriginalHeight();
    int left = c.ax - W / 2, top = c.ay - H - 10;
    if (top < H) top = H;
    if (left < 0) left = 10;
    if (top + H > 600) top = 600 - H - 10;
    if (left + W > 800) left = 800 - W - 10;
    EXPECT_EQ(w->Left(), left) << c.what;
    EXPECT_EQ(w->Top(), top) << c.what;
    EXPECT_GE(left, 0) << c.what;
    EXPECT_LE(left + W, 800) << c.what;
    EXPECT_LE(top + H, 600) << c.what;
    // Painted where it was placed: inside the view, near both horizontal ends of the box.
    EXPECT_EQ(Alpha(left + 2, top + H / 2), 255) << c.what;
    EXPECT_EQ(Alpha(left + W - 2, top + H / 2), 255) << c.what;
    w->Remove();
  }
}

TEST_F(InfoWindowTest, CloseButtonClosesTheWindowAndReportsIt) {
  std::vector<TObject*> closed;
  manager.FOnCloseInfoWindow = [&](TObject* s) { closed.push_back(s); };
  TLWShapeInfoWindow* w = NewWindow("<b>Title</b><br>text");
  w->setVisible(true);
  w->Draw();
  const int right = w->Left() + w->getWidth(), top = w->Top();
  EXPECT_TRUE(w->isHit(right - 3, top + 3));
  EXPECT_TRUE(w->HitCloseButton());
  // Elsewhere in the box: no close button and no link.
  EXPECT_FALSE(w->isHit(w->Left() + 3, top + w->OriginalHeight() - 3));
  EXPECT_FALSE(w->HitCloseButton());
  EXPECT_FALSE(w->HandledCLick(w->Left() + 3, top + w->OriginalHeight() - 3));
  EXPECT_TRUE(closed.empty());
  EXPECT_TRUE(w->HandledCLick(right - 3, top + 3));
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(closed, (std::vector<TObject*>{w}));
}

TEST_F(InfoWindowTest, LinkClickReachesOnLinkElseTheManager) {
  std::vector<std::string> own, managers;
  manager.FOnHotSpot = [&](TObject*, const std::string& url) { managers.push_back(url); };
  TLWShapeInfoWindow* w = NewWindow("<a href=\"http://one.test/\">first link</a>");
  w->setCloseButton(false);
  w->setVisible(true);
  w->Draw();
  ASSERT_FALSE(w->HotSpots().empty());
  const TlwHotSpot spot = w->HotSpots().front();
  EXPECT_EQ(spot.FUrl, "http://one.test/");
  const int cx = spot.FLeft + spot.FWidth / 2, cy = spot.FTop + spot.FHeight / 2;
  EXPECT_TRUE(w->isHit(cx, cy));
  EXPECT_EQ(w->HitHotSpot(), 0);
  EXPECT_TRUE(w->HandledCLick(cx, cy));
  EXPECT_EQ(managers, (std::vector<std::string>{"http://one.test/"}));
  w->OnLink = [&](TObject* s, const std::string& url) {
    EXPECT_EQ(s, w);
    own.push_back(url);
  };
  EXPECT_TRUE(w->HandledCLick(cx, cy));
  EXPECT_EQ(own, (std::vector<std::string>{"http://one.test/"}));
  EXPECT_EQ(managers.size(), 1u);
  // Outside every hot spot.
  EXPECT_FALSE(w->HandledCLick(spot.FLeft + spot.FWidth + 50, cy));
}

TEST_F(InfoWindowTest, HoverAndClickPickTheSameOfOverlappingHotSpots) {
  TLWShapeInfoWindow* w = NewWindow("x");
  w->setCloseButton(false);
  std::vector<std::string> clicked;
  w->OnLink = [&](TObject*, const std::string& url) { clicked.push_back(url); };
  w->GetAreaAnchor(10, 10, 20, 20, 1, "a");
  w->GetAreaAnchor(20, 20, 20, 20, 2, "b");
  w->GetAreaAnchor(0, 0, 5, 5, 3, "");  // no URL: no hot spot
  ASSERT_EQ(w->HotSpots().size(), 2u);
  struct Case {
    int x, y;
    int hitId;
    std::string url;
  };
  const std::vector<Case> cases = {{25, 25, 1, "a"}, {35, 35, 2, "b"}, {10, 10, 1, "a"}, {40, 40, 2, "b"}};
  for (const Case& c : cases) {
    clicked.clear();
    EXPECT_TRUE(w->isHit(c.x, c.y));
    EXPECT_EQ(w->HitId(), c.hitId) << c.x;
    EXPECT_TRUE(w->HandledCLick(c.x, c.y));
    EXPECT_EQ(clicked, (std::vector<std::string>{c.url})) << c.x;
  }
  EXPECT_FALSE(w->isHit(3, 3));
  EXPECT_EQ(w->HitId(), -1);
  EXPECT_EQ(w->HitHotSpot(), -1);
}

TEST_F(InfoWindowTest, RotatedMapRefusesHitsAndClicks) {
  TLWShapeInfoWindow* w = NewWindow("x");
  w->GetAreaAnchor(10, 10, 20, 20, 1, "a");
  world.FRotationAngle = 30;
  EXPECT_FALSE(w->isHit(15, 15));
  EXPECT_FALSE(w->HandledCLick(15, 15));
  world.FRotationAngle = 0;
  EXPECT_TRUE(w->isHit(15, 15));
}

TEST_F(InfoWindowTest, PrivateGroupLivesAndDiesWithTheWindow) {
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  TLWShapeInfoWindow* w = windows.AddInfoWindow(kViewLat, kViewLng, "x");
  const std::string name = "_infowindow_" + std::to_string(w->Id());
  ASSERT_TRUE(manager.isExistsShapes(name));
  EXPECT_EQ(w->Shapes(), manager.getShapes(name));
  EXPECT_FALSE(w->Shapes()->FSerialize);
  w->Shapes()->Markers()->AddMarker(kViewLat, kViewLng);
  windows.Clear();
  EXPECT_FALSE(manager.isExistsShapes(name));
  // Ids start again after Clear: the new window's group is a fresh, empty one.
  TLWShapeInfoWindow* again = windows.AddInfoWindow(kViewLat, kViewLng, "y");
  ASSERT_EQ("_infowindow_" + std::to_string(again->Id()), name);
  EXPECT_EQ(again->Shapes()->Markers()->Count(), 0);
}

// A window added with content and a place opens; one without content, or not placed (-77),
// waits closed.
TEST_F(InfoWindowTest, ListFactoryOpensWindowsThatHaveContentAndAPlace) {
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  EXPECT_EQ(windows.Add(kViewLat, kViewLng, "one"), 0);
  EXPECT_EQ(windows.Add(kViewLat, kViewLng, "two"), 1);
  EXPECT_EQ(windows[1]->content(), "two");
  EXPECT_EQ(windows.getInfoWindow(2), nullptr);
  struct Case {
    double lat, lng;
    const char* content;
    bool open;
  } cases[] = {
      {kViewLat, kViewLng, "one", true},
      {kViewLat, kViewLng, "", false},
      {-77, kViewLng, "x", false},
      {kViewLat, -77, "x", false},
  };
  for (const Case& c : cases) {
    TLWShapeInfoWindow* w = windows.AddInfoWindow(c.lat, c.lng, c.content);
    EXPECT_EQ(w->Visible(), c.open) << c.lat << "," << c.lng << " \"" << c.content << "\"";
  }
}

TEST_F(InfoWindowTest, FixedHeadTipIsFourPixelsAboveTheAnchor) {
  TLWShapeInfoWindow* w = NewWindow("<b>A</b><br>B");
  w->setCloseButton(false);
  w->SetStyle(iwsRectangle);
  w->setVisible(true);
  struct Case {
    TInfoWindowPeakLink peak;
    int y;
    uint8_t alpha;
  };
  // Box bottom at 300 - 10; the head covers 291..296 below it, its tip at 296.
  const std::vector<Case> cases = {{iwpNone, 293, 0}, {iwpFixedHead, 293, 255}, {iwpFixedHead, 299, 0}};
  for (const Case& c : cases) {
    w->setPeakLink(c.peak);
    ClearCanvas();
    w->Draw();
    EXPECT_EQ(w->Top() + w->OriginalHeight(), 290);
    EXPECT_EQ(Alpha(400, c.y), c.alpha) << int(c.peak) << " at " << c.y;
  }
}

TEST_F(InfoWindowTest, RotatedMapTurnsTheBoxAboutItsAnchorWithoutPeak) {
  TLWShapeInfoWindow* w = NewWindow("<b>A</b><br>B");
  w->SetStyle(iwsRectangle);
  w->setVisible(true);
  struct Case {
    float rotation;
    int boxY, emptyY;  // a row inside the box, a row on the other side of the anchor
  };
  // Unturned the box ends 23 pixels above the anchor (y-anchor -10, less the close button row);
  // turned by 180 degrees it lies as far below it. No arrow joins it to the anchor then.
  const std::vector<Case> cases = {{0, 270, 330}, {180, 330, 270}};
  for (const Case& c : cases) {
    world.FRotationAngle = c.rotation;
    ClearCanvas();
    w->Draw();
    EXPECT_EQ(Alpha(400, c.boxY), 255) << c.rotation;
    EXPECT_EQ(Alpha(400, c.emptyY), 0) << c.rotation;
  }
  EXPECT_EQ(Alpha(400, 310), 0);  // where a turned arrow would be
  world.FRotationAngle = 0;
}

// ---- Opening and closing with the manager ---------------------------------------------------------

TEST_F(InfoWindowTest, OpenWindowsStackAsTooltipsAndCloseBackInOrder) {
  TLWShapeInfoWindow* a = NewWindow("a");
  TLWShapeInfoWindow* b = NewWindow("b");
  TLWShapeInfoWindow* c = NewWindow("c");
  a->setVisible(true);
  EXPECT_EQ(manager.FtoolTipsBringToFront, a);
  EXPECT_TRUE(manager.FToolTipsList.empty());
  b->setVisible(true);
  c->setVisible(true);
  EXPECT_EQ(manager.FtoolTipsBringToFront, c);
  EXPECT_EQ(manager.FToolTipsList, (std::vector<TLWShape*>{a, b}));
  EXPECT_EQ(manager.FLastOpenInfoWindow, c);
  EXPECT_TRUE(a->Visible() && b->Visible() && c->Visible());  // several may stay open
  c->setVisible(false);
  EXPECT_EQ(manager.FtoolTipsBringToFront, b);
  EXPECT_EQ(manager.FToolTipsList, (std::vector<TLWShape*>{a}));
  // Closing a window buried in the stack takes it out of the stack.
  a->setVisible(false);
  EXPECT_EQ(manager.FtoolTipsBringToFront, b);
  EXPECT_TRUE(manager.FToolTipsList.empty());
  b->setVisible(false);
  EXPECT_EQ(manager.FtoolTipsBringToFront, nullptr);
}

TEST_F(InfoWindowTest, FreedWindowsLeaveNoReferenceInTheManager) {
  TLWShapeInfoWindow* a = NewWindow("a");
  TLWShapeInfoWindow* b = NewWindow("b");
  TLWShapeInfoWindow* c = NewWindow("c");
  a->setVisible(true);
  b->setVisible(true);
  c->setVisible(true);
  b->Remove();  // in the middle of the stack
  EXPECT_EQ(manager.FToolTipsList, (std::vector<TLWShape*>{a}));
  c->Remove();  // on top: the last of the stack takes its place
  EXPECT_EQ(manager.FtoolTipsBringToFront, a);
  EXPECT_TRUE(manager.FToolTipsList.empty());
  EXPECT_EQ(manager.FLastOpenInfoWindow, nullptr);
  a->Remove();
  EXPECT_EQ(manager.FtoolTipsBringToFront, nullptr);
}

TEST_F(InfoWindowTest, OnlyOneOpenWindowClosesThePreviousOne) {
  manager.OnlyOneOpenInfoWindow = true;
  TLWShapeInfoWindow* a = NewWindow("a");
  TLWShapeInfoWindow* b = NewWindow("b");
  a->setVisible(true);
  EXPECT_EQ(manager.FLastOpenInfoWindow, a);
  b->setVisible(true);
  EXPECT_FALSE(a->Visible());
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(manager.FLastOpenInfoWindow, b);
  EXPECT_EQ(manager.FtoolTipsBringToFront, b);
  b->setVisible(false);
  EXPECT_EQ(manager.FLastOpenInfoWindow, nullptr);
  // The hint window opening clears the last open window without closing it.
  a->setVisible(true);
  TLWShapeInfoWindow* hint = manager.getHintWindow();
  ASSERT_NE(hint, nullptr);
  hint->setVisible(true);
  EXPECT_TRUE(a->Visible());
  EXPECT_EQ(manager.FLastOpenInfoWindow, nullptr);
  EXPECT_EQ(manager.FHintBringToFront, hint);
  EXPECT_EQ(manager.FtoolTipsBringToFront, a);  // the hint is not a tooltip
}

TEST_F(InfoWindowTest, OnOpenMayCancelTheOpening) {
  TLWShapeInfoWindow* w = NewWindow("w");
  bool allow = false;
  int asked = 0;
  w->OnOpen = [&](TObject* sender, bool& cancel) {
    EXPECT_EQ(sender, w);
    ++asked;
    cancel = !allow;
  };
  w->setVisible(true);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(manager.FtoolTipsBringToFront, nullptr);
  EXPECT_EQ(manager.FLastOpenInfoWindow, nullptr);
  allow = true;
  w->setVisible(true);
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(manager.FtoolTipsBringToFront, w);
  w->setVisible(true);  // unchanged: not asked again
  EXPECT_EQ(asked, 2);
}

TEST_F(InfoWindowTest, OpeningPostsTheNoRotationMessageWhenAsked) {
  TLwNotify queue;
  manager.FNotify = &queue;
  struct Reset {
    TLWShapesGroup& m;
    ~Reset() { m.FNotify = nullptr; }
  } reset{manager};
  struct Case {
    bool noRotate;
    int posted;
  };
  for (const Case& c : std::vector<Case>{{true, 1}, {false, 0}}) {
    queue.Clear();
    manager.FNoRotateInfoWindow = c.noRotate;
    TLWShapeInfoWindow* w = NewWindow("w");
    w->setVisible(true);
    int posted = 0;
    for (int i = 0; i < queue.Count(); ++i) {
      auto* m = dynamic_cast<TlwNotifyMessage*>(queue.Objects(i));
      if (m != nullptr && m->msg == kDeferredSetRotation) {
        EXPECT_EQ(m->WParam, w);
        ++posted;
      }
    }
    EXPECT_EQ(posted, c.posted) << c.noRotate;
    w->setVisible(false);
    w->Remove();
  }
  queue.Clear();
}

TEST_F(InfoWindowTest, HintWindowIsBuiltWithTheManagerAndHideHintClosesIt) {
  TLWShapeInfoWindow* hint = manager.getHintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->Group(), manager.HintShapes());
  EXPECT_FALSE(hint->CloseButton());
  EXPECT_TRUE(hint->ContentCenter());
  EXPECT_EQ(hint->YAnchor(), -40);
  EXPECT_EQ(hint->PeakLink(), iwpNone);
  EXPECT_EQ(hint->Color(), 0xFFF5F5DCu);
  EXPECT_EQ(hint->Style(), iwsRectangle);
  EXPECT_EQ(hint->ZIndex(), 10000);
  EXPECT_EQ(manager.HintShapes()->ZIndex(), 10000);
  EXPECT_FALSE(manager.HintShapes()->FSerialize);
  TLWShapeMarker* m = group->Markers()->AddMarker(kViewLat, kViewLng);
  hint->setVisible(true);
  EXPECT_EQ(manager.FHintBringToFront, hint);
  m->HideHint();
  EXPECT_FALSE(hint->Visible());
  EXPECT_EQ(manager.FHintBringToFront, nullptr);
  // Without any window in the hint group: nothing.
  manager.HintShapes()->InfoWindows()->Clear();
  EXPECT_EQ(manager.getHintWindow(), nullptr);
  m->HideHint();
}

// ---- Windows linked to shapes ------------------------------------------------------------------------

TEST_F(InfoWindowTest, InfoWindowLinksAWindowAndTakesOverTheItem) {
  TLWShapeMarker* m = group->Markers()->AddMarker(kViewLat, kViewLng);
  TObject user;
  m->setItem(&user);
  m->infoWindow("<b>About</b>");
  TLWShapeInfoWindow* w = m->getInfoWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(m->item(), w);
  EXPECT_EQ(w->item(), &user);
  EXPECT_EQ(w->content(), "<b>About</b>");
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(w->Latitude(), kViewLat);
  // Unlinking closes the window and hands the item back.
  w->setVisible(true);
  m->infoWindow("");
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(m->item(), &user);
  EXPECT_EQ(w->item(), nullptr);
  // A given window; nil with a plain item drops it.
  m->infoWindow(w);
  EXPECT_EQ(m->item(), w);
  m->infoWindow(static_cast<TLWShapeInfoWindow*>(nullptr));
  EXPECT_EQ(m->item(), &user);
  m->infoWindow(static_cast<TLWShapeInfoWindow*>(nullptr));
  EXPECT_EQ(m->item(), nullptr);
}

TEST_F(InfoWindowTest, MovingAShapeMovesItsLinkedWindow) {
  TLWShapeMarker* m = group->Markers()->AddMarker(kViewLat, kViewLng);
  m->infoWindow("text");
  TLWShapeInfoWindow* w = m->getInfoWindow();
  ASSERT_NE(w, nullptr);
  m->SetPosition(kViewLat + 0.01, kViewLng - 0.02);
  EXPECT_EQ(w->Latitude(), kViewLat + 0.01);
  EXPECT_EQ(w->Longitude(), kViewLng - 0.02);
}

TEST_F(InfoWindowTest, FreeingALinkedWindowGivesTheShapeItsItemBack) {
  TLWShapeMarker* m = group->Markers()->AddMarker(kViewLat, kViewLng);
  auto* user = new TObject;
  m->setOwnItem(true);
  m->setItem(user);
  m->infoWindow("text");
  TLWShapeInfoWindow* w = m->getInfoWindow();
  ASSERT_NE(w, nullptr);
  w->Remove();
  EXPECT_EQ(m->item(), user);
  EXPECT_TRUE(m->OwnItem());
  m->SetPosition(kViewLat + 0.01, kViewLng);  // no window to move any more
  // Freed with the marker, which owns it again.
}

TEST_F(InfoWindowTest, AnOwningShapeNeverFreesItsLinkedWindow) {
  TLWShapeMarker* m = group->Markers()->AddMarker(kViewLat, kViewLng);
  m->setOwnItem(true);
  m->infoWindow("text");
  TLWShapeInfoWindow* w = m->getInfoWindow();
  ASSERT_NE(w, nullptr);
  m->Remove();  // the window stays, owned by its list
  ASSERT_EQ(group->InfoWindows()->Count(), 1);
  EXPECT_EQ(group->InfoWindows()->getInfoWindow(0), w);
  w->SetPosition(kViewLat + 0.01, kViewLng);
  w->Remove();
}

TEST_F(InfoWindowTest, DraggingAnArrowWindowMovesTheBoxNotTheAnchor) {
  TLWShapeInfoWindow* w = NewWindow("w");
  w->setVisible(true);
  manager.setShapeDrag(w);
  world.FMouseX = 450;
  world.FMouseY = 250;
  w->SetPosition(kViewLat + 1, kViewLng + 1);
  EXPECT_EQ(w->Latitude(), kViewLat);
  EXPECT_EQ(w->Longitude(), kViewLng);
  EXPECT_EQ(w->XAnchor(), 50);
  EXPECT_EQ(w->YAnchor(), -50);
  // Another peak: the window itself moves.
  w->setPeakLink(iwpNone);
  w->SetPosition(kViewLat + 0.01, kViewLng + 0.01);
  EXPECT_EQ(w->Latitude(), kViewLat + 0.01);
  manager.setShapeDrag(nullptr);
}

}  // namespace
}  // namespace orvane::test
