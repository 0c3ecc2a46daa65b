# Package FMX.LWOrvane: runtime and design-time package for the FMX framework.
# Each entry is a module: folder/ulwName.h, its .cpp if any, and its topic files ulwName_*.cpp
# and ulwName_*.h. Folders and who may include whom: docs/architecture.md.
set(FMX_LWORVANE_FRAMEWORK FMX)
set(FMX_LWORVANE_MODULES
  # the platform stand-in
  platform/lwExport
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
  platform/lwRuntimeLibrary
  platform/ui/lwUI
  # core utilities
  core/ulwMapUtil
  core/ulwGeoHash
  core/ulwOpenLocationCode
  core/ulwHttp
  core/ulwrstar_tree
  core/ulwDisplayMapTiles
  core/lwtXml
  core/lwtJSON
  # tile engine
  tiles/vector_tile
  tiles/ulwNativeTileServer
  tiles/ulwTileHosts
  tiles/ulwThreadGraphics
  tiles/ulwMapZip
  tiles/ulwBingRest
  tiles/ulwOverlayTileLayer
  tiles/ulwDownLoadTiles
  # drawing surface
  rendering/lwPathData
  rendering/lwCanvas
  rendering/ulwGraphics
  # heat-map raster
  rendering/ulwHeatmap
  # desktop services for hosts (this framework only)
  rendering/PlatformExtensions
  # HTML-subset text
  rendering/kvHTMLGraphics
  # vector-tile style engine
  rendering/ulwVectorExpressions
  rendering/ulwVectorPaint
  rendering/ulwVectorStyles
  # vector shapes
  shapes/ulwNativeShape
  shapes/ulwRStarTree
  # shape groups, style sheets and the property bag
  groups/ulwShapesGroup
  groups/ulwPropertyValue
  groups/ulwCartoStyles
  groups/ulwGeoJSONGeometryParser
  groups/ulwGeofences
  # map control
  control/ulwOrvaneControl
  control/ulwMapComponents
  control/ulwRegister
  control/ulwOffScreenScreenShot
  # layers: the layer base and its answer cache
  layers/ulwNativeLayer
  # the street-level imagery coverage layer and its client
  layers/ulwMapillary
  # map furniture: the graticule, the scale bar with its compass and radius scale
  furniture/ulwGraticule
  furniture/ulwNativeScaleMap
  # interactive tools: measuring, line editors, path drawing, selection area, grids, snapping
  tools/ulwNativeMeasureMap
  tools/ulwEditNativeLine
  tools/ulwDrawPath
  tools/ulwSelectionArea
  tools/ulwGrids
  tools/ulwSnapDrag
  tools/ulwNativeFreeHand
  # companions: mini map, zoom bar, legend panel
  companions/ulwZoomBarComponent
  companions/ulwLegendComponent
  companions/ulwNativeMiniMap
  # geodata formats
  formats/ulwMapFile
  formats/ulwMapGPXParser
  formats/ulwMapGeoJsonParser
  formats/ulwMapKMLParser
  formats/ulwWKTObjects
  formats/ulwWKTParser
  formats/ulwWKTShapes
  # web services
  services/ulwOpenWeather
  services/ulwGeocoders
  services/ulwOpenMapQuestServices
  services/ulwgeoLocalise
  services/ulwRouting
  services/ulwPlaces
  services/ulwBingServices
  services/ulwOverPass
  services/ulwBoundary
  services/ulwDirections
  services/ulwStreetView
  services/ulwPanoramio
  services/ulwPTV
  services/ulwGoogle
  services/ulwAirQuality
  services/ulwTomTom
  # route model, routing-engine adapters and route geometry decoders
  routing/ulwRoutePath
  routing/ulwRouteAnswer
  routing/ulwRouteAdapter
  routing/FlexiblePolyline
  routing/ReHere
  routing/RePTV
  routing/ReTomTom
  routing/ReOpenStreetMap
  routing/ReMapBox
  routing/ReValhalla
  # OpenStreetMap elements, stores and files
  osm/ulwOSM
)
