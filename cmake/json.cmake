# nlohmann-json, for the simulator, rcwcli and their tests. Without it those
# are not built (each checks for the target nlohmann_json::nlohmann_json).
find_package(nlohmann_json 3 QUIET)
if(TARGET nlohmann_json::nlohmann_json)
  # Seen by every folder, as a find in this one would not be.
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES IMPORTED_GLOBAL TRUE)
else()
  # A cross build searches the target's root only; the build machine's
  # header-only copy serves as well, from a folder that holds nothing else.
  find_path(RCW_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(RCW_NLOHMANN_JSON_DIR)
    file(COPY ${RCW_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${PROJECT_BINARY_DIR}/nlohmann-json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/nlohmann-json)
  endif()
endif()
