# The include-order check over the library folders, and over a small tree that breaks
# every rule once, so that a check which stopped finding anything fails too.
find_program(ZRN_BASH bash)
if(ZRN_BASH)
  set(script ${PROJECT_SOURCE_DIR}/tools/check-includes.sh)
  add_test(NAME include_order COMMAND ${ZRN_BASH} ${script} ${PROJECT_SOURCE_DIR})

  set(bad ${CMAKE_CURRENT_BINARY_DIR}/include_order_bad)
  file(REMOVE_RECURSE ${bad})
  file(WRITE ${bad}/core/a.h "#include \"core/b.h\"\n#include \"link/frames.h\"\n")
  file(WRITE ${bad}/core/b.h "#include \"platform/platform.h\"\n")
  file(WRITE ${bad}/link/c.cpp "#include \"core/a.h\"\n#include \"config/settings.h\"\n")
  file(WRITE ${bad}/run/d.cpp "#include \"exports/guard.h\"\n#include \"zrntelvo.h\"\n")
  add_test(NAME include_order.finds_violations COMMAND ${ZRN_BASH} ${script} ${bad})
  set_tests_properties(include_order.finds_violations PROPERTIES PASS_REGULAR_EXPRESSION
    "core/a.h:2: #include \"link/frames.h\" \\(link/ is above core/\\)\nlink/c.cpp:2: #include \"config/settings.h\" \\(config/ and link/ never include each other\\)\nrun/d.cpp:1: #include \"exports/guard.h\" \\(exports/ is above run/\\)\nrun/d.cpp:2: #include \"zrntelvo.h\" \\(only exports/ includes the public header\\)\ninclude order: 4 violation\\(s\\)")
endif()
