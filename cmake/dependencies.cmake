# Third-party code comes only from Debian packages. The Linux build uses the
# packaged libraries; the Windows cross build uses the same header-only parts,
# reached through a folder of links so that the rest of /usr/include (the Linux
# system headers) stays out of the mingw compiler's view.
add_library(kestrova_deps INTERFACE)
add_library(kestrova_system_libs INTERFACE)

if(WIN32)
  set(KESTROVA_HOST_INCLUDE "${CMAKE_BINARY_DIR}/host-include")
  file(MAKE_DIRECTORY "${KESTROVA_HOST_INCLUDE}")
  foreach(dir boost nlohmann CLI spdlog fmt stb)
    if(NOT EXISTS "/usr/include/${dir}")
      message(FATAL_ERROR "/usr/include/${dir} is missing; run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK "/usr/include/${dir}" "${KESTROVA_HOST_INCLUDE}/${dir}" SYMBOLIC)
  endforeach()
  target_include_directories(kestrova_deps SYSTEM INTERFACE "${KESTROVA_HOST_INCLUDE}")
  target_compile_definitions(kestrova_deps INTERFACE
    SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
    BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(kestrova_system_libs INTERFACE
    ws2_32 mswsock iphlpapi bcrypt shell32 ole32 uuid user32 gdi32 advapi32)
else()
  find_package(Boost 1.81 REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(fmt REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(Threads REQUIRED)
  find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
  find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h REQUIRED)
  find_library(TURBOJPEG_LIBRARY turbojpeg REQUIRED)
  target_include_directories(kestrova_deps SYSTEM INTERFACE
    ${Boost_INCLUDE_DIRS} ${STB_INCLUDE_DIR} ${TURBOJPEG_INCLUDE_DIR})
  target_compile_definitions(kestrova_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(kestrova_deps INTERFACE
    nlohmann_json::nlohmann_json CLI11::CLI11 spdlog::spdlog fmt::fmt)
  target_link_libraries(kestrova_system_libs INTERFACE
    OpenSSL::Crypto ${TURBOJPEG_LIBRARY} Threads::Threads)
endif()
