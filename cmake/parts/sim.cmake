# The simulated desk and the rcwcli host.
#
# The two simulated backends (libhnqiccard, libkvinterface) and the desk model
# they share (librcwsim) are built into <build>/rcwclient-sim, a folder of their own,
# and installed into <libdir>/rcwclient-sim, never beside the library.
# rcwcli, built beside the library, finds both from its own place.
find_package(nlohmann_json 3 QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  # A cross build searches the target's root only; the build machine's
  # header-only copy serves as well, from a folder that holds nothing else.
  find_path(RCW_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RCW_NLOHMANN_JSON_DIR)
    message(STATUS "No nlohmann-json3-dev: the simulated desk and rcwcli are not built")
    return()
  endif()
  file(COPY ${RCW_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/nlohmann-json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/nlohmann-json)
endif()

set(RCW_SIM_DIR ${CMAKE_BINARY_DIR}/rcwclient-sim)
set(RCW_SIM_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/rcwclient-sim)

# UTF-8 and code page 936, for the simulator and the tool.
add_library(rcw_cp936 STATIC ${PROJECT_SOURCE_DIR}/tools/cp936/cp936_${RCW_PLATFORM}.cpp)
set_target_properties(rcw_cp936 PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(rcw_cp936 PUBLIC ${PROJECT_SOURCE_DIR}/tools/cp936)

function(rcw_sim_output target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${RCW_SIM_DIR} RUNTIME_OUTPUT_DIRECTORY ${RCW_SIM_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")  # hnqiccard.dll, kvinterface.dll
  endif()
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
  if(NOT WIN32)
    # Each other beside them; DesAlgo in the library's folder, one up.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()
  endif()
  if(MINGW)
    target_link_options(${target} PRIVATE -Wl,--kill-at -static-libgcc -static-libstdc++)
  endif()
endfunction()

# The desk model, with the built-in demo scenario.
set(RCW_DEMO_SCENARIO_INC ${CMAKE_CURRENT_BINARY_DIR}/generated/demo_scenario.inc)
add_custom_command(OUTPUT ${RCW_DEMO_SCENARIO_INC}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/sim/scenarios/demo.json
          -DOUTPUT=${RCW_DEMO_SCENARIO_INC} -P ${PROJECT_SOURCE_DIR}/sim/embed.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/sim/scenarios/demo.json ${PROJECT_SOURCE_DIR}/sim/embed.cmake
  VERBATIM)
add_library(rcwsim SHARED sim/desk.cpp sim/scenario.cpp ${RCW_DEMO_SCENARIO_INC})
target_include_directories(rcwsim PUBLIC ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR}/include
                           PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_definitions(rcwsim PRIVATE SIM_DESK_BUILDING)
# The binding fields are enciphered with the DesAlgo that the library
# deciphers with.
target_link_libraries(rcwsim PRIVATE rcw_cp936 nlohmann_json::nlohmann_json DesAlgo)
rcw_sim_output(rcwsim)

add_library(sim_reader_driver SHARED sim/reader_driver.cpp)
add_library(sim_card_service SHARED sim/card_service.cpp)
foreach(target sim_reader_driver sim_card_service)
  target_link_libraries(${target} PRIVATE rcwsim)
  rcw_sim_output(${target})
endforeach()
set_target_properties(sim_reader_driver PROPERTIES OUTPUT_NAME hnqiccard)
set_target_properties(sim_card_service PROPERTIES OUTPUT_NAME kvinterface)
add_custom_target(simulator ALL DEPENDS sim_reader_driver sim_card_service)

install(TARGETS rcwsim sim_reader_driver sim_card_service
        LIBRARY DESTINATION ${RCW_SIM_INSTALL_DIR} RUNTIME DESTINATION ${RCW_SIM_INSTALL_DIR}
        COMPONENT simulator)
install(FILES sim/scenarios/demo.json DESTINATION ${RCW_SIM_INSTALL_DIR} COMPONENT simulator)

# rcwcli, beside the library in the build tree; it finds the library and the
# simulated backends from its own folder (installed: <bindir>/../<libdir>).
add_subdirectory(tools/calls)
add_executable(rcwcli tools/rcwcli/main.cpp tools/rcwcli/demo.cpp)
target_link_libraries(rcwcli PRIVATE rcw_calls)
target_compile_options(rcwcli PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
set_target_properties(rcwcli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(MINGW)
  target_link_options(rcwcli PRIVATE -static)
endif()
add_dependencies(rcwcli rcwclient simulator)
install(TARGETS rcwcli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
