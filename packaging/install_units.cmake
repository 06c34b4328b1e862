# Runs at install time, so that the units name the binaries where `cmake --install --prefix` (or the
# package) puts them. Set before: MORVA_UNIT_SOURCE, MORVA_BINDIR, MORVA_DOCDIR (relative to the prefix).
set(BINDIR "${CMAKE_INSTALL_PREFIX}/${MORVA_BINDIR}")
set(DOCDIR "${CMAKE_INSTALL_PREFIX}/${MORVA_DOCDIR}")
foreach(kind system user)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/morva-units/${kind}/morva-headless.service")
  configure_file("${MORVA_UNIT_SOURCE}/${kind}/morva-headless.service.in" "${out}" @ONLY)
  file(INSTALL "${out}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/${kind}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
