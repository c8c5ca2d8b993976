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
  KdRenderPDFImages.cpp
  KdTrueTypeCmap.cpp)
kd_tests(pdf_tests kd_pdf
  tests/KdRenderPDFTestSupport.cpp
  tests/KdPdfDocWriterTest.cpp
  tests/KdRenderPDFDocumentTest.cpp
  tests/KdRenderPDFFontsTest.cpp
  tests/KdRenderPDFPageTest.cpp
  tests/KdRenderPDFReplayTest.cpp
  tests/KdRenderPDFImagesTest.cpp
  tests/KdMemoToPdfTest.cpp
  tests/KdPdfFlateTest.cpp)

# snp2pdf IN.snp OUT.pdf: the renderer as a command-line tool.
add_executable(snp2pdf tools/snp2pdf.cpp)
target_link_libraries(snp2pdf PRIVATE kd_pdf)
add_dependencies(pdf_tests snp2pdf)
target_compile_definitions(pdf_tests PRIVATE KD_SNP2PDF="$<TARGET_FILE:snp2pdf>")

# memo2pdf IN.txt|IN.rtf OUT.pdf: a text or RTF file printed through the memo
# buffer.
add_executable(memo2pdf tools/memo2pdf.cpp)
target_link_libraries(memo2pdf PRIVATE kd_pdf)
target_compile_definitions(memo2pdf PRIVATE KD_VERSION="${PROJECT_VERSION}")
add_dependencies(pdf_tests memo2pdf)
target_compile_definitions(pdf_tests PRIVATE KD_MEMO2PDF="$<TARGET_FILE:memo2pdf>")

# The built-in Flate compressor.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
target_sources(kd_pdf PRIVATE KdPdfFlate.cpp)
target_include_directories(kd_pdf PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(kd_pdf PRIVATE ${LIBDEFLATE_LIBRARY})
