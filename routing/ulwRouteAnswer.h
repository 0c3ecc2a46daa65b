// The answer of a routing service read as JSON, by member name: the JSON tree of the core
// (core/lwtJSON_tree.h) under the name the routing adapters use.
#pragma once

#include "core/lwtJSON_tree.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

using TLWRouteAnswer = TLWJsonTree;

}  // namespace orvane
ORVANE_PUBLIC_END
