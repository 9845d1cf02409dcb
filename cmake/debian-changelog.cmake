# debian_changelog(SOURCE OUTPUT PACKAGE MAINTAINER): writes OUTPUT, the
# changelog in the format that Debian's tools read, from SOURCE, the
# project's CHANGELOG.md, so that the changes stand once. Each release,
# "## VERSION (YYYY-MM-DD)", becomes an entry of that date at midnight
# UTC; its items, "- " lines and their lines indented by two, become
# "  * " items indented by four.

# The English day of the week of a Gregorian date (Sakamoto's method).
function(tav_weekday var year month day)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${var} ${name} PARENT_SCOPE)
endfunction()

function(debian_changelog source output package maintainer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(READ ${source} rest)
  set(text "")
  set(trailer "")
  # Line by line without a CMake list, which would split at a ";".
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end LESS 0)
      string(LENGTH "${rest}" end)
    endif()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(month ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_4})
      # The numbers without a leading zero, for math().
      string(REGEX REPLACE "^0" "" month_number ${month})
      string(REGEX REPLACE "^0" "" day_number ${day})
      tav_weekday(weekday ${year} ${month_number} ${day_number})
      math(EXPR index "${month_number} - 1")
      list(GET months ${index} month_name)
      string(APPEND text "${trailer}${package} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n\n")
    elseif(line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^# ")
      message(FATAL_ERROR "${source}: a line that is neither a release, an item nor its text: ${line}")
    endif()
  endwhile()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  file(WRITE ${output} "${text}${trailer}")
endfunction()
