# Renders each manual page the way man shows it on an 80-column terminal and
# fails when the formatter has anything to say about it.  man reports
# formatting problems (undefined macros, bad escapes, lines it cannot fill,
# characters the output device has no glyph for) on standard error while
# still exiting with 0, so standard error is what decides.  Each page is
# rendered in the C locale, whose device is plain ASCII, and in C.UTF-8:
# a page that renders in both without a word renders in any locale.  Each page must also name, in its BUGS section, the address for
# bug reports that the Where file gives, which is where that address is kept.
#
#   cmake -DMAN=/usr/bin/man -DPAGES="a.1;b.1" -DWHERE=.../Where -P check_man_pages.cmake

set(ENV{MANWIDTH} 80)
unset(ENV{MANPAGER})
unset(ENV{PAGER})
unset(ENV{MANOPT})

file(READ ${WHERE} where)
string(REGEX MATCH "Bug reports and questions: ([^ \n]+)" found "${where}")
set(issues "${CMAKE_MATCH_1}")
if(issues STREQUAL "")
  message(FATAL_ERROR "${WHERE} gives no address for bug reports")
endif()

set(failed 0)
foreach(page IN LISTS PAGES)
  file(READ ${page} source)
  string(FIND "${source}" "\n.SH BUGS\n" bugs)
  if(bugs EQUAL -1)
    message(SEND_ERROR "${page}: no BUGS section")
    set(failed 1)
  else()
    math(EXPR start "${bugs} + 10")
    string(SUBSTRING "${source}" ${start} -1 section)
    string(FIND "${section}" "\n.SH " next)
    string(SUBSTRING "${section}" 0 ${next} section)
    string(FIND "${section}" "${issues}" named)
    if(named EQUAL -1)
      message(SEND_ERROR "${page}: the BUGS section does not name ${issues}")
      set(failed 1)
    endif()
  endif()
  foreach(locale IN ITEMS C C.UTF-8)
    set(ENV{LC_ALL} ${locale})
    execute_process(COMMAND ${MAN} -l --warnings ${page}
                    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE complaints)
    if(NOT status EQUAL 0 OR NOT complaints STREQUAL "" OR text STREQUAL "")
      message(SEND_ERROR "${page} in ${locale}: man exited with ${status}:\n${complaints}")
      set(failed 1)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages fail their checks")
endif()
