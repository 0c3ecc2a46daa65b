// Two small services of the shape unit: the great-circle arc that fills a line, and a pair of
// interning string lists.
#pragma once

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_caches.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeLine;  // shapes/ulwNativeShape_line.h

// Appends to Line the great-circle arc from (Lat1, Lng1) to (Lat2, Lng2) in degrees, on a sphere
// of radius 6378137 m: the start point, the inner points of n = ceil(length / Step) equal steps
// and the end point, all without altitude, inside one update of the line. Nothing for a nil
// line. Equal points, or a Step that is not positive or not finite, give the start and the end
// only; antipodal points (no single great circle) give the start, the end and no inner point.
void GeodesicArc(double Lat1, double Lng1, double Lat2, double Lng2, double Step, TLWShapeLine* Line);

// Two lists of distinct texts in order of addition (found without regard to letter case).
class TGlobalKeyValue : public TObject {
public:
  TGlobalKeyValue();
  ~TGlobalKeyValue() override;
  TGlobalKeyValue(const TGlobalKeyValue&) = delete;
  TGlobalKeyValue& operator=(const TGlobalKeyValue&) = delete;

  // The index of key in the key list and of value in the value list, each added when missing.
  void AddKeyValue(const std::string& key, const std::string& value, int32_t& iKey, int32_t& iValue);
  // The text at the index; empty outside the list.
  std::string getKey(int32_t iKey) const;
  std::string getValue(int32_t iValue) const;
  // The index of the text; -1 when absent.
  int32_t getKey(const std::string& key) const;
  int32_t getValue(const std::string& value) const;

private:
  TFStringList FKeys;
  TFStringList FValues;
};

}  // namespace orvane
ORVANE_PUBLIC_END
