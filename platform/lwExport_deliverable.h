// The deliverable a translation unit is compiled for: LW_VCL is 1 for LWOrvane (the VCL edition)
// and 0 for FMX.LWOrvane, and class layouts in the public headers depend on it, so a program is
// compiled with the value of the library it links. platform/lwExport.h reads this header when
// LW_VCL is not defined. In the source tree the build defines it, for the library and for whatever
// links one of the deliverables' targets; an installed deliverable carries its own copy of this
// header instead, which defines it (cmake/lwExport_deliverable.h.in).
#pragma once

#ifndef LW_VCL
#error "LW_VCL is not defined: compile with LW_VCL=0 for FMX.LWOrvane or LW_VCL=1 for LWOrvane (linking the deliverable's CMake target defines it)"
#endif
