# Memory of images in both writing modes of the PDF renderer (images_bench).
add_executable(images_bench images_bench.cpp)
target_link_libraries(images_bench PRIVATE kd_pdf)
