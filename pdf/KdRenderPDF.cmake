target_sources(kd_pdf PRIVATE
  KdPdfDocWriter.cpp
  KdPdfDocument.cpp
  KdPdfOut.cpp
  KdPdfPagePainter.cpp
  KdRenderPDFCompress.cpp
  KdRenderPDFDocument.cpp
  KdRenderPDFFonts.cpp
  KdRenderPDFPage.cpp
  KdRenderPDFPatterns.cpp
  KdRenderPDFImages.cpp)
kd_tests(pdf_tests kd_pdf
  tests/KdRenderPDFTestSupport.cpp
  tests/KdPdfDocWriterTest.cpp
  tests/KdRenderPDFDocumentTest.cpp
  tests/KdRenderPDFFontsTest.cpp
  tests/KdRenderPDFPageTest.cpp
  tests/KdRenderPDFReplayTest.cpp
  tests/KdRenderPDFImagesTest.cpp)

# snp2pdf IN.snp OUT.pdf: the renderer as a command-line tool.
add_executable(snp2pdf tools/snp2pdf.cpp)
target_link_libraries(snp2pdf PRIVATE kd_pdf)
add_dependencies(pdf_tests snp2pdf)
target_compile_definitions(pdf_tests PRIVATE KD_SNP2PDF="$<TARGET_FILE:snp2pdf>")
