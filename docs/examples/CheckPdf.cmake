# Runs one guide example and checks the PDF it wrote with the real readers:
#   cmake -DPROGRAM=... -DPDF=... -DPAGES=n -DWORDS="a|b|c" [-DARGS="x|y"] [-DPDFA=LEVEL -DCHECK_PDFA=...]
#         -P CheckPdf.cmake
# qpdf --check must pass, pdfinfo must count PAGES pages and pdftotext must
# find every word of WORDS (separated by "|"); with PDFA, the file must pass
# CHECK_PDFA (tests/support/check-pdfa) for that level.
string(REPLACE "|" ";" Args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${Args} ${PDF} RESULT_VARIABLE Rc)
if(NOT Rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${Rc}")
endif()
execute_process(COMMAND qpdf --check ${PDF} RESULT_VARIABLE Rc OUTPUT_VARIABLE Out ERROR_VARIABLE Out)
if(NOT Rc EQUAL 0)
  message(FATAL_ERROR "qpdf --check ${PDF}:\n${Out}")
endif()
execute_process(COMMAND pdfinfo ${PDF} RESULT_VARIABLE Rc OUTPUT_VARIABLE Info)
string(REGEX MATCH "Pages: +([0-9]+)" Found "${Info}")
if(NOT Rc EQUAL 0 OR NOT CMAKE_MATCH_1 EQUAL PAGES)
  message(FATAL_ERROR "${PDF}: expected ${PAGES} pages, pdfinfo says:\n${Info}")
endif()
execute_process(COMMAND pdftotext -enc UTF-8 ${PDF} - RESULT_VARIABLE Rc OUTPUT_VARIABLE Text)
string(REPLACE "|" ";" Words "${WORDS}")
foreach(Word IN LISTS Words)
  string(FIND "${Text}" "${Word}" At)
  if(At EQUAL -1)
    message(FATAL_ERROR "${PDF}: \"${Word}\" not found in the text:\n${Text}")
  endif()
endforeach()
if(PDFA)
  execute_process(COMMAND ${CHECK_PDFA} ${PDFA} ${PDF} RESULT_VARIABLE Rc OUTPUT_VARIABLE Out ERROR_VARIABLE Out)
  if(NOT Rc EQUAL 0)
    message(FATAL_ERROR "${PDF} is not PDF/A-${PDFA}:\n${Out}")
  endif()
endif()
