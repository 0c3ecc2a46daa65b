// The manager's registry of the styles shared by the placemarks of a KML document.
#include <iterator>
#include <mutex>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"

namespace orvane {

namespace {
int32_t registerStyle(std::map<std::string, TLWShapeKMLStyle>& styles, const std::string& id,
                      bool isColor, const std::string& data) {
  auto it = styles.try_emplace(id, TLWShapeKMLStyle{isColor, data}).first;
  return static_cast<int32_t>(std::distance(styles.begin(), it)) + 1;
}
}  // namespace

int32_t TLWShapesGroup::getStyleKML(TAlphaColor Color, int32_t Opacity, std::string& Id) {
  std::lock_guard<std::mutex> guard(FKMLStylesLock);
  Id = ColorToKmlColor(Color, Opacity / 100.0);
  return registerStyle(FKMLStyles, Id, true, Id);
}

int32_t TLWShapesGroup::getStyleKML(const std::string& FileName, std::string& Id) {
  std::lock_guard<std::mutex> guard(FKMLStylesLock);
  Id = Crc32Str(FileName);
  return registerStyle(FKMLStyles, Id, false, FileName);
}

std::map<std::string, TLWShapeKMLStyle> TLWShapesGroup::KMLStyles() const {
  std::lock_guard<std::mutex> guard(FKMLStylesLock);
  return FKMLStyles;
}

void TLWShapesGroup::ClearKMLStyles() {
  std::lock_guard<std::mutex> guard(FKMLStylesLock);
  FKMLStyles.clear();
}

}  // namespace orvane
