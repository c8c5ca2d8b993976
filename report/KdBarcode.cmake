# Barcodes and payment codes. libzint is loaded when the first barcode is
# encoded (KdBarcode.cpp), so the engine builds against its header alone:
# programs that link the engine do not link libzint, and the runtime package
# depends on it instead.
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
target_sources(kd_report PRIVATE KdBarcode.cpp KdBarcodePayments.cpp KdBaseBarcode.cpp)
target_include_directories(kd_report PRIVATE ${ZINT_INCLUDE_DIR})
set_property(GLOBAL APPEND PROPERTY KD_DEB_RUNTIME_DEPENDS libzint2.11)
kd_tests(report_tests kd_report tests/KdBarcodeTest.cpp)
kd_fuzz(barcode_fuzz kd_report tests/KdBarcodeFuzz.cpp)
