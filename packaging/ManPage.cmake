# Writes a manual page from a program's own --help, and from each sub-command's, so the
# page and the program never disagree.
#   cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y -DOUT=page.1 -P ManPage.cmake

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text
                  RESULT_VARIABLE code ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${code}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as troff shows it as written: backslashes and minus signs escaped, no line taken
# for a request.
function(troff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# (REGEX REPLACE would apply a "^" pattern again after each match: cut by position.)
help_of(help)
string(FIND "${help}" "\n" end)
string(SUBSTRING "${help}" 0 ${end} summary)
math(EXPR end "${end} + 1")
string(SUBSTRING "${help}" ${end} -1 rest)
string(TOUPPER "${NAME}" title)
troff_text(summary_troff "${summary}")
troff_text(rest_troff "${rest}")
# The NAME line: the summary's first sentence, without "Program: " before it.
set(short "${summary_troff}")
string(FIND "${short}" ": " colon)
if(colon GREATER -1)
  math(EXPR colon "${colon} + 2")
  string(SUBSTRING "${short}" ${colon} -1 short)
endif()
string(FIND "${short}" ". " stop)
if(stop GREATER -1)
  string(SUBSTRING "${short}" 0 ${stop} short)
endif()
string(REGEX REPLACE "\\.$" "" short "${short}")

set(page ".TH ${title} 1 \"\" \"Quillon ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${short}
.SH DESCRIPTION
${summary_troff}
.PP
.nf
${rest_troff}.fi
")

# Sub-commands: the names CLI11 lists under "Subcommands:".
string(FIND "${help}" "Subcommands:\n" at)
if(at GREATER -1)
  string(SUBSTRING "${help}" ${at} -1 listing)
  string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "${listing}")
  string(APPEND page ".SH COMMANDS\n")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    help_of(sub_help ${name})
    troff_text(sub_troff "${sub_help}")
    string(APPEND page ".SS ${name}\n.nf\n${sub_troff}.fi\n")
  endforeach()
endif()

file(WRITE "${OUT}" "${page}")
