# The monitor's dashboard: Boost.Beast (HTTP) and nlohmann/json, both header-only from
# Debian, and the page's files built into the program with the chart library (uPlot, from
# web/node_modules: tools/install-web.sh). A cross build reads the same headers: only the
# two libraries' folders are put on its include path, never the host's whole /usr/include.
find_path(ZRN_BEAST_INCLUDE boost/beast.hpp NO_CMAKE_FIND_ROOT_PATH)
find_path(ZRN_JSON_INCLUDE nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZRN_BEAST_INCLUDE OR NOT ZRN_JSON_INCLUDE)
  message(FATAL_ERROR "The monitor's dashboard needs Boost.Beast and nlohmann/json (Debian packages "
    "libboost-dev and nlohmann-json3-dev; tools/install-packages.sh tools/build-packages.txt), "
    "or configure with -DZRN_BUILD_TOOLS=OFF")
endif()
set(ZRN_DASHBOARD_INCLUDE ${PROJECT_BINARY_DIR}/dashboard-include)
file(MAKE_DIRECTORY ${ZRN_DASHBOARD_INCLUDE})
file(CREATE_LINK ${ZRN_BEAST_INCLUDE}/boost ${ZRN_DASHBOARD_INCLUDE}/boost SYMBOLIC)
file(CREATE_LINK ${ZRN_JSON_INCLUDE}/nlohmann ${ZRN_DASHBOARD_INCLUDE}/nlohmann SYMBOLIC)

set(web ${PROJECT_SOURCE_DIR}/web)
set(uplot ${web}/node_modules/uplot/dist)
set(ZRN_DASHBOARD_ASSETS
  "/index.html|text/html|${web}/dashboard/index.html"
  "/app.js|text/javascript|${web}/dashboard/app.js"
  "/style.css|text/css|${web}/dashboard/style.css")
if(EXISTS ${uplot}/uPlot.iife.min.js AND EXISTS ${uplot}/uPlot.min.css)
  list(APPEND ZRN_DASHBOARD_ASSETS
    "/uPlot.iife.min.js|text/javascript|${uplot}/uPlot.iife.min.js"
    "/uPlot.min.css|text/css|${uplot}/uPlot.min.css")
else()
  message(WARNING "uPlot is not installed (tools/install-web.sh): the dashboard is built without its plots")
endif()
include(${PROJECT_SOURCE_DIR}/cmake/embed_page.cmake)
zrn_embed_page(zrn_tool_monitor dashboard tools/monitor/dashboard.h zrn::monitor kDashboardAssets kDashboardAssetCount
  ${ZRN_DASHBOARD_ASSETS})
target_include_directories(zrn_tool_monitor SYSTEM PUBLIC ${ZRN_DASHBOARD_INCLUDE})
# Asio's sockets on Windows; its Linux backend needs nothing beyond the C library.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  target_link_libraries(zrn_tool_monitor PUBLIC ws2_32 mswsock)
endif()
# Asio orders its handler memory with fences, which GCC's thread sanitizer does not model
# and warns of; the warning says nothing about our code.
if(ZRN_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(zrn_tool_monitor PUBLIC -Wno-tsan)
endif()
