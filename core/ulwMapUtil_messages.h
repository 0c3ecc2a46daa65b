#pragma once
// The map's numbered messages, in one place.
//
// Two families share the range 3024..3087:
// - map messages (kMsg..., 3030..3087) go to the control's observers through
//   TOrvaneControl::Notify and TOrvaneObserver::Send; each observer slot is named after its
//   message (kMsgShapeClick reaches OnMapShapeClick);
// - deferred messages (kDeferred..., 3024..3083) are posted to the control's deferred queue
//   TLwNotify (the VCL build posts the same codes to the control's window) and handled on a
//   later animation tick by the control's LW_... handlers.
// A few codes mean one thing to the observers and another to the deferred queue (3058, 3061,
// 3062): the name says which family a call site means.
#include <cstdint>

namespace orvane {

// ---- Map messages, to the observers ----
constexpr uint32_t kFirstObserverCode = 3030;
constexpr uint32_t kLastObserverCode = 3087;

constexpr uint32_t kMsgMapFree = 3030;            // the map is being freed
constexpr uint32_t kMsgMove = 3031;               // the map moved
constexpr uint32_t kMsgBounds = 3032;             // the view's bounds were set
constexpr uint32_t kMsgResize = 3033;             // the view was resized
constexpr uint32_t kMsgZoom = 3034;               // the zoom changed
constexpr uint32_t kMsgTileServer = 3035;         // the base tile provider was selected
constexpr uint32_t kMsgAddRoute = 3036;           // a route was added
constexpr uint32_t kMsgErrorRoute = 3037;         // a route request failed
constexpr uint32_t kMsgChangeRoute = 3038;        // a route changed
constexpr uint32_t kMsgStartMove = 3040;          // a move of the map started
constexpr uint32_t kMsgEndMove = 3041;            // a move of the map ended
constexpr uint32_t kMsgRotation = 3042;           // the rotation angle changed
constexpr uint32_t kMsgMouseMove = 3043;          // the pointer moved over the map
constexpr uint32_t kMsgMouseClick = 3044;         // a click on the map
constexpr uint32_t kMsgAnimation = 3045;          // an animation step
constexpr uint32_t kMsgShapeClick = 3046;         // a click on a shape
constexpr uint32_t kMsgShapeRightClick = 3047;    // a right click on a shape
constexpr uint32_t kMsgShapeDragStart = 3048;     // a shape drag started
constexpr uint32_t kMsgShapeDrag = 3049;          // a shape is being dragged
constexpr uint32_t kMsgShapeDragEnd = 3050;       // a shape drag ended
constexpr uint32_t kMsgShapeDblClick = 3051;      // a double click on a shape
constexpr uint32_t kMsgShapeMouseOut = 3052;      // the pointer left a shape
constexpr uint32_t kMsgShapeMouseOver = 3053;     // the pointer entered a shape
constexpr uint32_t kMsgShapeMove = 3054;          // a shape moved
constexpr uint32_t kMsgLoad = 3055;               // a group finished loading
constexpr uint32_t kMsgShapeDescription = 3056;   // a shape's description changed
constexpr uint32_t kMsgShapeHint = 3057;          // a shape's hint changed
constexpr uint32_t kMsgShapeFree = 3058;          // a shape is being freed
constexpr uint32_t kMsgMapPaint = 3059;           // the tiles were painted
constexpr uint32_t kMsgShapesPaint = 3060;        // the shapes were painted
constexpr uint32_t kMsgHiResChange = 3061;        // the high-resolution setting changed
constexpr uint32_t kMsgShapesChange = 3062;       // shapes changed (a repaint of the shapes)
constexpr uint32_t kMsgActiveChange = 3063;       // the map became active or inactive
constexpr uint32_t kMsgShapeProperties = 3064;    // a shape's or group's property changed
constexpr uint32_t kMsgChangeBounds = 3067;       // the bounds changed
constexpr uint32_t kMsgShapePathChange = 3068;    // a line's path changed
constexpr uint32_t kMsgCompleteTiles = 3069;      // every asked tile was drawn
constexpr uint32_t kMsgShapeMouseDown = 3072;     // a button went down on a shape
constexpr uint32_t kMsgShapeMouseUp = 3073;       // a button went up on a shape
constexpr uint32_t kMsgShapesOSMLoad = 3074;      // OpenStreetMap shapes were loaded
constexpr uint32_t kMsgMouseDown = 3075;          // a button went down on the map
constexpr uint32_t kMsgMouseUp = 3076;            // a button went up on the map
constexpr uint32_t kMsgScreenShots = 3077;        // off-screen screenshots were taken
constexpr uint32_t kMsgMapFitBounds = 3078;       // the view was fitted to an object's bounds
constexpr uint32_t kMsgShapeLongClick = 3080;     // a long click on a shape
constexpr uint32_t kMsgShapeLongPress = 3081;     // a long press on a shape
constexpr uint32_t kMsgMouseStop = 3082;          // the pointer stopped over the map
constexpr uint32_t kMsgFocus = 3084;              // a shape was focused
constexpr uint32_t kMsgLoadGraphic = 3085;        // the shared image pool delivered pictures
constexpr uint32_t kMsgShapeOverIntent = 3086;    // the pointer stopped over a shape
constexpr uint32_t kMsgTileServerChanged = 3087;  // the base provider's cache name changed

// ---- Deferred messages, to the control's deferred queue ----
constexpr uint32_t kDeferredRepaint = 3024;         // carried out at once, never queued
constexpr uint32_t kDeferredBounds = 3025;          // raise OnChangeMapBounds
constexpr uint32_t kDeferredHideHint = 3026;        // hide the hover hint
constexpr uint32_t kDeferredLoad = 3027;            // a group was loaded (queued every time)
constexpr uint32_t kDeferredDirection = 3028;       // a route was found
constexpr uint32_t kDeferredFitBounds = 3029;       // fit the view to an object's bounds
constexpr uint32_t kDeferredReload = 3058;          // reload
constexpr uint32_t kDeferredCenter = 3061;          // apply a delayed centre
constexpr uint32_t kDeferredLocationChange = 3062;  // the location changed
constexpr uint32_t kDeferredPanTo = 3065;           // pan to a shape
constexpr uint32_t kDeferredShowAll = 3070;         // show a shape whole
constexpr uint32_t kDeferredShowHint = 3071;        // show a shape's hint
constexpr uint32_t kDeferredSetRotation = 3079;     // put the rotation back to 0
constexpr uint32_t kDeferredFocus = 3083;           // a shape was brought to front

}  // namespace orvane
