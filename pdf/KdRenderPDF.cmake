target_sources(kd_pdf PRIVATE
  KdPdfOut.cpp
  KdRenderPDFDocument.cpp
  KdRenderPDFFonts.cpp
  KdRenderPDFPage.cpp
  KdRenderPDFPatterns.cpp
  KdTrueTypeCmap.cpp)
kd_tests(pdf_tests kd_pdf
  tests/KdRenderPDFTestSupport.cpp
  tests/KdRenderPDFDocumentTest.cpp
  tests/KdRenderPDFFontsTest.cpp
  tests/KdRenderPDFPageTest.cpp)
