# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the finished .deb. CPack gives a package that installs a shared library under
# /usr/lib maintainer scripts that run ldconfig; the program's libraries are private (found by
# RUNPATH and by dlopen through it, never in ldconfig's cache), so they go. The sections that only
# name the compiler (.comment) are left out as Debian's own packages leave them out.
foreach(deb ${CPACK_PACKAGE_FILES})
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${tree}/usr/*")
  foreach(file ${files})
    execute_process(COMMAND file -b "${file}" OUTPUT_VARIABLE kind)
    if(kind MATCHES "^ELF " AND NOT IS_SYMLINK "${file}")
      execute_process(COMMAND objcopy --remove-section=.comment "${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  # The files' sums changed with their sections.
  execute_process(COMMAND sh -c "find usr -type f -exec md5sum {} + | LC_ALL=C sort -k 2 > DEBIAN/md5sums"
                  WORKING_DIRECTORY "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
