# Text beyond the code page: composite fonts of any face with stand-in faces
# for missing characters, ToUnicode maps, and font subsetting with HarfBuzz.
target_sources(kd_pdf PRIVATE
  KdFontSubset.cpp
  KdToUnicode.cpp
  KdRenderPDFComposite.cpp
  KdRenderPDFText.cpp
  KdPdfSymbolFonts.cpp)
target_include_directories(kd_pdf PRIVATE ${HARFBUZZ_SUBSET_INCLUDE_DIRS})
kd_tests(pdf_tests kd_pdf
  tests/KdFontSubsetTest.cpp
  tests/KdRenderPDFUnicodeTest.cpp
  tests/KdShapedTextTest.cpp)
