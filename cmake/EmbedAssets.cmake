# Compresses every file of the web build into a generated lookup table, and the icon into a
# byte array. The depfile lists every file read, so any change of the web build re-embeds it.
set(ZV_EMBEDDED_TABLE_CPP "${ZV_GENERATED_DIR}/embedded_assets_table.cpp")
add_custom_command(
  OUTPUT "${ZV_EMBEDDED_TABLE_CPP}"
  COMMAND embed_assets table "${ZV_STATIC_DIR}" "${ZV_EMBEDDED_TABLE_CPP}"
          "${ZV_EMBEDDED_TABLE_CPP}.d"
  DEPENDS embed_assets "${ZV_WEB_STAMP}"
  DEPFILE "${ZV_EMBEDDED_TABLE_CPP}.d"
  COMMENT "Embedding the web interface"
  VERBATIM)

set(ZV_EMBEDDED_ICON_CPP "${ZV_GENERATED_DIR}/embedded_icon.cpp")
add_custom_command(
  OUTPUT "${ZV_EMBEDDED_ICON_CPP}"
  COMMAND embed_assets bytes zv::assets::kIconPng "${CMAKE_SOURCE_DIR}/assets/icon.png"
          "${ZV_EMBEDDED_ICON_CPP}"
  DEPENDS embed_assets "${CMAKE_SOURCE_DIR}/assets/icon.png"
  COMMENT "Embedding the icon"
  VERBATIM)
