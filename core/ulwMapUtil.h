// The core utilities of the map library, every topic in one include: shared records and
// enumerations, number and text conversions, the world state and its Web-Mercator projection,
// plane geometry, configuration globals, dates and files, colours, internet helpers, text readers,
// the threaded timer and locked lists, geodesy, projections and location codes, and the map
// observer. Library code includes the narrow header of the topic it uses.
#pragma once

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_timer.h"
#include "core/ulwMapUtil_world.h"
