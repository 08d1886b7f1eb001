# The linguistic data image zyndat73.img (src/linguistic/atdat.h), made at
# build time by the host tool drlingc from WordNet, the American word list
# and the hand lists of data/linguistic, through the lexicon cache
# (cmake/lexicons.cmake): a key on the inputs' hashes and drlingc's own
# sources, so that a build whose inputs did not change copies the image
# and never remakes it.  scripts/setup installs the packages.
set(DOVRANE_WORDNET_DIR /usr/share/wordnet CACHE PATH "WordNet's database files")
set(DOVRANE_WORD_LIST /usr/share/dict/american-english CACHE FILEPATH "English word list")

# dovrane_linguistic_image(OUTPUT <file>): the rule that makes the image.
function(dovrane_linguistic_image)
  cmake_parse_arguments(I "" "OUTPUT" "" ${ARGN})
  set(wn ${DOVRANE_WORDNET_DIR})
  set(lists ${CMAKE_SOURCE_DIR}/data/linguistic)
  set(inputs ${DOVRANE_WORD_LIST} ${lists}/closed.txt ${lists}/generic.txt ${lists}/roots.txt ${lists}/subjects.txt
      ${lists}/plausibility.txt ${wn}/cntlist.rev)
  foreach(file noun verb adj adv)
    list(APPEND inputs ${wn}/index.${file} ${wn}/data.${file} ${wn}/${file}.exc)
  endforeach()
  foreach(f ${inputs})
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "${f} is missing: scripts/setup installs the packages the linguistic data is made from")
    endif()
  endforeach()
  dovrane_lexicon(OUTPUT ${I_OUTPUT}
    TOOL drlingc SALT "linguistic image 1"
    ARGS ${wn} ${DOVRANE_WORD_LIST} ${lists} @OUT@
    INPUTS ${inputs}
    COMMENT "Making the linguistic data image")
endfunction()
