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
  tests/KdRenderPDFImagesTest.cpp
  tests/KdMemoToPdfTest.cpp
  tests/KdPdfFlateTest.cpp)
# The tests inflate what the renderer compressed with zlib, a second opinion
# on the built-in compressor's output.
find_package(ZLIB REQUIRED)
target_link_libraries(pdf_tests PRIVATE ZLIB::ZLIB)

# The built-in Flate compressor.
target_sources(kd_pdf PRIVATE KdPdfFlate.cpp)
