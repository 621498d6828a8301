# Build additions of the CoaXPress module, included by the HAL stand-in's CMakeLists with the
# HAL target in VEXA_HAL_TARGET: embeds the simulated camera's GenICam description and links
# zlib, with which the camera zips it.
set(VEXA_CXP_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(xml ${VEXA_CXP_MODULE_DIR}/camera/VexaSimCxpCamera.xml)
set(embedded ${CMAKE_CURRENT_BINARY_DIR}/VexaSimCxpCameraXml.cpp)
add_custom_command(OUTPUT ${embedded}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${xml} -DOUTPUT=${embedded} -DSYMBOL=kVexaSimCxpCameraXml
          -P ${VEXA_CXP_MODULE_DIR}/EmbedFile.cmake
  DEPENDS ${xml} ${VEXA_CXP_MODULE_DIR}/EmbedFile.cmake
  COMMENT "Embedding the simulated camera's GenICam description")
target_sources(${VEXA_HAL_TARGET} PRIVATE ${embedded})
target_link_libraries(${VEXA_HAL_TARGET} PRIVATE ZLIB::ZLIB)
