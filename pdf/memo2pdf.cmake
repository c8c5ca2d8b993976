# memo2pdf IN.txt|IN.rtf OUT.pdf: a text or RTF file printed through the memo
# buffer.
add_executable(memo2pdf tools/memo2pdf.cpp)
target_link_libraries(memo2pdf PRIVATE kd_pdf)
target_compile_definitions(memo2pdf PRIVATE KD_VERSION="${PROJECT_VERSION}")
add_dependencies(pdf_tests memo2pdf)
target_compile_definitions(pdf_tests PRIVATE KD_MEMO2PDF="$<TARGET_FILE:memo2pdf>")
