# Barcodes drawn by the report canvas, rendered and read back by decoders.
kd_tests(pdf_tests kd_pdf tests/KdBarcodePdfTest.cpp)
