// Desktop services for host applications that the framework itself lacks: the installed font
// families, the names of the running programs, detailed metrics of a text in a canvas font, and
// opening a document or URL with its associated program. Nothing in the library calls them.
#pragma once

#include <string>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Calling a service that the platform does not provide.
class EAbstractError : public Exception {
public:
  using Exception::Exception;
};

// The services. Each raises EAbstractError when a derived class does not provide it.
class TPlatformExtensions : public TObject {
public:
  ~TPlatformExtensions() override = default;
  // Appends the installed font family names, each once (compared case-insensitively).
  virtual void GetSystemFonts(std::vector<std::string>& FontList);
  // Appends the executable file name of every running process.
  virtual void GetRunningAplications(std::vector<std::string>& Applist);
  // Measures Text in Canvas's font: TextRect (top-left at 0, 0) and the font's ascent, descent,
  // cap height and x-height in pixels. An empty text leaves every output unchanged.
  virtual void GetTextMetrics(const std::string& Text, TCanvas& Canvas, TRectF& TextRect, float& Ascent,
                              float& Descent, float& CapHeight, float& XHeight);
  // Opens the document or URL with its associated program. Failures are ignored.
  virtual void ShellOpen(const std::string& Url);
};

// The implementation of this platform: fontconfig, /proc, Pango with FreeType, and xdg-open
// started directly (the path is one argument, never part of a shell line).
class TPlatformExtensionsLinux : public TPlatformExtensions {
public:
  void GetSystemFonts(std::vector<std::string>& FontList) override;
  void GetRunningAplications(std::vector<std::string>& Applist) override;
  void GetTextMetrics(const std::string& Text, TCanvas& Canvas, TRectF& TextRect, float& Ascent, float& Descent,
                      float& CapHeight, float& XHeight) override;
  void ShellOpen(const std::string& Url) override;
};

// The process-wide instance (a TPlatformExtensionsLinux), created on first use.
TPlatformExtensions& PlatformExtensions();

}  // namespace orvane
ORVANE_PUBLIC_END
