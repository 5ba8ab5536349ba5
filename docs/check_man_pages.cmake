# Renders each manual page the way man shows it on an 80-column terminal and
# fails when the formatter has anything to say about it.  man reports
# formatting problems (undefined macros, bad escapes, lines it cannot fill)
# on standard error while still exiting with 0, so standard error is what
# decides.
#
#   cmake -DMAN=/usr/bin/man -DPAGES="a.1;b.1" -P check_man_pages.cmake

set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{MANPAGER})
unset(ENV{PAGER})
unset(ENV{MANOPT})

set(failed 0)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MAN} -l --warnings ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE complaints)
  if(NOT status EQUAL 0 OR NOT complaints STREQUAL "" OR text STREQUAL "")
    message(SEND_ERROR "${page}: man exited with ${status}:\n${complaints}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages do not render cleanly")
endif()
