# rastel_pdf: the PDF writer (pdf_writer.h), a static library that the tool
# and the Python binding link.  Natively its grey ICC profile is made by
# Little CMS at run time; the Windows build embeds the same bytes, made at
# build time by a generator compiled for the build machine.
set(_pdf_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(rastel_pdf STATIC ${_pdf_dir}/pdf_writer.cpp ${_pdf_dir}/pdf_icc.cpp)
target_include_directories(rastel_pdf PUBLIC ${PROJECT_SOURCE_DIR} ${_pdf_dir})
if(WIN32)
  target_link_libraries(rastel_pdf PUBLIC rastel_static)
  find_program(RASTEL_HOST_CXX NAMES g++ c++ clang++ REQUIRED)
  set(_gen ${CMAKE_CURRENT_BINARY_DIR}/pdf_icc_gen)
  set(_inc ${CMAKE_CURRENT_BINARY_DIR}/pdf_generated/pdf_grey_icc.inc)
  add_custom_command(
    OUTPUT ${_inc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/pdf_generated
    COMMAND ${RASTEL_HOST_CXX} -std=c++20 -O1 -DRASTEL_PDF_LCMS -I${_pdf_dir}
            ${_pdf_dir}/pdf_icc_gen.cpp ${_pdf_dir}/pdf_icc.cpp -llcms2 -o ${_gen}
    COMMAND ${_gen} ${_inc}
    DEPENDS ${_pdf_dir}/pdf_icc_gen.cpp ${_pdf_dir}/pdf_icc.cpp ${_pdf_dir}/pdf_icc.h
    COMMENT "Making the grey ICC profile with Little CMS (build machine)")
  add_custom_target(rastel_pdf_icc DEPENDS ${_inc})
  add_dependencies(rastel_pdf rastel_pdf_icc)
  target_include_directories(rastel_pdf PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pdf_generated)
else()
  target_link_libraries(rastel_pdf PUBLIC rastel)
  find_library(RASTEL_LCMS2 NAMES lcms2)
  find_path(RASTEL_LCMS2_INCLUDE lcms2.h)
  if(NOT RASTEL_LCMS2 OR NOT RASTEL_LCMS2_INCLUDE)
    # Without Little CMS the writer makes plain PDF only (--pdfa says why).
    message(WARNING "Little CMS (liblcms2-dev) not found: PDF/A output is left out")
    target_compile_definitions(rastel_pdf PRIVATE RASTEL_PDF_NO_PROFILE)
    return()
  endif()
  target_include_directories(rastel_pdf PRIVATE ${RASTEL_LCMS2_INCLUDE})
  target_link_libraries(rastel_pdf PRIVATE ${RASTEL_LCMS2})
  target_compile_definitions(rastel_pdf PRIVATE RASTEL_PDF_LCMS)
  # The generator, natively too, so the profile can be compared with the
  # Windows build's.
  add_executable(rastel_pdf_icc_gen ${_pdf_dir}/pdf_icc_gen.cpp ${_pdf_dir}/pdf_icc.cpp)
  target_compile_definitions(rastel_pdf_icc_gen PRIVATE RASTEL_PDF_LCMS)
  target_include_directories(rastel_pdf_icc_gen PRIVATE ${RASTEL_LCMS2_INCLUDE})
  target_link_libraries(rastel_pdf_icc_gen PRIVATE ${RASTEL_LCMS2})
endif()
