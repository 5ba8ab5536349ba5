# Installs the build into a fresh prefix and checks what a user gets there:
# the programs, lorvane as a link to dexar that starts the detail-listing
# personality, the version screen naming the compiler that built it, the
# platform it was built for and the build date, and the manual pages
# compressed from their sources.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DCOMPILER_ID=GNU
#         -DCOMPILER_VERSION=12.2.0 -DTARGET_SYSTEM=Linux -DTARGET_PROCESSOR=x86_64
#         -DBUILD_DATE="Dec 18 2026" -P check_install.cmake

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE complaints)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${complaints}")
endif()

function(fail what)
  message(FATAL_ERROR "installed tree under ${PREFIX}: ${what}")
endfunction()

foreach(program dexar tralex)
  if(NOT EXISTS ${PREFIX}/bin/${program} OR IS_SYMLINK ${PREFIX}/bin/${program})
    fail("bin/${program} is missing or not a program")
  endif()
endforeach()

# A relative link, so that the tree can be moved (and packed) as it is.
if(NOT IS_SYMLINK ${PREFIX}/bin/lorvane)
  fail("bin/lorvane is not a link")
endif()
file(READ_SYMLINK ${PREFIX}/bin/lorvane target)
if(NOT target STREQUAL "dexar")
  fail("bin/lorvane points at '${target}', not at 'dexar'")
endif()

# Started through the link with no arguments, the program shows Lorvane's
# usage screen on standard output.
execute_process(COMMAND ${PREFIX}/bin/lorvane RESULT_VARIABLE status OUTPUT_VARIABLE usage ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT usage MATCHES "^Lorvane ")
  fail("bin/lorvane did not start as Lorvane (status ${status}):\n${usage}")
endif()

# The build line: the compiler's name, its major and minor version as
# "%d.%02d", the system and processor built for, and the date of the build.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" version "${COMPILER_VERSION}")
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
if(minor LESS 10)
  set(minor "0${minor}")
endif()
if(COMPILER_ID STREQUAL "GNU")
  set(compiler gcc)
elseif(COMPILER_ID MATCHES "Clang")
  set(compiler clang)
else()
  set(compiler "C++ compiler")
endif()
if(TARGET_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(processor x86-64)
elseif(TARGET_PROCESSOR MATCHES "^i[3-6]86$")
  set(processor x86)
elseif(TARGET_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(processor aarch64)
elseif(TARGET_PROCESSOR MATCHES "^arm")
  set(processor arm)
else()
  set(processor ${TARGET_PROCESSOR})
endif()
set(build_line "Compiled with ${compiler} ${major}.${minor} for ${TARGET_SYSTEM} (${processor}) on ${BUILD_DATE}.\n")
execute_process(COMMAND ${PREFIX}/bin/dexar -v RESULT_VARIABLE status OUTPUT_VARIABLE screen ERROR_QUIET)
string(FIND "${screen}" "${build_line}" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  fail("dexar -v does not show the line\n  ${build_line}in its version screen (status ${status}):\n${screen}")
endif()

foreach(page dexar lorvane tralex)
  set(installed ${PREFIX}/share/man/man1/${page}.1.gz)
  if(NOT EXISTS ${installed})
    fail("share/man/man1/${page}.1.gz is missing")
  endif()
  execute_process(COMMAND gzip -dc ${installed} RESULT_VARIABLE status OUTPUT_VARIABLE text)
  file(READ ${SOURCE_DIR}/docs/${page}.1 source)
  if(NOT status EQUAL 0 OR NOT text STREQUAL source)
    fail("share/man/man1/${page}.1.gz is not docs/${page}.1 compressed")
  endif()
endforeach()

foreach(doc copyright changelog.Debian.gz dexar.doc)
  if(NOT EXISTS ${PREFIX}/share/doc/dexar/${doc})
    fail("share/doc/dexar/${doc} is missing")
  endif()
endforeach()
