# Package LWOrvane: runtime and design-time package for the VCL framework (compiled with LW_VCL=1).
# Subsystems 1 to 9 built for the VCL framework (the same modules as FMX.LWOrvane), plus
# subsystem 10.
include(${CMAKE_CURRENT_LIST_DIR}/FMX.LWOrvane.cmake)
set(LWORVANE_FRAMEWORK VCL)
set(LWORVANE_MODULES
  ${FMX_LWORVANE_MODULES}
  # 10 VCL edition
  vcl/ulwVCLGraphics
)
