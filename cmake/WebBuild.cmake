# Builds the web interface into backend/static when its sources change.
set(ZV_WEB_DIR "${CMAKE_SOURCE_DIR}/web")
set(ZV_WEB_STAMP "${ZV_STATIC_DIR}/index.html")

if(ZV_BUILD_WEB)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  file(GLOB_RECURSE zv_web_sources CONFIGURE_DEPENDS
       "${ZV_WEB_DIR}/src/*" "${ZV_WEB_DIR}/static/*")
  add_custom_command(
    OUTPUT "${ZV_WEB_STAMP}"
    COMMAND "${CMAKE_COMMAND}" -E env "ZV_NPM=${NPM_EXECUTABLE}"
            sh "${CMAKE_SOURCE_DIR}/scripts/build-web.sh"
    WORKING_DIRECTORY "${ZV_WEB_DIR}"
    DEPENDS ${zv_web_sources}
            "${ZV_WEB_DIR}/package.json" "${ZV_WEB_DIR}/package-lock.json"
            "${ZV_WEB_DIR}/svelte.config.js" "${ZV_WEB_DIR}/vite.config.ts"
            "${CMAKE_SOURCE_DIR}/scripts/build-web.sh"
    COMMENT "Building the web interface"
    VERBATIM)
endif()
add_custom_target(web_build DEPENDS "${ZV_WEB_STAMP}")
