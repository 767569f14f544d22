# Under qemu the target's code page converters are the arm64 C library's
# gconv modules, which the cross sysroot lacks. This run hides them behind a
# loader prefix of its own: the binding error line must then carry the raw
# code page 936 text, and everything else behave as usual.
if(CMAKE_CROSSCOMPILING AND RCW_CROSS_SYSROOT AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu")
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/prefix_without_converter)
  set(gconv ${prefix}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/gconv)
  # qemu looks a path up under the prefix first, then on the build machine:
  # empty module lists shadow the real ones, the loader comes from the sysroot.
  file(MAKE_DIRECTORY ${gconv}/gconv-modules.d)
  file(TOUCH ${gconv}/gconv-modules ${gconv}/gconv-modules.cache)
  file(CREATE_LINK ${RCW_CROSS_SYSROOT}/lib ${prefix}/lib SYMBOLIC)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  rcw_add_test(NAME binding_without_converter
               COMMAND ${emulator} -L ${prefix} $<TARGET_FILE:binding_test>
               ENVIRONMENT RCW_TEST_NO_CONVERTER=1)
endif()
