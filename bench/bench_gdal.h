// GDAL as a peer of the readers: a vector file read through its driver into records as the
// import keeps them (the position and the properties as name:value lines). Only where GDAL is
// found (ORVANE_HAVE_GDAL).
#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <string>
#include <vector>

namespace orvane::bench {

// Opens File with the driver's OpenOptions (nil-terminated, or nil), appends a record per
// feature of its first layer (the point's position when the geometry is a point, the set
// fields as "name:value" lines joined by CR LF) and closes it; false when it cannot be opened.
// GDALAllRegister must have run. TRecord has Lat, Lng and Properties.
template <class TRecord>
bool ReadGdalRecords(const std::string& File, const char* const* OpenOptions, std::vector<TRecord>& Records) {
  GDALDataset* data =
      GDALDataset::FromHandle(GDALOpenEx(File.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, OpenOptions, nullptr));
  if (data == nullptr) return false;
  OGRLayer* layer = data->GetLayer(0);
  const OGRFeatureDefn* definition = layer->GetLayerDefn();
  while (OGRFeature* feature = layer->GetNextFeature()) {
    TRecord& r = Records.emplace_back();
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry != nullptr && wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
      r.Lng = geometry->toPoint()->getX();
      r.Lat = geometry->toPoint()->getY();
    }
    for (int i = 0; i < feature->GetFieldCount(); ++i) {
      if (!feature->IsFieldSetAndNotNull(i)) continue;
      if (!r.Properties.empty()) r.Properties.append("\r\n");
      r.Properties.append(definition->GetFieldDefn(i)->GetNameRef()).append(":").append(feature->GetFieldAsString(i));
    }
    OGRFeature::DestroyFeature(feature);
  }
  GDALClose(data);
  return true;
}

}  // namespace orvane::bench
