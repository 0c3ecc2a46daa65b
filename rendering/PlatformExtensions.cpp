/*
 * Answers desktop queries through the system's own facilities: fontconfig for font lists and font
 * files, /proc for processes, Pango and FreeType for metrics, and a spawned child for opening
 * things. The base class methods all throw, so a caller gets real results through the Linux
 * subclass, which PlatformExtensions() hands out. The list methods append to the caller's vector
 * without clearing it. Text metrics come from three sources in turn: the canvas layout for the
 * rectangle, Pango for ascent and descent, and capAndXHeight for the two letter heights. Failures
 * end quietly, leaving outputs as they were.
 */
#include "rendering/PlatformExtensions.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "platform/lwEncoding.h"
#include "platform/lwThreads_fonts.h"

// POSIX leaves this declaration to the program; ShellOpen passes it on so that the child inherits
// the current environment.
extern char** environ;

namespace orvane {

namespace {

[[noreturn]] void abstract() { throw EAbstractError("abstract Error"); }

bool allDigits(const char* s) {
  // Without this test an empty string would skip the loop and count as a number.
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Cap height and x-height of the font fontconfig picks for Font, in pixels; false when the font
// file cannot be read. The OS/2 table gives them; fonts without them are measured on "H" and "x".
bool capAndXHeight(const TFont& Font, float& CapHeight, float& XHeight) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(Font.Family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, Font.Style.contains(fsBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, Font.Style.contains(fsItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions must run before FcFontMatch: they apply the configured aliases and fill in
  // the properties the pattern leaves open.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // The match is the nearest installed font, so its file may belong to another family than the one
  // asked for.
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0;
  std::string path;
  // The string belongs to the match pattern, so it is copied into path before the pattern is
  // destroyed.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<char*>(file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  if (path.empty()) return false;

  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  bool ok = false;
  // Fonts without scalable outlines have no units per EM; the test rejects them and also guards
  // the division below.
  if (FT_New_Face(lib, path.c_str(), index, &face) == 0 && face->units_per_EM > 0) {
    // Pixels per font unit: at size 16 with 2048 units per EM, a cap height of 1434 units becomes
    // about 11.2 pixels.
    const double px = Font.Size / double(face->units_per_EM);
    double cap = 0, x = 0;
    // The two height fields exist from version 2 of the table on; a null table or an older one
    // leaves both at 0, which triggers the glyph measurement.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2) {
      cap = os2->sCapHeight;
      x = os2->sxHeight;
    }
    auto glyphTop = [&](FT_ULong ch) {
      // Unscaled loading gives the outline in font units, the same unit as the OS/2 values, so px
      // fits both.
      if (FT_Load_Char(face, ch, FT_LOAD_NO_SCALE) != 0) return 0.0;
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      return double(box.yMax);
    };
    if (cap <= 0) cap = glyphTop('H');
    if (x <= 0) x = glyphTop('x');
    CapHeight = float(cap * px);
    XHeight = float(x * px);
    ok = true;
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

}  // namespace

// ---- TPlatformExtensions ----------------------------------------------------------------------

void TPlatformExtensions::GetSystemFonts(std::vector<std::string>&) { abstract(); }
void TPlatformExtensions::GetRunningAplications(std::vector<std::string>&) { abstract(); }
void TPlatformExtensions::GetTextMetrics(const std::string&, TCanvas&, TRectF&, float&, float&, float&, float&) {
  abstract();
}
void TPlatformExtensions::ShellOpen(const std::string&) { abstract(); }

// ---- TPlatformExtensionsLinux -----------------------------------------------------------------

void TPlatformExtensionsLinux::GetSystemFonts(std::vector<std::string>& FontList) {
  // An empty pattern matches all fonts, and the object set limits the returned properties to the
  // family.
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  if (!fs) return;
  // A family installed in several files or styles is listed once; a font with several family
  // names (localised ones) is listed under its first.
  std::unordered_set<std::string> seen;
  // Names already in the caller's list count as seen, so they are not appended again.
  for (const std::string& f : FontList) seen.insert(CaseFold(f));
  for (int i = 0; i < fs->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    std::string name(reinterpret_cast<char*>(family));
    // The set holds folded keys while the list gets the name as spelled: after "Arial", a later
    // "ARIAL" is dropped.
    if (seen.insert(CaseFold(name)).second) FontList.push_back(std::move(name));
  }
  FcFontSetDestroy(fs);
}

void TPlatformExtensionsLinux::GetRunningAplications(std::vector<std::string>& Applist) {
  DIR* dir = opendir("/proc");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    // Process directories are named by their numeric id; other entries, such as "self" or
    // "meminfo", are skipped.
    if (!allDigits(e->d_name)) continue;
    const std::string base = std::string("/proc/").append(e->d_name);
    // The executable's file name; where it cannot be read (other users' processes, kernel
    // threads), the process's own short name.
    std::string name;
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
      std::string path(buf, size_t(n));
      constexpr std::string_view deleted = " (deleted)";
      // Linux adds this suffix when the executable's file has been removed: "/usr/bin/foo
      // (deleted)" yields "foo".
      if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
      name = path.substr(path.find_last_of('/') + 1);
    } else {
      std::ifstream comm(base + "/comm");
      std::getline(comm, name);
    }
    // A process may end during the scan, leaving nothing to read and the name empty. Several
    // processes of one program give several entries.
    if (!name.empty()) Applist.push_back(std::move(name));
  }
  closedir(dir);
}

void TPlatformExtensionsLinux::GetTextMetrics(const std::string& Text, TCanvas& Canvas, TRectF& TextRect,
                                              float& Ascent, float& Descent, float& CapHeight, float& XHeight) {
  if (Text.empty()) return;
  std::unique_ptr<TTextLayout> layout = Canvas.CreateTextLayout();
  layout->TopLeft = TPointF{0, 0};
  layout->MaxSize = TPointF{1000, 1000};
  layout->Text = Text;
  layout->WordWrap = false;
  layout->HorizontalAlign = TTextAlign::Center;
  layout->VerticalAlign = TTextAlign::Center;
  layout->Font = Canvas.Font;
  layout->RightToLeft = false;
  TRectF r = layout->TextRect();
  // The layout centres the text in its 1000 by 1000 box, so the rectangle is moved to the origin:
  // edges 450 and 550 become 0 and 100.
  TextRect = TRectF{0, 0, r.Right - r.Left, r.Bottom - r.Top};

  // Ascent and descent as the text engine lays the font out.
  AwaitFontSetup();
  // The default font map stays Pango's and is not released here, unlike the context, description,
  // metrics and font.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, Canvas.Font.Family.c_str());
  // An absolute size is in Pango units per pixel, not points: 16 pixels are passed as 16 * 1024 =
  // 16384.
  pango_font_description_set_absolute_size(desc, double(Canvas.Font.Size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, Canvas.Font.Style.contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, Canvas.Font.Style.contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  if (PangoFont* font = pango_font_map_load_font(map, ctx, desc)) {
    PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
    Ascent = float(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    Descent = float(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    g_object_unref(font);
  }
  pango_font_description_free(desc);
  g_object_unref(ctx);
  // The result is ignored: when no font file can be read, CapHeight and XHeight keep the caller's
  // values.
  capAndXHeight(Canvas.Font, CapHeight, XHeight);
}

void TPlatformExtensionsLinux::ShellOpen(const std::string& Url) {
  // The opener gets the text as one argument: no shell ever sees it.
  std::string program = "xdg-open";
  std::string arg = Url;
  // argv needs writable char pointers, hence the local string copies, which outlive the spawn
  // call.
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than setting errno; on failure there is no child
  // to wait for.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  // Waiting reaps the child so that no zombie remains, and it blocks the caller until xdg-open
  // exits. A wait interrupted by a signal is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The static local is initialised once even when threads race to the first call; callers get a
// reference and must not delete it.
TPlatformExtensions& PlatformExtensions() {
  static TPlatformExtensionsLinux instance;
  return instance;
}

}  // namespace orvane
