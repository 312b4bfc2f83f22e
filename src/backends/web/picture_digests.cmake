# Writes the header that gives the page the SHA-256 of each picture it
# ships: the page's pictures are fixed when it is built, and its recordings
# carry their digests as the window's do.
#   cmake -DGAME_DIR=... -DOUTPUT=... -P picture_digests.cmake
set(text "// Written by picture_digests.cmake from the pictures the page ships.\n#pragma once\n\n")
string(APPEND text "namespace updrift::web {\n\ninline constexpr const char* picture_digests[] = {\n")
foreach(name title.efx main.efx high.efx sprites.efx)
  file(SHA256 ${GAME_DIR}/${name} digest)
  string(APPEND text "    \"${digest}\",\n")
endforeach()
string(APPEND text "};\n\n}  // namespace updrift::web\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
