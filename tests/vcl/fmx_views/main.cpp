// orvane_fmx_views FOLDER: writes the FMX deliverable's picture of each shared view
// (tests/vcl/shared_views.h) as FOLDER/<name>.png. Exit status 0 when every picture was written;
// 1 otherwise, with the reasons on the standard error; 2 without a folder.
#include <cstdio>
#include <string>

#include "platform/lwDispatcher.h"
#include "vcl/shared_views.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_fmx_views FOLDER\n");
    return 2;
  }
  orvane::Dispatcher().setMainThread();
  const std::string folder = argv[1];
  int status = 0;
  for (const orvane::test::TSharedView& view : orvane::test::SharedViews()) {
    std::string error;
    const orvane::TBitmap picture = orvane::test::RenderSharedView(view, error);
    if (error.empty() && !picture.SaveToFile(folder + "/" + view.Name + ".png"))
      error = std::string(view.Name) + ": the picture cannot be written";
    if (!error.empty()) {
      std::fprintf(stderr, "orvane_fmx_views: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}
