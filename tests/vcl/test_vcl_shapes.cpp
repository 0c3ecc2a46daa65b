// Shapes of the VCL deliverable: their colours are that framework's (red in the low byte, no
// alpha, "none" 0x1FFFFFFF), so the defaults name the same colours as the FMX build's and black is
// a colour like any other; translucent ellipses are blended; the busy bar of a loading marker
// shows its grey and light blue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "groups/ulwShapesGroup_wait.h"
#include "shapes/marker_fixture.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {
namespace {

using test::kViewLat;
using test::kViewLng;

constexpr TAlphaColor kNone = 0x1FFFFFFF;
constexpr TAlphaColor kShapeWhite = 0xFFFFFF;  // the framework's white, as the surface is cleared

bool Near(TAlphaColor Got, TAlphaColor WantArgb, int Tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int g = static_cast<int>((Got >> shift) & 0xFF), w = static_cast<int>((WantArgb >> shift) & 0xFF);
    if (std::abs(g - w) > Tolerance) return false;
  }
  return true;
}

class VclShapesTest : public test::MapViewTest {
protected:
  VclShapesTest() { canvas.Clear(kShapeWhite); }
  template <class TList>
  void Paint(TList& List) {
    canvas.Clear(kShapeWhite);
    List.Draw();
  }
};

TEST_F(VclShapesTest, NewShapesNameTheirColoursInTheFrameworksForm) {
  TLWShapeMarker* marker = group->Markers()->AddMarker(kViewLat, kViewLng);
  TLWShapeLine* line = group->Lines()->AddLine(kViewLat, kViewLng);
  TLWShapePolygone* polygon = group->Polygones()->AddPoly(kViewLat, kViewLng);
  TLWShapeInfoWindow* window = group->InfoWindows()->AddInfoWindow(kViewLat, kViewLng, "x");
  TLWAnimationGraphicWait wait(0);
  const struct {
    const char* What;
    TAlphaColor Got, Want;
  } cases[] = {
      {"marker border (white)", marker->BorderColor(), 0xFFFFFF},
      {"hover colour (green 44CA55)", marker->HoverColor(), 0x55CA44},
      {"line colour (indian red CD5C5C)", line->Color(), 0x5C5CCD},
      {"line hover colour", line->HoverColor(), 0x55CA44},
      {"line border: none", line->BorderColor(), kNone},
      {"line hover border: none", line->HoverBorderColor(), kNone},
      {"polygon colour (red)", polygon->Color(), 0x0000FF},
      {"polygon fill colour (red)", polygon->FillColor(), 0x0000FF},
      {"polygon hover colour", polygon->HoverColor(), 0x55CA44},
      {"info window (window white)", window->Color(), 0xFFFFFF},
      {"info window text (black)", window->FontColor(), 0x000000},
      {"info window hover border (black)", window->HoverBorderColor(), 0x000000},
      {"info window border (grey lightened)", window->BorderColor(), GetHighlightColorBy(0x808080, 64)},
      {"busy bar block (light sky blue)", wait.Color, 0xFACE87},
      {"busy bar (grey)", wait.BackgroundColor, 0x808080},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Want) << c.What << std::hex << ": " << c.Got;
  EXPECT_EQ(window->FontSize(), 8);
}

// The group's own defaults: cluster text and border, the hint window, a point's border.
TEST_F(VclShapesTest, GroupDefaultsNameTheirColoursInTheFrameworksForm) {
  TLWShapePOI* point = group->AddPoint(kViewLat, kViewLng, 0x0000FF, 10, 2);
  const struct {
    const char* What;
    TAlphaColor Got, Want;
  } cases[] = {
      {"cluster text (white)", group->ClusterManager()->TextColor(), 0xFFFFFF},
      {"cluster border (white)", group->ClusterManager()->BorderColor(), 0xFFFFFF},
      {"hint window (beige F5F5DC)", group->HintColor(), 0xDCF5F5},
      {"point border (white)", point->BorderColor(), 0xFFFFFF},
      {"point hover border (white)", point->HoverBorderColor(), 0xFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Want) << c.What << std::hex << ": " << c.Got;
}

// Colours in the text form are #RRGGBB in both builds; read back here they carry no alpha, also
// those of a KML marker's properties.
TEST_F(VclShapesTest, TextFormColoursReadWithoutAlpha) {
  TLWShapeMarkerList* markers = group->Markers();
  markers->setTotxt("lat=1;lng=2;color=#FF8000;");
  ASSERT_EQ(markers->Count(), 1);
  EXPECT_EQ(markers->getMarker(0)->Color(), 0x0080FFu);
  EXPECT_NE(markers->getMarker(0)->toTxt().find("color=#FF8000"), std::string::npos);
  markers->Clear();
  markers->setTotxt("lat=1;lng=2;color=#00FF00;prop=kml.c:#0000FF#13##10#kml.si:1;si=0;");
  ASSERT_EQ(markers->Count(), 1);
  EXPECT_EQ(markers->getMarker(0)->Color(), 0xFF0000u);
}

// The measured height of HTML content is the whole of it, close button or not.
TEST_F(VclShapesTest, AnInfoWindowsCloseButtonTakesNothingFromItsMeasuredHeight) {
  std::string tall = "line";
  for (int i = 0; i < 10; ++i) tall += "<br>line";
  int32_t heights[2] = {0, 0};
  for (const bool closeButton : {false, true}) {
    TLWShapeInfoWindow* window = group->InfoWindows()->AddInfoWindow(kViewLat, kViewLng, "");
    window->setContent(tall);
    window->setCloseButton(closeButton);
    window->setVisible(true);
    window->CalcHeight();
    heights[closeButton ? 1 : 0] = window->OriginalHeight();
  }
  EXPECT_GT(heights[0], 100);
  EXPECT_EQ(heights[1], heights[0]);
}

// A line's border is drawn in any colour but "none", black included.
TEST_F(VclShapesTest, ALineBorderIsLeftOutOnlyForNone) {
  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{kViewLat, kViewLng - 0.05, kViewLat, kViewLng + 0.05});
  line->setColor(0x0000FF);
  line->setWeight(4);
  line->setBorderSize(4);
  const struct {
    const char* What;
    TAlphaColor Border;
    TAlphaColor WantArgb;  // the pixel just beyond the line's own width, on the border
  } cases[] = {
      {"none", kNone, 0xFFFFFFFF},
      {"black", 0x000000, 0xFF000000},
      {"blue", 0xFF0000, 0xFF0000FF},
  };
  for (const auto& c : cases) {
    line->setBorderColor(c.Border);
    line->UpdateStyle();
    line->ShowOnMap(false);
    Paint(*group->Lines());
    EXPECT_TRUE(Near(Pixel(400, 300), 0xFFFF0000, 8)) << c.What << std::hex << ": " << Pixel(400, 300);
    EXPECT_TRUE(Near(Pixel(400, 302), c.WantArgb, 24)) << c.What << std::hex << ": " << Pixel(400, 302);
  }
}

// The classic canvas fills ellipses opaque; a translucent one is drawn as a polygon so that it is
// blended, and a translucent border is lightened instead of blended.
TEST_F(VclShapesTest, TranslucentEllipsesBlendAndTheirBorderLightens) {
  TLWShapePOI* poi = group->Pois()->AddPoi(kViewLat, kViewLng);
  poi->setShape(poiEllipse);
  poi->setColor(0x0000FF);
  poi->setBorderColor(0x000000);
  poi->setBorderSize(4);
  const struct {
    const char* What;
    int32_t FillOpacity, Opacity;
    TAlphaColor Inside, Border;  // straight ARGB at the centre and on the outline
  } cases[] = {
      {"opaque", 100, 100, 0xFFFF0000, 0xFF000000},
      {"half fill", 50, 100, 0xFFFF8080, 0xFF000000},
      {"half stroke", 100, 50, 0xFFFF0000, 0xFF323232},  // black lightened by 50
      {"both", 30, 80, 0xFFFFB3B3, 0xFF141414},
  };
  for (const auto& c : cases) {
    poi->setFillOpacity(c.FillOpacity);
    poi->setOpacity(c.Opacity);
    poi->UpdateStyle();
    poi->ShowOnMap(false);
    Paint(*group->Pois());
    EXPECT_TRUE(Near(Pixel(400, 300), c.Inside, 3)) << c.What << std::hex << ": " << Pixel(400, 300);
    EXPECT_TRUE(Near(Pixel(400 + 15, 300), c.Border, 6)) << c.What << std::hex << ": " << Pixel(415, 300);
    // Nothing around the symbol: the surface stays white.
    EXPECT_EQ(Pixel(400 + 22, 300 + 22), 0xFFFFFFFFu) << c.What;
  }
}

// A polygon below fill opacity 100 is blended, its outline opaque, as the classic surface draws
// polygons given by their points.
TEST_F(VclShapesTest, TranslucentPolygonsAreBlended) {
  TLWShapePolygone* polygon = group->Polygones()->AddPoly(
      std::vector<double>{kViewLat + 0.05, kViewLng - 0.05, kViewLat + 0.05, kViewLng + 0.05, kViewLat - 0.05,
                          kViewLng + 0.05, kViewLat - 0.05, kViewLng - 0.05});
  polygon->setColor(0xFF0000);  // the outline: blue
  polygon->setFillColor(0x0000FF);
  polygon->setWeight(4);
  const struct {
    int32_t FillOpacity;
    TAlphaColor Inside;
  } cases[] = {{100, 0xFFFF0000}, {50, 0xFFFF8080}, {20, 0xFFFFCCCC}, {1, 0xFFFFFCFC}};  // 1 %: alpha 3
  for (const auto& c : cases) {
    polygon->setFillOpacity(c.FillOpacity);
    polygon->UpdateStyle();
    polygon->ShowOnMap(false);
    Paint(*group->Polygones());
    EXPECT_TRUE(Near(Pixel(400, 300), c.Inside, 1)) << c.FillOpacity << std::hex << ": " << Pixel(400, 300);
    // The outline: the first pixel of the row that is not white, then one pixel in.
    int32_t x = 0;
    while (x < 399 && Pixel(x, 300) == 0xFFFFFFFFu) ++x;
    EXPECT_TRUE(Near(Pixel(x + 1, 300), 0xFF0000FF, 8)) << c.FillOpacity << std::hex << ": " << Pixel(x + 1, 300);
  }
}

// A polygon with hole rings blends as one without: the band between the outer outline and the
// hole takes the fill at its opacity, and the hole stays clear.
TEST_F(VclShapesTest, PolygonsWithHolesBlendAndKeepTheirHolesClear) {
  const auto square = [](double Half) {
    return std::vector<double>{kViewLat + Half, kViewLng - Half, kViewLat + Half, kViewLng + Half,
                               kViewLat - Half, kViewLng + Half, kViewLat - Half, kViewLng - Half};
  };
  TLWShapePolygone* outer = group->Polygones()->AddPoly(square(0.1));  // about 73 pixels each way
  TLWShapePolygone* hole = group->Polygones()->AddPoly(square(0.03));  // about 22 pixels
  hole->setHoleParent(outer);
  outer->setColor(0xFF0000);  // the outline: blue
  outer->setFillColor(0x0000FF);
  outer->setWeight(2);
  const struct {
    int32_t FillOpacity;
    TAlphaColor Band;
  } cases[] = {{100, 0xFFFF0000}, {50, 0xFFFF8080}, {20, 0xFFFFCCCC}, {1, 0xFFFFFCFC}};
  for (const auto& c : cases) {
    outer->setFillOpacity(c.FillOpacity);
    for (TLWShapePolygone* p : {outer, hole}) {
      p->UpdateStyle();
      p->ShowOnMap(false);
    }
    Paint(*group->Polygones());
    EXPECT_TRUE(Near(Pixel(400 - 50, 300), c.Band, 1)) << c.FillOpacity << std::hex << ": " << Pixel(350, 300);
    EXPECT_TRUE(Near(Pixel(400, 300 + 50), c.Band, 1)) << c.FillOpacity << std::hex << ": " << Pixel(400, 350);
    EXPECT_EQ(Pixel(400, 300), 0xFFFFFFFFu) << c.FillOpacity << std::hex << ": " << Pixel(400, 300);
    EXPECT_EQ(Pixel(400 + 120, 300), 0xFFFFFFFFu) << c.FillOpacity;  // outside
  }
}

// The text picture is the text wrapped at the picture's width, each line centred, set from the
// top, opaque in the marker's colour. The picture is the text's size times the scale plus the font
// size: at scale 0.8 it is narrower than this text, which takes two lines.
TEST_F(VclShapesTest, TheMarkersTextPictureWrapsAndCentresItsLines) {
  TLWCanvas measurer(1.0);
  measurer.Font().Size = 20;
  const int32_t lineHeight = measurer.TextExtent("WW").cy;
  const struct {
    double Scale;
    const char* Text;
    int32_t Lines;
  } cases[] = {{1.0, "WW", 1}, {0.8, "WW WW WW WW", 2}};
  for (const auto& c : cases) {
    group->Markers()->Clear();
    TLWShapeMarker* marker = group->Markers()->AddMarker(kViewLat, kViewLng);
    marker->setScale(c.Scale);
    marker->setColor(0x0000FF);
    marker->setText(c.Text, 20, false, "", false);
    ASSERT_NE(marker->Graphic(), nullptr) << c.Text;
    const TBitmap& picture = *marker->Graphic();
    // The ink of each line's rows, and whether some of it is the marker's red, opaque.
    struct TInk {
      int32_t Left, Right, Top;
    } lines[2] = {{picture.Width(), -1, picture.Height()}, {picture.Width(), -1, picture.Height()}};
    bool red = false;
    for (int32_t y = 0; y < picture.Height(); ++y)
      for (int32_t x = 0; x < picture.Width(); ++x) {
        const TAlphaColor p = picture.GetPixel(x, y);
        red = red || p == 0xFFFF0000u;
        if ((p >> 24) < 128) continue;
        TInk& ink = lines[y < lineHeight ? 0 : 1];
        ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x), ink.Top = std::min(ink.Top, y);
      }
    EXPECT_TRUE(red) << c.Text;
    EXPECT_LT(lines[0].Top, lineHeight / 2) << c.Text;  // set from the top
    for (int32_t i = 0; i < 2; ++i) {
      const TInk& ink = lines[i];
      if (i >= c.Lines) {
        EXPECT_LT(ink.Right, 0) << c.Text << ": a line too many";
        continue;
      }
      ASSERT_GE(ink.Right, 0) << c.Text << ": line " << i + 1 << " missing (" << lineHeight
                              << " pixels a line, the picture " << picture.Height() << ")";
      EXPECT_NEAR(ink.Left, picture.Width() - 1 - ink.Right, 2)
          << c.Text << ": line " << i + 1 << " from " << ink.Left << " to " << ink.Right << " of " << picture.Width();
    }
  }
}

// Symbols drawn once and stamped leave the surface around them as it was.
TEST_F(VclShapesTest, StampedSymbolsLeaveTheirSurroundingsAlone) {
  const TLWStyleIcon styles[] = {si3D, siFlat, siFlatNoBorder};
  for (const TLWStyleIcon style : styles) {
    group->Markers()->Clear();
    TLWShapeMarker* marker = group->Markers()->AddMarker(kViewLat, kViewLng);
    marker->setStyleIcon(style);
    marker->setColor(0x0000FF);
    marker->UpdateStyle();
    marker->ShowOnMap(false);
    Paint(*group->Markers());
    EXPECT_NE(Pixel(400, 300), 0xFFFFFFFFu) << style;  // the icon is there
    for (const int d : {-16, 16}) {
      EXPECT_EQ(Pixel(400 + d, 300), 0xFFFFFFFFu) << style << " at " << d;
      EXPECT_EQ(Pixel(400, 300 + d), 0xFFFFFFFFu) << style << " at " << d;
    }
  }
}

// The manager's language is the process locale's, in its ISO 639 form.
TEST(VclManager, TheLocaleIsTheProcessLanguageInIso639Form) {
  const char* kept = std::getenv("LC_ALL");
  const std::string saved = kept != nullptr ? kept : "";
  const struct {
    const char* Env;
    const char* Want;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"pt_BR", "pt"}, {"fr", "fr"}, {"C", "en"}, {"POSIX", "en"}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.Env, 1);
    TLWShapesGroup manager(nullptr, nullptr, nullptr);
    EXPECT_EQ(manager.getLocale(), c.Want) << c.Env;
  }
  if (kept != nullptr)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(VclBusyBar, TheBarIsGreyAndTheBlockLightBlueAtHalfOpacity) {
  TLWCanvas canvas(1);
  canvas.setSize(80, 60);
  canvas.Clear(kShapeWhite);
  TLWAnimationGraphicWait wait(0);
  wait.Draw(canvas, TRect{10, 10, 70, 50}, nullptr);
  // 128 of 255 of each colour over white.
  EXPECT_TRUE(Near(canvas.Bitmap()->GetPixel(50, 26), 0xFFC0C0C0, 3)) << std::hex << canvas.Bitmap()->GetPixel(50, 26);
  EXPECT_TRUE(Near(canvas.Bitmap()->GetPixel(14, 26), 0xFFA3C7DD, 3)) << std::hex << canvas.Bitmap()->GetPixel(14, 26);
  EXPECT_EQ(canvas.Bitmap()->GetPixel(50, 40), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orvane
