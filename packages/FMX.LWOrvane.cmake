# Package FMX.LWOrvane: runtime and design-time package for the FMX framework.
# Subsystems 1 to 9. Each entry is a module: folder/ulwName(.h/.cpp, plus ulwName_*.cpp).
set(FMX_LWORVANE_FRAMEWORK FMX)
set(FMX_LWORVANE_MODULES
  # the platform stand-in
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
  # 1 core utilities
  core/ulwMapUtil
  core/ulwHttp
  # 2 tile engine
  tiles/vector_tile
  tiles/ulwNativeTileServer
  tiles/ulwTileHosts
  tiles/ulwThreadGraphics
  # 3 rendering
  rendering/lwPathData
  rendering/lwCanvas
  rendering/lwRecordingCanvas
  rendering/ulwGraphics
  # 4 vector shapes
  shapes/ulwNativeShape
  # 5 shape groups
  groups/ulwShapesGroup
  groups/ulwPropertyValue
  groups/ulwCartoStyles
  # 6 map control
  control/ulwOrvaneControl
  # 8 geodata formats
  formats/ulwMapFile
)
