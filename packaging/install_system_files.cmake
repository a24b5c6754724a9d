# Runs at install time (cmake --install, cpack): the systemd units and the
# configuration file. Their place depends on the prefix, which is known only
# then: /usr (the package) puts the configuration into /etc, as
# GNUInstallDirs does; any other prefix into PREFIX/etc, so that an install
# as an ordinary user writes nowhere else. The units name the program and the
# configuration file by these absolute paths.
#
# Set by the caller: QUORVANE_PACKAGING_SOURCE_DIR, QUORVANE_PACKAGING_BINARY_DIR,
# QUORVANE_INSTALL_BINDIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(QUORVANE_BIN_DIR ${CMAKE_INSTALL_PREFIX}/${QUORVANE_INSTALL_BINDIR})

set(staged ${QUORVANE_PACKAGING_BINARY_DIR}/units)
set(QUORVANE_UNIT quorvane-service)
set(QUORVANE_DESCRIPTION "Quorvane bookmark service")
set(QUORVANE_CONFIG_FILE ${etc}/quorvane/quorvane-service.conf)
configure_file(${QUORVANE_PACKAGING_SOURCE_DIR}/quorvane-service.service.in
               ${staged}/quorvane-service.service @ONLY)
# One more instance per configuration file /etc/quorvane/NAME.conf, for
# several instances on one machine behind a load balancer.
set(QUORVANE_UNIT "quorvane-service@NAME")
set(QUORVANE_DESCRIPTION "Quorvane bookmark service, instance %i")
set(QUORVANE_CONFIG_FILE ${etc}/quorvane/%i.conf)
configure_file(${QUORVANE_PACKAGING_SOURCE_DIR}/quorvane-service.service.in
               ${staged}/quorvane-service@.service @ONLY)

file(INSTALL ${staged}/quorvane-service.service ${staged}/quorvane-service@.service
     DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
# An existing file is the administrator's: cmake --install leaves it (the
# package's copy is a conffile, which dpkg looks after).
if(NOT EXISTS "$ENV{DESTDIR}${etc}/quorvane/quorvane-service.conf")
  file(INSTALL ${QUORVANE_PACKAGING_SOURCE_DIR}/quorvane-service.conf DESTINATION ${etc}/quorvane)
endif()
