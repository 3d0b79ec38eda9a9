# The CoolProp static library that tools/build_coolprop.sh builds and caches
# (CORVALE_COOLPROP_DIR). Defines the imported target corvale::coolprop and
# CORVALE_COOLPROP_DEFINITIONS (what the library was compiled with; a source
# that includes its headers must use the same). Without the folder the program
# is built with the built-in property models only.
set(CORVALE_HAVE_COOLPROP OFF)
if(CORVALE_COOLPROP_DIR)
  set(_lib "${CORVALE_COOLPROP_DIR}/lib/libCoolProp.a")
  if(NOT EXISTS "${_lib}" OR NOT EXISTS "${CORVALE_COOLPROP_DIR}/include/AbstractState.h")
    message(FATAL_ERROR "CORVALE_COOLPROP_DIR=${CORVALE_COOLPROP_DIR} holds no CoolProp build "
                        "(lib/libCoolProp.a, include/AbstractState.h). Run tools/build_coolprop.sh, "
                        "or leave CORVALE_COOLPROP_DIR empty for the built-in property models only.")
  endif()
  set(CORVALE_COOLPROP_DEFINITIONS "")
  if(EXISTS "${CORVALE_COOLPROP_DIR}/definitions.txt")
    file(STRINGS "${CORVALE_COOLPROP_DIR}/definitions.txt" CORVALE_COOLPROP_DEFINITIONS)
  endif()
  add_library(corvale_coolprop STATIC IMPORTED GLOBAL)
  set_target_properties(corvale_coolprop PROPERTIES
    IMPORTED_LOCATION "${_lib}"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;${CMAKE_DL_LIBS}")
  add_library(corvale::coolprop ALIAS corvale_coolprop)
  set(CORVALE_HAVE_COOLPROP ON)
  message(STATUS "CoolProp: ${CORVALE_COOLPROP_DIR}")
else()
  message(WARNING "CORVALE_COOLPROP_DIR is not set: building with the built-in property models only "
                  "(tools/setup.sh builds CoolProp and sets it).")
endif()
