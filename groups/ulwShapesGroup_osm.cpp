// The shape manager's OpenStreetMap loader and the groups' OpenStreetMap loads.
#include <filesystem>

#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"

namespace orvane {

TOSMFile* TLWShapesGroup::OSMFile() {
  if (!FOSMFile) {
    FOSMFile = std::make_unique<TOSMFile>();
    FOSMFile->FClearAfterToShapes = true;
    FOSMFile->FOnParse = [this](TLWShapes* Group) { doOnOSMLoaded(Group); };
  }
  return FOSMFile.get();
}

bool TLWShapesGroup::LoadFromOSMFile(const std::string& filename, TLWShapes* Group) {
  std::error_code ec;
  if (Group == nullptr || !std::filesystem::is_regular_file(filename, ec)) return false;
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  f->LoadFromFile(filename, Group, false);
  return true;
}

bool TLWShapesGroup::LoadFromOSMStream(TStream* Stream, TLWShapes* Group) {
  if (Group == nullptr || Stream == nullptr) return false;
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  f->LoadFromStream(Stream, Group, false);
  return true;
}

bool TLWShapesGroup::LoadFromOSMString(const std::string& Data, TLWShapes* Group) {
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  f->LoadFromString(Data, Group, false);
  return true;
}

void TLWShapesGroup::AbortOSM() {
  if (FOSMFile) FOSMFile->Abort();
}

bool TLWShapes::LoadFromOSMStream(TStream* Stream) { return FOwner && FOwner->LoadFromOSMStream(Stream, this); }

bool TLWShapes::LoadFromOSMString(const std::string& Data) { return FOwner && FOwner->LoadFromOSMString(Data, this); }

namespace {
// ".osm" and ".olt" files given to a group go to its manager's loader.
const bool kInstalled = [] {
  ShapesLoaders().Osm = [](TLWShapes& Group, const std::string& FileName) {
    return Group.owner() != nullptr && Group.owner()->LoadFromOSMFile(FileName, &Group);
  };
  return true;
}();
}  // namespace

}  // namespace orvane
