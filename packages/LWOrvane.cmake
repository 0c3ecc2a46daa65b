# Package LWOrvane: runtime and design-time package for the VCL framework (compiled with
# LW_VCL=1): the modules of FMX.LWOrvane built for the VCL framework, plus the VCL edition's own.
include(${CMAKE_CURRENT_LIST_DIR}/FMX.LWOrvane.cmake)
set(LWORVANE_FRAMEWORK VCL)
set(LWORVANE_MODULES
  ${FMX_LWORVANE_MODULES}
  # the VCL edition: image helpers and the GDI-style surface
  vcl/ulwVCLGraphics
  # the address edit that geocodes while the user types
  companions/ulwMapAdressEdit
)
# The desktop services for hosts belong to the FMX framework's package only.
list(REMOVE_ITEM LWORVANE_MODULES rendering/PlatformExtensions)
