# orvantis_add_test(NAME SOURCES src... LIBS lib... [LABELS l...])
# Adds a Qt Test executable and registers it with CTest. Every test gets the
# path of the generated shipped data and runs without a display. Every test
# links offline_guard.cpp, which points the gold exchange at a closed local
# port; tests that need it start a stand-in and set their own address. It
# also names the statement and PDF readers' helpers built here.
function(orvantis_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/offline_guard.cpp)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    ORVANTIS_SHIPPED_DATA_DIR="${ORVANTIS_DATA_BUILD_DIR}"
    ORVANTIS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVANTIS_PDF_READER="$<TARGET_FILE:orvantis-pdftext>")
  add_dependencies(${name} orvantis-pdftext orvantis-statement)
  if(TARGET shipped_data)
    add_dependencies(${name} shipped_data)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(test_env "QT_QPA_PLATFORM=offscreen")
  if(ORVANTIS_TSAN)
    # Qt is not instrumented: what happens inside it alone is not reported.
    # The statement reader's helpers are forked from the threaded server and
    # exec at once: the sanitizer's refusal of such a child is not for them.
    list(APPEND test_env
      "TSAN_OPTIONS=halt_on_error=1 exitcode=66 ignore_noninstrumented_modules=1 die_after_fork=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${test_env}"
    TIMEOUT 300
    LABELS "${T_LABELS}")
endfunction()
