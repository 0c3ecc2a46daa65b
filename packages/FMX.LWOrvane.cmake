# Package FMX.LWOrvane: runtime and design-time package for the FMX framework.
# Subsystems 1 to 9. Each entry is a module: folder/ulwName(.h/.cpp, plus ulwName_*.cpp).
set(FMX_LWORVANE_FRAMEWORK FMX)
set(FMX_LWORVANE_MODULES
  platform/lwSysUtils
  platform/lwEncoding
  platform/lwClock
  platform/lwThreads
  platform/lwDispatcher
  platform/lwStringList
  platform/lwStreams
  platform/lwDateUtils
  platform/lwBitmap
  platform/lwImageCodecs
  platform/lwNetUtils
  core/ulwMapUtil
  core/ulwHttp
  formats/ulwMapFile
  groups/ulwShapesGroup
  groups/ulwPropertyValue
  groups/ulwCartoStyles
  shapes/ulwNativeShape
  rendering/lwPathData
  rendering/lwCanvas
  rendering/lwRecordingCanvas
  rendering/ulwGraphics
  control/ulwOrvaneControl
  tiles/vector_tile
  tiles/ulwNativeTileServer
  tiles/ulwTileHosts
  tiles/ulwThreadGraphics
)
