# Copies SOURCE to TARGET for a file that holds secrets: the copy is readable and writable by
# its owner only from its creation on (made under the umask 077, then renamed into place); a
# target that already holds the same bytes is only narrowed.
#   cmake -DSOURCE=<file> -DTARGET=<file> -P copy_owner_only.cmake
file(READ ${SOURCE} content HEX)
if(EXISTS ${TARGET})
  file(READ ${TARGET} present HEX)
  if(present STREQUAL content)
    file(CHMOD ${TARGET} PERMISSIONS OWNER_READ OWNER_WRITE)
    return()
  endif()
endif()
set(partial ${TARGET}.partial)
file(REMOVE ${partial})
execute_process(COMMAND sh -c "umask 077 && exec cp -- \"$0\" \"$1\"" ${SOURCE} ${partial}
                RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "cannot copy ${SOURCE} to ${partial}")
endif()
file(CHMOD ${partial} PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME ${partial} ${TARGET})
