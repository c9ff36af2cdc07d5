# The fleet page (zrntelvo-fleet): the monitor's HTTP library and include folders, and its
# page built into the program with the dashboard's style sheet and chart library (reused
# from web/dashboard/ and web/node_modules, not copied).
target_link_libraries(zrn_tool_fleet PUBLIC zrn_tool_monitor)
set(web ${PROJECT_SOURCE_DIR}/web)
set(uplot ${web}/node_modules/uplot/dist)
set(ZRN_FLEET_ASSETS
  "/index.html|text/html|${web}/fleet/index.html"
  "/fleet.js|text/javascript|${web}/fleet/fleet.js"
  "/fleet.css|text/css|${web}/fleet/fleet.css"
  "/style.css|text/css|${web}/dashboard/style.css")
if(EXISTS ${uplot}/uPlot.iife.min.js AND EXISTS ${uplot}/uPlot.min.css)
  list(APPEND ZRN_FLEET_ASSETS
    "/uPlot.iife.min.js|text/javascript|${uplot}/uPlot.iife.min.js"
    "/uPlot.min.css|text/css|${uplot}/uPlot.min.css")
endif()
zrn_embed_page(zrn_tool_fleet fleet tools/fleet/page.h zrn::fleet kFleetAssets kFleetAssetCount ${ZRN_FLEET_ASSETS})
