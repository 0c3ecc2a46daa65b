# Package LWOrvane: runtime and design-time package for the VCL framework (compiled with LW_VCL=1).
# Subsystems 1 to 9 built for the VCL framework, plus subsystem 10.
set(LWORVANE_FRAMEWORK VCL)
set(LWORVANE_MODULES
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
  vcl/ulwVCLGraphics
)
