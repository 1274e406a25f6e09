# Copies SRC to DST unless DST exists: a user's table is never overwritten.
if(NOT EXISTS "${DST}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
