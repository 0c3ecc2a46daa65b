// picture_check FILE: whether FILE is the host program's picture (main.cpp), not the plain map: a
// PNG file that shows the line's red and the marker's blue. Exit status 0 when it does; 1, with
// the reason, otherwise.
#include <cstdint>
#include <cstdio>

#include "platform/lwBitmap.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_check FILE\n");
    return 1;
  }
  orvane::TBitmap picture;
  if (!picture.LoadFromFile(argv[1])) {
    std::fprintf(stderr, "picture_check: %s is no PNG picture\n", argv[1]);
    return 1;
  }
  int64_t red = 0, blue = 0;
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const uint32_t pixel = picture.GetPixel(x, y);
      red += pixel == 0xFFFF0000u;
      blue += pixel == 0xFF0000FFu;
    }
  std::printf("picture_check: %s: %dx%d, %lld red pixels (the line), %lld blue (the marker)\n", argv[1],
              picture.Width(), picture.Height(), static_cast<long long>(red), static_cast<long long>(blue));
  if (red < 200 || blue < 50) {
    std::fprintf(stderr, "picture_check: %s shows %s\n", argv[1], red < 200 ? "no line" : "no marker");
    return 1;
  }
  return 0;
}
