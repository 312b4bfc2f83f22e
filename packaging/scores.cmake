# The score server's package, updrift-scores, included before CPack so that
# its settings join the game's:
#   bin/                       updrift-scores
#   share/updrift-scores/      its own copy of the four pictures, which it
#                              replays games with: a server needs no window,
#                              so it does without the game's package
#   share/man/man1/            its man page
#   share/doc/updrift-scores/  copyright, changelog, SCORES.md
#   /lib/systemd/system/       updrift-scores.service, shipped disabled, and
#                              maintainer scripts for it (scores-scripts/)
#   /etc/default/              updrift-scores, the service's options
# The last two belong to the system, outside any prefix: only the package
# puts them there, never an install under a prefix of one's own.
set(UPDRIFT_SCORES_PROGRAM
  ${CPACK_PACKAGING_INSTALL_PREFIX}/${UPDRIFT_INSTALL_SERVER_DIR}/updrift-scores)
set(UPDRIFT_SCORES_DEFAULTS_FILE /etc/default/updrift-scores)
set(UPDRIFT_SCORES_DATABASE /var/lib/updrift-scores/scores.db)
set(UPDRIFT_SCORES_PACKAGE_DIR ${UPDRIFT_PACKAGE_DIR}/scores)

configure_file(man/updrift-scores.1 ${UPDRIFT_SCORES_PACKAGE_DIR}/updrift-scores.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/docs/SCORES.md ${UPDRIFT_SCORES_PACKAGE_DIR}/SCORES.md COPYONLY)
set(UPDRIFT_SCORES_COMPRESSED "")
foreach(file updrift-scores.1 SCORES.md)
  add_custom_command(
    OUTPUT ${UPDRIFT_SCORES_PACKAGE_DIR}/${file}.gz
    COMMAND gzip -9nf -k ${UPDRIFT_SCORES_PACKAGE_DIR}/${file}
    DEPENDS ${UPDRIFT_SCORES_PACKAGE_DIR}/${file}
    VERBATIM)
  list(APPEND UPDRIFT_SCORES_COMPRESSED ${UPDRIFT_SCORES_PACKAGE_DIR}/${file}.gz)
endforeach()
add_custom_target(scores_package_files ALL DEPENDS ${UPDRIFT_SCORES_COMPRESSED})
configure_file(updrift-scores.service.in ${UPDRIFT_SCORES_PACKAGE_DIR}/updrift-scores.service @ONLY)
# What lies in /etc is the administrator's: dpkg keeps their changes.
file(CONFIGURE OUTPUT ${UPDRIFT_SCORES_PACKAGE_DIR}/control/conffiles
  CONTENT "@UPDRIFT_SCORES_DEFAULTS_FILE@\n" @ONLY)

install(TARGETS updrift-scores RUNTIME DESTINATION ${UPDRIFT_INSTALL_SERVER_DIR} COMPONENT scores)
install(FILES ${UPDRIFT_INSTALL_PICTURES} DESTINATION ${UPDRIFT_INSTALL_SERVER_DATA_DIR}
  COMPONENT scores)
install(FILES ${UPDRIFT_SCORES_PACKAGE_DIR}/updrift-scores.1.gz DESTINATION share/man/man1
  COMPONENT scores)
install(FILES copyright ${UPDRIFT_PACKAGE_DIR}/changelog.gz
  ${UPDRIFT_SCORES_PACKAGE_DIR}/SCORES.md.gz
  DESTINATION share/doc/updrift-scores COMPONENT scores)
# EXCLUDE_FROM_ALL: installed only when the component is asked for by name,
# as CPack asks for each package's.
install(FILES ${UPDRIFT_SCORES_PACKAGE_DIR}/updrift-scores.service DESTINATION /lib/systemd/system
  COMPONENT scores EXCLUDE_FROM_ALL)
install(FILES updrift-scores.default DESTINATION /etc/default RENAME updrift-scores
  COMPONENT scores EXCLUDE_FROM_ALL)

set(CPACK_DEBIAN_SCORES_PACKAGE_NAME updrift-scores)
set(CPACK_DEBIAN_SCORES_PACKAGE_SECTION net)
# The maintainer scripts do what debhelper's would for a unit shipped
# disabled: tell systemd, restart on upgrade what runs, stop on removal, and
# remove an administrator's links on purge.
set(CPACK_DEBIAN_SCORES_PACKAGE_CONTROL_EXTRA ${UPDRIFT_SCORES_PACKAGE_DIR}/control/conffiles
  ${CMAKE_CURRENT_SOURCE_DIR}/scores-scripts/postinst ${CMAKE_CURRENT_SOURCE_DIR}/scores-scripts/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/scores-scripts/postrm)
set(CPACK_DEBIAN_SCORES_DESCRIPTION
  "high-score table for Updrift, as a web service
The server keeps a high-score table for a community of Updrift players. A
game is sent as the recording the game makes of it; the server replays it
with the game's own pictures, and each round the replay finishes enters the
table with the score the replay gives, so that no score is taken on trust.
.
It serves the table as JSON and as a plain web page, and each game's
recording to be watched. A systemd unit, shipped disabled, runs it as a
user of its own on 127.0.0.1:8080, for a reverse proxy to put on the web.")
