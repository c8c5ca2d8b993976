# snp2pdf IN.snp OUT.pdf: the renderer as a command-line tool, and its tests
# (the renderer's tests run it too).
add_executable(snp2pdf tools/snp2pdf.cpp)
target_link_libraries(snp2pdf PRIVATE kd_pdf)
kd_tests(pdf_tests kd_pdf tests/Snp2pdfTest.cpp)
add_dependencies(pdf_tests snp2pdf)
target_compile_definitions(pdf_tests PRIVATE KD_SNP2PDF="$<TARGET_FILE:snp2pdf>")
# The tests hold snp2pdf's verdict on damaged streams against snpdump's.
add_dependencies(pdf_tests snpdump)
target_compile_definitions(pdf_tests PRIVATE KD_SNPDUMP="$<TARGET_FILE:snpdump>")
