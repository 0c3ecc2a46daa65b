// The shape manager's OpenStreetMap loader and the groups' OpenStreetMap loads.
#include <filesystem>

#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"

namespace orvane {

TOSMFile* TLWShapesGroup::OSMFile() {
  if (!FOSMFile) {
    FOSMFile = std::make_unique<TOSMFile>();
    FOSMFile->FClearAfterToShapes = true;
    // A file not read whole is reported as the other readers report theirs: through OnLoadError,
    // with the group and the reason, once the group has announced what was read.
    FOSMFile->FOnParse = [this](TLWShapes* Group) {
      doOnOSMLoaded(Group);
      if (Group != nullptr && !FOSMFile->FLastError.empty() && OnLoadError) {
        const TOnLoadText onError = OnLoadError;
        onError(Group, FOSMFile->FLastError);
      }
    };
  }
  return FOSMFile.get();
}

namespace {
// A load whose source was refused at once (no read started) is reported there and then; one
// that started reports at its end (FOnParse). Answers whether the source was recognised.
template <typename Load>
bool startOSMLoad(TLWShapesGroup& Manager, TOSMFile& File, TLWShapes* Group, Load&& load) {
  const bool recognised = load();
  if (File.isReadyToLoad() && !File.FLastError.empty() && Manager.OnLoadError) {
    const TOnLoadText onError = Manager.OnLoadError;
    onError(Group, File.FLastError);
  }
  return recognised;
}
}  // namespace

bool TLWShapesGroup::LoadFromOSMFile(const std::string& filename, TLWShapes* Group) {
  std::error_code ec;
  if (Group == nullptr || !std::filesystem::is_regular_file(filename, ec)) return false;
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  return startOSMLoad(*this, *f, Group, [&] { return f->LoadFromFile(filename, Group, false); });
}

bool TLWShapesGroup::LoadFromOSMStream(TStream* Stream, TLWShapes* Group) {
  if (Group == nullptr || Stream == nullptr) return false;
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  return startOSMLoad(*this, *f, Group, [&] { return f->LoadFromStream(Stream, Group, false); });
}

bool TLWShapesGroup::LoadFromOSMString(const std::string& Data, TLWShapes* Group) {
  TOSMFile* f = OSMFile();
  if (!f->isReadyToLoad()) return false;
  return startOSMLoad(*this, *f, Group, [&] { return f->LoadFromString(Data, Group, false); });
}

void TLWShapesGroup::AbortOSM() {
  if (FOSMFile) FOSMFile->Abort();
}

bool TLWShapes::LoadFromOSMStream(TStream* Stream) { return FOwner && FOwner->LoadFromOSMStream(Stream, this); }

bool TLWShapes::LoadFromOSMString(const std::string& Data) { return FOwner && FOwner->LoadFromOSMString(Data, this); }

namespace {
// ".osm" and ".olt" files given to a group go to its manager's loader.
const bool kOsmReaderInstalled = [] {
  ShapesLoaders().Osm = [](TLWShapes& Group, const std::string& FileName) {
    return Group.owner() != nullptr && Group.owner()->LoadFromOSMFile(FileName, &Group);
  };
  return true;
}();
}  // namespace

}  // namespace orvane
