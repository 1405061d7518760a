# A manual page with the build's version in its title (.TH's fourth field, "grelm <version>"):
#   cmake -DINPUT=man/grelm.1 -DOUTPUT=grelm.1 -DVERSION=<the build's version> -P this
file(READ ${INPUT} text)
string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+ [^ ]+ )\"grelm [^\"]*\"" "\\1\"grelm ${VERSION}\"" page "${text}")
if(page STREQUAL text AND NOT text MATCHES "^\\.TH [^ ]+ [^ ]+ [^ ]+ \"grelm ${VERSION}\"")
  message(FATAL_ERROR "${INPUT}: the first line is not .TH NAME SECTION DATE \"grelm <version>\"")
endif()
file(WRITE ${OUTPUT} "${page}")
